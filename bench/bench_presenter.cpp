// The SDL presenter's time per frame for a 1280 x 720 stream: a streaming-like screen (the video surface
// with a new 1280 x 720 frame each frame, a bar with labels and buttons over it) drawn into a 1280 x 720
// window on the offscreen driver. Software rendering (the slowest renderer: accelerated ones upload and
// scale on the GPU). The counter main_thread_share_30fps is the share of one core the presenter takes at
// 30 frames a second; the decoders' time per 720p frame is in bench_decoders (decoders_vs_ffmpeg).
//
// BM_GLPath720p is the software GL surface alone, as the video view drives it for each decoded picture:
// a 1280 x 720 BGRA upload (TexImage2D), one textured quad over the whole surface (DrawArrays) and the
// present into the layer (PresentRenderbuffer), into a 1280 x 720 surface (1:1) and into a 1920 x 1080
// one (scaled). frame_ms is the time per picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/GLES.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace {

using namespace PL::GLES;

// A GL context made current, drawing into a colour buffer the size of layer that presents into it.
PL::Ref<PL::EAGLContext> CurrentContextDrawingInto(PL::EAGLLayer& layer) {
  auto context = PL::EAGLContext::Create(1);
  PL::EAGLContext::SetCurrent(context.Get());
  GLuint rb = 0, fb = 0;
  GenRenderbuffersOES(1, &rb);
  BindRenderbufferOES(kRenderbufferOES, rb);
  context->RenderbufferStorage(kRenderbufferOES, &layer);
  GenFramebuffersOES(1, &fb);
  BindFramebufferOES(kFramebufferOES, fb);
  FramebufferRenderbufferOES(kFramebufferOES, kColorAttachment0OES, kRenderbufferOES, rb);
  return context;
}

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
  auto context = CurrentContextDrawingInto(*layer);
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

void BM_GLPath720p(benchmark::State& state) {
  const int tw = 1280, th = 720;
  const auto w = static_cast<float>(state.range(0)), h = static_cast<float>(state.range(1));
  // A picture with a different colour in every pixel, so no pass can take a short cut on flat content.
  std::vector<uint8_t> picture(static_cast<size_t>(tw) * th * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 4096);

  auto layer = PL::Make<PL::EAGLLayer>();
  layer->SetBounds({0, 0, w, h});
  auto context = CurrentContextDrawingInto(*layer);
  Viewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  MatrixMode(kProjection);
  LoadIdentity();
  Orthof(0, w, 0, h, -1, 1);
  MatrixMode(kModelview);
  Enable(kTexture2D);
  EnableClientState(kVertexArray);
  EnableClientState(kTextureCoordArray);
  // The video view's quad: three floats a vertex, t 1 at the bottom.
  const GLfloat vertices[] = {0, 0, 0, w, 0, 0, 0, h, 0, w, h, 0};
  const GLfloat texcoords[] = {0, 1, 1, 1, 0, 0, 1, 0};
  VertexPointer(3, kFloat, 0, vertices);
  TexCoordPointer(2, kFloat, 0, texcoords);

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGBA), tw, th, 0, kBGRA_EXT, kUnsignedByte, picture.data());
    DrawArrays(kTriangleStrip, 0, 4);
    context->PresentRenderbuffer(kRenderbufferOES);
    context->ClearDrawLog();
    benchmark::DoNotOptimize(layer->FrameBGRA().data());
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["frame_ms"] = state.iterations() ? elapsed * 1000 / static_cast<double>(state.iterations()) : 0;
  state.counters["presents"] = static_cast<double>(layer->PresentCount());
  if (GetError() != kNoError) state.SkipWithError("the GL surface reported an error");
  PL::EAGLContext::SetCurrent(nullptr);
}
BENCHMARK(BM_GLPath720p)->Args({1280, 720})->Args({1920, 1080})->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
