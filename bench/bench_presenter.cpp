// The SDL presenter's time per frame for a 1280 x 720 stream: a streaming-like screen (the video surface
// with a new 1280 x 720 frame each frame, a bar with labels and buttons over it) drawn into a 1280 x 720
// window on the offscreen driver. Software rendering (the slowest renderer: accelerated ones upload and
// scale on the GPU). The counter main_thread_share_30fps is the share of one core the presenter takes at
// 30 frames a second; the decoders' time per 720p frame is in bench_decoders (decoders_vs_ffmpeg).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/RunLoop.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/GLES.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

using namespace PL::GLES;

void BM_PresenterFrame720p(benchmark::State& state) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  SE_Platform::RunLoop::Main().BindToCurrentThread();
  PL::Sdl::PresenterOptions o;
  o.width = 1280;
  o.height = 720;
  o.software = true;
  std::string error;
  auto presenter = PL::Sdl::Presenter::Create(o, &error);
  if (!presenter) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto win = PL::Make<PL::Window>(PL::Rect(0, 0, 1280, 720));
  win->SetBackgroundColor(PL::Color::Black());
  auto video = PL::Make<PL::View>(PL::Rect(0, 0, 1280, 720));
  win->AddSubview(video);
  auto bar = PL::Make<PL::View>(PL::Rect(0, 620, 1280, 100));
  bar->SetBackgroundColor(PL::Color::White(0, 0.6));
  for (int i = 0; i < 6; ++i) {
    auto b = PL::Make<PL::Button>(PL::Button::Type::RoundedRect, PL::Rect(20 + i * 200, 20, 180, 60));
    b->SetTitle("Button " + std::to_string(i));
    bar->AddSubview(b);
  }
  auto label = PL::Make<PL::Label>(PL::Rect(20, 20, 600, 40));
  label->SetText("Channel 7 - Evening news");
  label->SetTextColor(PL::Color::WhiteColor());
  win->AddSubview(bar);
  win->AddSubview(label);
  win->LayoutIfNeeded();

  auto layer = PL::Make<PL::EAGLLayer>();
  layer->SetBounds({0, 0, 1280, 720});
  auto context = PL::EAGLContext::Create(1);
  PL::EAGLContext::SetCurrent(context.Get());
  GLuint rb = 0, fb = 0;
  GenRenderbuffersOES(1, &rb);
  BindRenderbufferOES(kRenderbufferOES, rb);
  context->RenderbufferStorage(kRenderbufferOES, layer.Get());
  GenFramebuffersOES(1, &fb);
  BindFramebufferOES(kFramebufferOES, fb);
  FramebufferRenderbufferOES(kFramebufferOES, kColorAttachment0OES, kRenderbufferOES, rb);
  presenter->SetVideoLayerResolver([&](PL::View& v) { return &v == video.Get() ? layer.Get() : nullptr; });

  int n = 0;
  double drawing = 0;  // seconds spent in Draw
  for (auto _ : state) {
    state.PauseTiming();
    ClearColor(static_cast<float>(n % 255) / 255.f, 0.2f, 0.4f, 1);
    Clear(kColorBufferBit);
    context->PresentRenderbuffer(kRenderbufferOES);
    ++n;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    presenter->Draw(win.Get());
    drawing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perFrame = state.iterations() ? drawing / static_cast<double>(state.iterations()) : 0;
  state.counters["frame_ms"] = perFrame * 1000;
  state.counters["main_thread_share_30fps"] = perFrame * 30;
  state.counters["uploads"] = static_cast<double>(presenter->VideoUploads());
  presenter.reset();
  PL::EAGLContext::SetCurrent(nullptr);
}
BENCHMARK(BM_PresenterFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
