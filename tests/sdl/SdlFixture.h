// The fixture of the presenter tests: the view-layer fixture (a fresh main loop on a manual clock,
// temporary settings folders, the interface turned portrait) on SDL's offscreen video driver and dummy audio driver, with a software
// presenter of a given size, and the comparison of its pixels with reference pictures kept in the tree.
//
// References: tests/sdl/reference/NAME.png. SE_UPDATE_SCREENSHOTS=1 rewrites them from what is drawn (done
// only on purpose, after checking the new pictures); otherwise a picture matches when at most 0.5% of its
// pixels differ by more than 40 in a colour channel (font rasterisers of other versions move edges a
// little), and the sizes are equal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/PeerProcess.h"
#include "platform/sdl/Input.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/GLES.h"
#include "platform/ui/Window.h"
#include "ui/UiFixture.h"
#include "window/WindowDriver.h"

namespace PL_Test {

// Compares the presenter's output with the reference picture NAME (see the header comment).
inline void ExpectOutputMatchesReference(const PL::Sdl::Presenter& presenter, const std::string& name) {
  const std::string path = SE_Test::PeerProcess::SourceDir() + "/tests/sdl/reference/" + name + ".png";
  std::vector<uint8_t> got;
  int w = 0, h = 0;
  ASSERT_TRUE(presenter.ReadPixels(got, w, h));
  const char* update = std::getenv("SE_UPDATE_SCREENSHOTS");
  if (update && std::string(update) == "1") {
    std::string error;
    ASSERT_TRUE(PL::Sdl::WritePng(path, got.data(), w, h, &error)) << error;
    return;
  }
  std::vector<uint8_t> want;
  int rw = 0, rh = 0;
  ASSERT_TRUE(PL::Sdl::ReadPng(path, want, rw, rh)) << "no reference picture " << path << " (SE_UPDATE_SCREENSHOTS=1 makes it)";
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  size_t differing = 0;
  for (size_t i = 0; i + 3 < got.size(); i += 4) {
    bool differs = false;
    for (size_t c = 0; c < 3; ++c) differs |= std::abs(int{got[i + c]} - int{want[i + c]}) > 40;
    differing += differs;
  }
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  EXPECT_LE(differing, pixels / 200) << name << ": " << differing << " of " << pixels << " pixels differ";
  if (differing > pixels / 200) {
    std::string error;
    PL::Sdl::WritePng(::testing::TempDir() + "/" + name + ".actual.png", got.data(), w, h, &error);
    ADD_FAILURE() << "the drawn picture is in " << ::testing::TempDir() << "/" << name << ".actual.png";
  }
}

class SdlTest : public UiTest {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    UiTest::SetUp();
    // The trees of these tests are laid out portrait (the application starts landscape).
    PL::Application::Shared().ChangeStatusBarOrientation(PL::Orientation::Portrait);
  }
  void TearDown() override {
    m_presenter.reset();
    PL::EAGLContext::SetCurrent(nullptr);
    UiTest::TearDown();
  }

  PL::Sdl::Presenter& Open(int w, int h) {
    PL::Sdl::PresenterOptions o;
    o.width = w;
    o.height = h;
    o.software = true;
    std::string error;
    m_presenter = PL::Sdl::Presenter::Create(o, &error);
    EXPECT_TRUE(m_presenter) << error;
    if (!m_presenter) throw std::runtime_error(error);
    return *m_presenter;
  }

  // The window harness over a presenter of w x h pixels that draws `window`: a pump is one step of the
  // event loop, one drawing and a frame of the main loop's clock.
  std::unique_ptr<Window_Test::WindowDriver> OpenDriven(int w, int h, PL::Sdl::InputMapper& mapper,
                                                        std::function<PL::Window*()> window) {
    PL::Sdl::Presenter& p = Open(w, h);
    Window_Test::WindowDriver::Options o;
    o.pump = [&p, &mapper, window] {
      PL::Sdl::DispatchEvents(p, mapper, window(), {});
      Turn();
      Advance(std::chrono::microseconds(16667));
      p.Draw(window());
    };
    auto driver = std::make_unique<Window_Test::WindowDriver>(p, window, o);
    driver->Pump();
    return driver;
  }

  // The pixel at (x, y) of the output as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!m_presenter->ReadPixels(rgba, w, h) || x < 0 || y < 0 || x >= w || y >= h) return 0xdeadbeef;
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }

  void ExpectMatchesReference(const std::string& name) { ExpectOutputMatchesReference(*m_presenter, name); }

  // A video surface that presented a 4 x 2 test picture (top row red, green, blue, white; bottom row
  // yellow, cyan, magenta, black) into a w x h frame.
  PL::Ref<PL::EAGLContext> PresentTestPicture(PL::EAGLLayer* layer, int w, int h) {
    using namespace PL::GLES;
    auto c = PL::EAGLContext::Create(1);
    PL::EAGLContext::SetCurrent(c.Get());
    layer->SetBounds({0, 0, static_cast<double>(w), static_cast<double>(h)});
    GLuint rb = 0, fb = 0;
    GenRenderbuffersOES(1, &rb);
    BindRenderbufferOES(kRenderbufferOES, rb);
    EXPECT_TRUE(c->RenderbufferStorage(kRenderbufferOES, layer));
    GenFramebuffersOES(1, &fb);
    BindFramebufferOES(kFramebufferOES, fb);
    FramebufferRenderbufferOES(kFramebufferOES, kColorAttachment0OES, kRenderbufferOES, rb);
    Viewport(0, 0, w, h);
    MatrixMode(kProjection);
    Orthof(0, static_cast<float>(w), 0, static_cast<float>(h), -1, 1);
    Enable(kTexture2D);
    EnableClientState(kVertexArray);
    EnableClientState(kTextureCoordArray);
    static const uint8_t pixels[] = {255, 0, 0, 255,   0, 255, 0, 255,   0, 0, 255, 255,   255, 255, 255, 255,
                                     255, 255, 0, 255, 0, 255, 255, 255, 255, 0, 255, 255, 0, 0, 0, 255};
    TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGBA), 4, 2, 0, kRGBA, kUnsignedByte, pixels);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float v[] = {0, 0, fw, 0, 0, fh, fw, fh};
    const float t[] = {0, 1, 1, 1, 0, 0, 1, 0};  // t 0 at the top
    VertexPointer(2, kFloat, 0, v);
    TexCoordPointer(2, kFloat, 0, t);
    DrawArrays(kTriangleStrip, 0, 4);
    EXPECT_TRUE(c->PresentRenderbuffer(kRenderbufferOES));
    return c;
  }

  std::unique_ptr<PL::Sdl::Presenter> m_presenter;
};

}  // namespace PL_Test
