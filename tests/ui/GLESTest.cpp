// The software GL ES stand-in on its own: calls without a current context, error reporting (first error
// kept until read, injected errors), buffers deleted while bound, read-back with the pack alignment, 16-bit
// uploads, storage from a layer and presenting into it.
#include <gtest/gtest.h>

#include "platform/ui/GLES.h"

namespace PL_Test {
namespace {

using namespace PL::GLES;

class GLESTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PL::EAGLContext::SetCurrent(nullptr);
    PL::EAGLContext::SetFailCreate(false);
    PL::EAGLContext::SetFailStorage(false);
  }
  // A context made current, with a w x h colour buffer attached to a frame buffer and a matching
  // projection.
  PL::Ref<PL::EAGLContext> Surface(PL::EAGLLayer* layer, double w, double h) {
    auto c = PL::EAGLContext::Create(1);
    PL::EAGLContext::SetCurrent(c.Get());
    layer->SetBounds({0, 0, w, h});
    GLuint rb = 0, fb = 0;
    GenRenderbuffersOES(1, &rb);
    BindRenderbufferOES(kRenderbufferOES, rb);
    EXPECT_TRUE(c->RenderbufferStorage(kRenderbufferOES, layer));
    GenFramebuffersOES(1, &fb);
    BindFramebufferOES(kFramebufferOES, fb);
    FramebufferRenderbufferOES(kFramebufferOES, kColorAttachment0OES, kRenderbufferOES, rb);
    Viewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    MatrixMode(kProjection);
    Orthof(0, static_cast<float>(w), 0, static_cast<float>(h), -1, 1);
    Enable(kTexture2D);
    EnableClientState(kVertexArray);
    EnableClientState(kTextureCoordArray);
    return c;
  }
};

TEST_F(GLESTest, CallsWithoutAContextDoNothing) {
  ASSERT_EQ(PL::EAGLContext::Current(), nullptr);
  GLuint name = 7;
  GenRenderbuffersOES(1, &name);
  EXPECT_EQ(name, 7u);
  GLint v = 5;
  GetIntegerv(kRenderbufferBindingOES, &v);
  EXPECT_EQ(v, 0);
  Clear(kColorBufferBit);
  DrawArrays(kTriangleStrip, 0, 4);
  EXPECT_EQ(GetError(), kNoError);
}

TEST_F(GLESTest, CreationFailsForOtherVersionsAndByHook) {
  EXPECT_FALSE(PL::EAGLContext::Create(3));
  EXPECT_TRUE(PL::EAGLContext::Create(2));
  PL::EAGLContext::SetFailCreate(true);
  EXPECT_FALSE(PL::EAGLContext::Create(1));
}

TEST_F(GLESTest, TheFirstErrorIsKeptUntilReadAndInjectedErrorsComeOnTheirCall) {
  PL::EAGLContext::InjectErrorInNextContext(2, kOutOfMemory);
  auto c = PL::EAGLContext::Create(1);
  PL::EAGLContext::SetCurrent(c.Get());
  Enable(0x1234);
  MatrixMode(0x9999);
  EXPECT_EQ(GetError(), kInvalidEnum);  // call 0: the first error
  EXPECT_EQ(GetError(), kNoError);      // call 1
  EXPECT_EQ(GetError(), kOutOfMemory);  // call 2: injected
  EXPECT_EQ(GetError(), kNoError);
  auto next = PL::EAGLContext::Create(1);  // only the next context
  PL::EAGLContext::SetCurrent(next.Get());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetError(), kNoError);
}

