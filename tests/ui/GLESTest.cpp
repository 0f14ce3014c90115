// The software GL ES stand-in on its own: calls without a current context, error reporting (first error
// kept until read, injected errors), buffers deleted while bound, read-back with the pack alignment, 16-bit
// uploads, storage from a layer and presenting into it, and a table of pictures drawn as the video view
// draws them, checked pixel by pixel against a plain model of the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// A surface that draws every picture of a long stream: the draw log keeps the latest draws and stops
// growing (it grew by one record a picture for as long as the context lived).
TEST_F(GLESTest, TheDrawLogOfALongStreamStaysBounded) {
  auto layer = PL::Make<PL::EAGLLayer>();
  auto c = Surface(layer.Get(), 4, 4);
  const uint8_t pixel[] = {1, 2, 3, 255};
  TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGBA), 1, 1, 0, kRGBA, kUnsignedByte, pixel);
  const float t[] = {0, 1, 1, 1, 0, 0, 1, 0};
  TexCoordPointer(2, kFloat, 0, t);
  constexpr size_t kPictures = 10 * PL::EAGLContext::kDrawLogLimit;
  size_t largest = 0;
  for (size_t i = 0; i < kPictures; ++i) {
    const float w = static_cast<float>(1 + i % 4);  // each picture's quad a little different
    const float v[] = {0, 0, w, 0, 0, 4, w, 4};
    VertexPointer(2, kFloat, 0, v);
    DrawArrays(kTriangleStrip, 0, 4);
    largest = std::max(largest, c->DrawLog().capacity());
  }
  EXPECT_EQ(GetError(), kNoError);
  ASSERT_FALSE(c->DrawLog().empty());
  EXPECT_LE(c->DrawLog().size(), PL::EAGLContext::kDrawLogLimit);
  EXPECT_LE(largest, PL::EAGLContext::kDrawLogLimit);
  EXPECT_EQ(c->DrawLog().back().rect, PL::Rect(0, 0, static_cast<double>(1 + (kPictures - 1) % 4), 4));
  EXPECT_EQ(c->DrawLog()[c->DrawLog().size() - 2].rect,
            PL::Rect(0, 0, static_cast<double>(1 + (kPictures - 2) % 4), 4));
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

// ---- A plain model of the surface: one pixel at a time, as the header describes the drawing.

// One source picture in the format the upload names; rows padded to 4 bytes.
struct Picture {
  GLenum format = kBGRA_EXT;  // kBGRA_EXT, kRGBA or kRGB (5-6-5)
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bytes;
};

Picture MakePicture(GLenum format, int32_t w, int32_t h, uint32_t seed) {
  Picture p{format, w, h, {}};
  const size_t bpp = format == kRGB ? 2 : 4;
  const size_t stride = (static_cast<size_t>(w) * bpp + 3) / 4 * 4;
  p.bytes.resize(stride * static_cast<size_t>(h));
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : p.bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return p;
}

// The picture as RGBA bytes, rows as given.
std::vector<uint8_t> ModelTexture(const Picture& p) {
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h * 4);
  const size_t bpp = p.format == kRGB ? 2 : 4;
  const size_t stride = (static_cast<size_t>(p.w) * bpp + 3) / 4 * 4;
  for (int32_t y = 0; y < p.h; ++y) {
    for (int32_t x = 0; x < p.w; ++x) {
      const uint8_t* s = &p.bytes[y * stride + x * bpp];
      uint8_t* d = &out[(static_cast<size_t>(y) * p.w + x) * 4];
      if (p.format == kRGB) {
        const uint32_t v = s[0] | (uint32_t{s[1]} << 8);
        const uint32_t r = v >> 11, g = (v >> 5) & 0x3f, b = v & 0x1f;
        d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
        d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
        d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
        d[3] = 255;
      } else if (p.format == kBGRA_EXT) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
      } else {
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
      }
    }
  }
  return out;
}

// Draws the texture (tw x th RGBA) as the quad from window x0..x1, y0..y2 with s 0..maxS along x and t
// maxT..0 along y (the video view's quad: t 0 at the top) into fb (fw x fh RGBA, row 0 at the bottom):
// nearest sampling at each covered pixel's centre.
void ModelDraw(const std::vector<uint8_t>& tex, int32_t tw, int32_t th, float x0, float x1, float y0, float y2,
               float maxS, float maxT, std::vector<uint8_t>& fb, int32_t fw, int32_t fh) {
  const float s0 = 0, s1 = maxS, t0 = maxT, t2 = 0;
  const int32_t px0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(std::min(x0, x1) - 0.5f)));
  const int32_t px1 = std::min<int32_t>(fw, static_cast<int32_t>(std::ceil(std::max(x0, x1) - 0.5f)));
  const int32_t py0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(std::min(y0, y2) - 0.5f)));
  const int32_t py1 = std::min<int32_t>(fh, static_cast<int32_t>(std::ceil(std::max(y0, y2) - 0.5f)));
  for (int32_t py = py0; py < py1; ++py) {
    const float t = t0 + (t2 - t0) * ((static_cast<float>(py) + 0.5f - y0) / (y2 - y0));
    const int64_t ty = std::clamp<int64_t>(static_cast<int64_t>(std::floor(t * th)), 0, th - 1);
    for (int32_t px = px0; px < px1; ++px) {
      const float s = s0 + (s1 - s0) * ((static_cast<float>(px) + 0.5f - x0) / (x1 - x0));
      const int64_t tx = std::clamp<int64_t>(static_cast<int64_t>(std::floor(s * tw)), 0, tw - 1);
      for (int k = 0; k < 4; ++k) fb[(static_cast<size_t>(py) * fw + px) * 4 + k] = tex[(ty * tw + tx) * 4 + k];
    }
  }
}

// One quad of a case: a picture drawn into a rectangle of the surface (window pixels, origin bottom left).
struct Quad {
  GLenum format;
  int32_t w, h;           // the uploaded picture
  float x, y, qw, qh;     // where it is drawn
  float maxS = 1, maxT = 1;
};

struct DrawCase {
  std::string name;
  int32_t fw, fh;  // the surface
  float clear[4];
  std::vector<Quad> quads;
};

class GLESPictureTest : public GLESTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(GLESPictureTest, PresentsEveryPixelAsThePlainModelDoes) {
  const DrawCase& dc = GetParam();
  auto layer = PL::Make<PL::EAGLLayer>();
  auto c = Surface(layer.Get(), dc.fw, dc.fh);
  std::vector<uint8_t> fb(static_cast<size_t>(dc.fw) * dc.fh * 4);
  for (size_t i = 0; i < fb.size(); ++i) {
    fb[i] = static_cast<uint8_t>(std::lround(std::clamp(dc.clear[i % 4], 0.f, 1.f) * 255));
  }
  ClearColor(dc.clear[0], dc.clear[1], dc.clear[2], dc.clear[3]);
  Clear(kColorBufferBit);
  // Each quad twice: the second frame reuses the storage the first one left, with other pixels.
  for (uint32_t frame = 0; frame < 2; ++frame) {
    for (size_t q = 0; q < dc.quads.size(); ++q) {
      SCOPED_TRACE("frame " + std::to_string(frame) + ", quad " + std::to_string(q));
      const Quad& quad = dc.quads[q];
      const Picture pic = MakePicture(quad.format, quad.w, quad.h, frame * 16 + static_cast<uint32_t>(q));
      const GLint internal = static_cast<GLint>(quad.format == kRGB ? kRGB : kRGBA);
      const GLenum type = quad.format == kRGB ? kUnsignedShort565 : kUnsignedByte;
      TexImage2D(kTexture2D, 0, internal, quad.w, quad.h, 0, quad.format, type, pic.bytes.data());
      const float v[] = {quad.x, quad.y, 0, quad.x + quad.qw, quad.y, 0, quad.x, quad.y + quad.qh, 0,
                         quad.x + quad.qw, quad.y + quad.qh, 0};
      const float t[] = {0, quad.maxT, quad.maxS, quad.maxT, 0, 0, quad.maxS, 0};
      VertexPointer(3, kFloat, 0, v);
      TexCoordPointer(2, kFloat, 0, t);
      DrawArrays(kTriangleStrip, 0, 4);
      // Object coordinates to window pixels through the projection (0..w, 0..h) and the viewport.
      const auto fw = static_cast<float>(dc.fw), fh = static_cast<float>(dc.fh);
      auto winX = [&](float x) { return 0 + (x - 0) / (fw - 0) * fw; };
      auto winY = [&](float y) { return 0 + (y - 0) / (fh - 0) * fh; };
      ModelDraw(ModelTexture(pic), quad.w, quad.h, winX(quad.x), winX(quad.x + quad.qw), winY(quad.y),
                winY(quad.y + quad.qh), quad.maxS, quad.maxT, fb, dc.fw, dc.fh);
    }
    ASSERT_EQ(GetError(), kNoError);
    ASSERT_TRUE(c->PresentRenderbuffer(kRenderbufferOES));
    // The layer: BGRA, rows top-down.
    ASSERT_EQ(layer->FrameWidth(), static_cast<uint32_t>(dc.fw));
    ASSERT_EQ(layer->FrameHeight(), static_cast<uint32_t>(dc.fh));
    ASSERT_EQ(layer->FrameBGRA().size(), fb.size());
    size_t wrong = 0;
    for (int32_t y = 0; y < dc.fh; ++y) {
      for (int32_t x = 0; x < dc.fw; ++x) {
        const uint8_t* m = &fb[(static_cast<size_t>(dc.fh - 1 - y) * dc.fw + x) * 4];
        const uint32_t want = (uint32_t{m[3]} << 24) | (uint32_t{m[0]} << 16) | (uint32_t{m[1]} << 8) | m[2];
        if (layer->FramePixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != want && ++wrong <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") from the top";
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
    // Read back: the frame buffer itself, rows bottom-up.
    std::vector<uint8_t> back(fb.size(), 0xee);
    ReadPixels(0, 0, dc.fw, dc.fh, kRGBA, kUnsignedByte, back.data());
    EXPECT_TRUE(back == fb);
  }
  EXPECT_EQ(layer->PresentCount(), 2u);
  EXPECT_EQ(c->TextureUploads(), 2 * dc.quads.size());
  EXPECT_EQ(c->DrawLog().size(), 2 * dc.quads.size());
}

const float kGrey[4] = {0.2f, 0.4f, 0.6f, 1};

INSTANTIATE_TEST_SUITE_P(
    Pictures, GLESPictureTest,
    ::testing::Values(
        DrawCase{"OneToOneBGRA", 16, 9, {0, 0, 0, 1}, {{kBGRA_EXT, 16, 9, 0, 0, 16, 9}}},
        DrawCase{"OneToOneRGBA", 16, 9, {0, 0, 0, 1}, {{kRGBA, 16, 9, 0, 0, 16, 9}}},
        DrawCase{"OneToOne565OddWidth", 7, 5, {0, 0, 0, 1}, {{kRGB, 7, 5, 0, 0, 7, 5}}},
        DrawCase{"ScaledUpBGRA", 37, 23, {0, 0, 0, 1}, {{kBGRA_EXT, 16, 9, 0, 0, 37, 23}}},
        DrawCase{"ScaledUp565OddWidth", 20, 14, {0, 0, 0, 1}, {{kRGB, 5, 3, 0, 0, 20, 14}}},
        DrawCase{"ScaledDownRGBA", 9, 7, {0, 0, 0, 1}, {{kRGBA, 33, 17, 0, 0, 9, 7}}},
        DrawCase{"ScaledDown565OddWidth", 6, 4, {0, 0, 0, 1}, {{kRGB, 13, 11, 0, 0, 6, 4}}},
        // The view's two planes: side by side, each of the power-of-two height, t up to h / 16.
        DrawCase{"TwoPlaneSplitBGRA", 24, 12, {0, 0, 0, 1},
                 {{kBGRA_EXT, 9, 16, 0, 0, 14, 12, 1, 10.f / 16}, {kBGRA_EXT, 7, 16, 14, 0, 10, 12, 1, 10.f / 16}}},
        DrawCase{"TwoPlaneSplit565OddWidths", 23, 11, {0, 0, 0, 1},
                 {{kRGB, 5, 8, 0, 0, 12, 11, 1, 6.f / 8}, {kRGB, 3, 8, 12, 0, 11, 11, 1, 6.f / 8}}},
        // A picture smaller than the surface, drawn 1:1 in the middle of a cleared one (not all bytes the
        // same), and one partly outside the surface.
        DrawCase{"SmallerTextureInTheMiddle", 15, 10, {kGrey[0], kGrey[1], kGrey[2], kGrey[3]},
                 {{kBGRA_EXT, 5, 3, 4, 3, 5, 3}}},
        DrawCase{"SmallerTextureAtFractionalPlace", 15, 10, {1, 1, 1, 1}, {{kRGBA, 5, 3, 3.4f, 2.6f, 5, 3}}},
        DrawCase{"PartlyOutside", 12, 8, {kGrey[0], kGrey[1], kGrey[2], 0.5f}, {{kBGRA_EXT, 6, 4, 8, -2, 9, 6}}},
        DrawCase{"WideTarget", 301, 3, {0, 0, 0, 1}, {{kBGRA_EXT, 299, 3, 0, 0, 301, 3}}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return info.param.name; });

TEST_F(GLESTest, AnUploadWithoutPixelsReadsAsZerosAfterOneWithPixels) {
  auto layer = PL::Make<PL::EAGLLayer>();
  auto c = Surface(layer.Get(), 4, 2);
  const std::vector<uint8_t> white(4 * 2 * 4, 0xff);
  TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGBA), 4, 2, 0, kRGBA, kUnsignedByte, white.data());
  TexImage2D(kTexture2D, 0, static_cast<GLint>(kRGBA), 2, 2, 0, kRGBA, kUnsignedByte, nullptr);
  const float v[] = {0, 0, 4, 0, 0, 2, 4, 2};
  const float t[] = {0, 1, 1, 1, 0, 0, 1, 0};
  VertexPointer(2, kFloat, 0, v);
  TexCoordPointer(2, kFloat, 0, t);
  ClearColor(1, 0, 0, 1);
  Clear(kColorBufferBit);
  DrawArrays(kTriangleStrip, 0, 4);
  ASSERT_TRUE(c->PresentRenderbuffer(kRenderbufferOES));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(layer->FramePixel(x, y), 0u) << x << ", " << y;
  EXPECT_EQ(c->TextureUploads(), 2u);
}

}  // namespace
}  // namespace PL_Test