TEST_F(GLESTest, DeletingBoundBuffersUnbindsThem) {
  auto c = PL::EAGLContext::Create(1);
  PL::EAGLContext::SetCurrent(c.Get());
  GLuint rb = 0, fb = 0;
  GenRenderbuffersOES(1, &rb);
  GenFramebuffersOES(1, &fb);
  BindRenderbufferOES(kRenderbufferOES, rb);
  BindFramebufferOES(kFramebufferOES, fb);
  DeleteRenderbuffersOES(1, &rb);
  DeleteFramebuffersOES(1, &fb);
  GLint bound = -1;
  GetIntegerv(kRenderbufferBindingOES, &bound);
  EXPECT_EQ(bound, 0);
  GetIntegerv(kFramebufferBindingOES, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_FALSE(IsRenderbufferOES(rb));
  EXPECT_FALSE(c->RenderbufferStorage(kRenderbufferOES, PL::Make<PL::EAGLLayer>().Get()));
  DeleteRenderbuffersOES(1, &rb);  // twice: nothing
  EXPECT_EQ(GetError(), kNoError);
}

TEST_F(GLESTest, StorageNeedsALayerWithSize) {
  auto layer = PL::Make<PL::EAGLLayer>();
  auto c = PL::EAGLContext::Create(1);
  PL::EAGLContext::SetCurrent(c.Get());
  GLuint rb = 0;
  GenRenderbuffersOES(1, &rb);
  BindRenderbufferOES(kRenderbufferOES, rb);
  EXPECT_FALSE(c->RenderbufferStorage(kRenderbufferOES, layer.Get()));  // empty bounds
  layer->SetBounds({0, 0, 10.4, 7.6});
  layer->SetContentsScale(2);
  EXPECT_TRUE(c->RenderbufferStorage(kRenderbufferOES, layer.Get()));
  GLint w = 0, h = 0;
  GetRenderbufferParameterivOES(kRenderbufferOES, kRenderbufferWidthOES, &w);
  GetRenderbufferParameterivOES(kRenderbufferOES, kRenderbufferHeightOES, &h);
  EXPECT_EQ(w, 21);
  EXPECT_EQ(h, 15);
  PL::EAGLContext::SetFailStorage(true);
  EXPECT_FALSE(c->RenderbufferStorage(kRenderbufferOES, layer.Get()));
}

TEST_F(GLESTest, A565QuadIsPresentedTopDownAndReadBackBottomUpWithPadding) {
  auto layer = PL::Make<PL::EAGLLayer>();
  auto c = Surface(layer.Get(), 3, 2);
  // A 1 x 2 texture: row 0 red, row 1 blue (16-bit, rows padded to 4 bytes).
  const uint8_t pixels[] = {0x00, 0xf8, 0, 0, 0x1f, 0x00, 0, 0};
  TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGB), 1, 2, 0, kRGB, kUnsignedShort565, pixels);
  const float v[] = {0, 0, 3, 0, 0, 2, 3, 2};
  const float t[] = {0, 1, 1, 1, 0, 0, 1, 0};  // t 0 at the top
  VertexPointer(2, kFloat, 0, v);
  TexCoordPointer(2, kFloat, 0, t);
  DrawArrays(kTriangleStrip, 0, 4);
  EXPECT_EQ(GetError(), kNoError);
  ASSERT_TRUE(c->PresentRenderbuffer(kRenderbufferOES));
  EXPECT_EQ(layer->PresentCount(), 1u);
  EXPECT_EQ(layer->FramePixel(0, 0), 0xffff0000u);  // top row: texture row 0
  EXPECT_EQ(layer->FramePixel(2, 1), 0xff0000ffu);
  EXPECT_EQ(layer->FramePixel(3, 0), 0u);  // outside
  // Read back: bottom row first, rows of 3 x 4 = 12 bytes padded to 16 with alignment 8.
  PixelStorei(kPackAlignment, 8);
  std::vector<uint8_t> out(32, 0xee);
  ReadPixels(0, 0, 3, 2, kRGBA, kUnsignedByte, out.data());
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[2], 0xff);  // blue
  EXPECT_EQ(out[12], 0xee);  // padding untouched
  EXPECT_EQ(out[16], 0xff);  // red
  ASSERT_EQ(c->DrawLog().size(), 1u);
  EXPECT_EQ(c->DrawLog()[0].rect, PL::Rect(0, 0, 3, 2));
}

TEST_F(GLESTest, BadUploadsAndDrawsAreErrors) {
  auto layer = PL::Make<PL::EAGLLayer>();
  auto c = Surface(layer.Get(), 4, 4);
  TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGBA), 1, 1, 0, kRGB, kUnsignedShort565, nullptr);
  EXPECT_EQ(GetError(), kInvalidOperation);
  TexImage2D(kTexture2D, 1, static_cast<GLint>(kRGBA), 1, 1, 0, kBGRA_EXT, kUnsignedByte, nullptr);
  EXPECT_EQ(GetError(), kInvalidValue);
  DrawArrays(kTriangleStrip, 0, 3);
  EXPECT_EQ(GetError(), kInvalidEnum);
  DisableClientState(kVertexArray);
  DrawArrays(kTriangleStrip, 0, 4);
  EXPECT_EQ(GetError(), kInvalidOperation);
}

}  // namespace
}  // namespace PL_Test
