// A software stand-in for the GL ES 1.1 video surface: the drawable layer, the rendering context and the
// small part of GL ES 1.1 (with the frame-buffer-object extension) that the video view uses.
//
// EAGLLayer. A drawable: bounds in points, content scale, opaque flag and drawable properties (retained
// backing, colour format text). It keeps the last frame presented into it as BGRA bytes (rows top-down,
// width x 4 bytes a row) and counts the presents; that is what tests and a presenter read.
//
// EAGLContext. Made for API 1 (or 2); creation fails for other versions or while a test hook says so. One
// context is current per thread (SetCurrent). The context owns its render buffers, frame buffers and
// textures. RenderbufferStorage() gives the bound render buffer the layer's size in pixels (bounds x
// scale, rounded); it fails for an empty layer or by hook. PresentRenderbuffer() copies the bound colour
// render buffer into the layer's last frame (fails by hook, or without a bound buffer with storage).
//
// GL calls (namespace PL::GLES) act on the calling thread's current context; without one they do nothing
// and read as zero. Errors follow GL: the first error is kept until GetError() reads it. A test may make
// GetError() report an error at its n-th call on a context (counted from 0), to reach error roads that a
// software GL never takes.
//
// Drawing. DrawArrays(TRIANGLE_STRIP, 0, 4) draws one axis-aligned textured quad: the four vertices (two
// floats or more a vertex, x and y used) go through the orthographic projection and the viewport; the
// texture coordinates of vertex 0 and 1 give s along x, those of vertex 0 and 2 give t along y; sampling is
// nearest (exact colours for tests). The frame buffer's row 0 is the bottom of the picture, as in GL. Each
// draw is logged (texture size, window rectangle, s and t extents) for tests; the log keeps the latest
// draws only (at most kDrawLogLimit: when it is full the older half goes), so a context that draws every
// picture of a stream keeps a log of bounded size that stops growing once full. The passes run once for
// every picture shown, so they work a row at a time: the texture and the layer keep their storage from frame
// to frame, pixels move as 32-bit words, and a draw maps target columns and rows to source ones once.
//
// Threads: a context is used by the thread that made it current; the failure hooks are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace PL {

// The colour-format texts of the drawable properties.
inline constexpr const char* kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
inline constexpr const char* kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";

class EAGLLayer : public Object {
 public:
  Rect Bounds() const { return m_bounds; }
  void SetBounds(Rect b) { m_bounds = b; }
  double ContentsScale() const { return m_scale; }
  void SetContentsScale(double s) { m_scale = s > 0 ? s : 1; }
  bool IsOpaque() const { return m_opaque; }
  void SetOpaque(bool o) { m_opaque = o; }
  bool RetainedBacking() const { return m_retained; }
  const std::string& ColorFormat() const { return m_colorFormat; }
  void SetDrawableProperties(bool retainedBacking, const std::string& colorFormat) {
    m_retained = retainedBacking;
    m_colorFormat = colorFormat;
  }

  // The last presented frame: BGRA, rows top-down.
  uint32_t FrameWidth() const { return m_frameWidth; }
  uint32_t FrameHeight() const { return m_frameHeight; }
  const std::vector<uint8_t>& FrameBGRA() const { return m_frame; }
  // The pixel at (x, y) of the last frame, y from the top, as 0xAARRGGBB; 0 outside.
  uint32_t FramePixel(uint32_t x, uint32_t y) const;
  uint64_t PresentCount() const { return m_presents; }

 private:
  friend class EAGLContext;
  Rect m_bounds;
  double m_scale = 1;
  bool m_opaque = false;
  bool m_retained = false;
  std::string m_colorFormat = kEAGLColorFormatRGBA8;
  uint32_t m_frameWidth = 0, m_frameHeight = 0;
  std::vector<uint8_t> m_frame;
  uint64_t m_presents = 0;
};

namespace GLES {
using GLenum = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLfloat = float;
using GLbitfield = uint32_t;

constexpr GLenum kNoError = 0;
constexpr GLenum kInvalidEnum = 0x0500;
constexpr GLenum kInvalidValue = 0x0501;
constexpr GLenum kInvalidOperation = 0x0502;
constexpr GLenum kOutOfMemory = 0x0505;

constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kBlend = 0x0BE2;
constexpr GLenum kScissorTest = 0x0C11;
constexpr GLenum kFramebufferOES = 0x8D40;
constexpr GLenum kRenderbufferOES = 0x8D41;
constexpr GLenum kColorAttachment0OES = 0x8CE0;
constexpr GLenum kDepthAttachmentOES = 0x8D00;
constexpr GLenum kFramebufferBindingOES = 0x8CA6;
constexpr GLenum kRenderbufferBindingOES = 0x8CA7;
constexpr GLenum kRenderbufferWidthOES = 0x8D42;
constexpr GLenum kRenderbufferHeightOES = 0x8D43;
constexpr GLenum kRGBA = 0x1908;
constexpr GLenum kRGB = 0x1907;
constexpr GLenum kBGRA_EXT = 0x80E1;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kUnsignedShort565 = 0x8363;
constexpr GLenum kFloat = 0x1406;
constexpr GLenum kTriangleStrip = 0x0005;
constexpr GLbitfield kColorBufferBit = 0x4000;
constexpr GLenum kProjection = 0x1701;
constexpr GLenum kModelview = 0x1700;
constexpr GLenum kTextureEnv = 0x2300;
constexpr GLenum kTextureEnvMode = 0x2200;
constexpr GLenum kReplace = 0x1E01;
constexpr GLenum kVertexArray = 0x8074;
constexpr GLenum kTextureCoordArray = 0x8078;
constexpr GLenum kOne = 1;
constexpr GLenum kOneMinusSrcAlpha = 0x0303;
constexpr GLenum kTextureMinFilter = 0x2801;
constexpr GLenum kTextureMagFilter = 0x2800;
constexpr GLenum kTextureWrapS = 0x2802;
constexpr GLenum kTextureWrapT = 0x2803;
constexpr GLenum kLinear = 0x2601;
constexpr GLenum kClampToEdge = 0x812F;
constexpr GLenum kPackAlignment = 0x0D05;
constexpr GLenum kUnpackAlignment = 0x0CF5;

void GenRenderbuffersOES(GLsizei n, GLuint* names);
void DeleteRenderbuffersOES(GLsizei n, const GLuint* names);
void BindRenderbufferOES(GLenum target, GLuint name);
bool IsRenderbufferOES(GLuint name);
void GenFramebuffersOES(GLsizei n, GLuint* names);
void DeleteFramebuffersOES(GLsizei n, const GLuint* names);
void BindFramebufferOES(GLenum target, GLuint name);
bool IsFramebufferOES(GLuint name);
void FramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer);
void RenderbufferStorageOES(GLenum target, GLenum format, GLsizei width, GLsizei height);
void GetRenderbufferParameterivOES(GLenum target, GLenum name, GLint* value);
void GetIntegerv(GLenum name, GLint* value);
GLenum GetError();
void Viewport(GLint x, GLint y, GLsizei w, GLsizei h);
void Scissor(GLint x, GLint y, GLsizei w, GLsizei h);
void Enable(GLenum cap);
void Disable(GLenum cap);
void MatrixMode(GLenum mode);
void LoadIdentity();
void Orthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat zNear, GLfloat zFar);
void TexEnvf(GLenum target, GLenum name, GLfloat value);
void EnableClientState(GLenum array);
void DisableClientState(GLenum array);
void BlendFunc(GLenum s, GLenum d);
void TexParameteri(GLenum target, GLenum name, GLint value);
void PixelStorei(GLenum name, GLint value);
// The data stays the caller's; it must live until the draw.
void TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border,
                GLenum format, GLenum type, const void* pixels);
void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void DrawArrays(GLenum mode, GLint first, GLsizei count);
void ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void Clear(GLbitfield mask);
// Reads RGBA bytes of the bound frame buffer, rows bottom-up, each row padded to the pack alignment.
void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out);
}  // namespace GLES

class EAGLContext : public Object {
 public:
  // One logged draw of a textured quad.
  struct Draw {
    uint32_t textureWidth = 0, textureHeight = 0;
    Rect rect;  // in frame-buffer pixels, origin bottom left
    float maxS = 0, maxT = 0;
  };

  // A new context for the API version; null for versions other than 1 and 2, or while creation is made
  // to fail.
  static Ref<EAGLContext> Create(int32_t api);
  ~EAGLContext() override;
  int32_t API() const { return m_api; }

  // Makes the context current on the calling thread (null: none). False only for a refused context.
  static bool SetCurrent(EAGLContext* context);
  static EAGLContext* Current();

  // Storage for the bound render buffer from the layer (its bounds x scale, rounded).
  bool RenderbufferStorage(GLES::GLenum target, EAGLLayer* layer);
  // Presents the bound render buffer into the layer it took its storage from.
  bool PresentRenderbuffer(GLES::GLenum target);

  // Test hooks.
  static void SetFailCreate(bool fail);
  static void SetFailStorage(bool fail);
  static void SetFailPresent(bool fail);
  // The next context made reports error from its GetError() call number `call` (counted from 0) when no
  // real error is pending; later contexts report only real errors.
  static void InjectErrorInNextContext(int64_t call, GLES::GLenum error = GLES::kOutOfMemory);
  // The latest draws, oldest first (see the header comment).
  static constexpr size_t kDrawLogLimit = 256;
  const std::vector<Draw>& DrawLog() const { return m_draws; }
  void ClearDrawLog() { m_draws.clear(); }
  size_t RenderbufferCount() const { return m_renderbuffers.size(); }
  size_t FramebufferCount() const { return m_framebuffers.size(); }
  size_t TextureUploads() const { return m_uploads; }
  // Contexts alive now (tests check that none is left behind).
  static int32_t LiveCount();

  // ---- internal state, reached by the GL calls
  struct Renderbuffer {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows bottom-up
    Ref<EAGLLayer> layer;       // the drawable its storage came from
  };
  struct Framebuffer {
    GLES::GLuint color = 0;
  };
  struct Texture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows as uploaded (row 0 = t 0)
  };
  void SetError(GLES::GLenum e) {
    if (m_error == GLES::kNoError) m_error = e;
  }
  GLES::GLenum TakeError();
  Renderbuffer* BoundRenderbuffer();
  Framebuffer* BoundFramebuffer();
  Renderbuffer* DrawTarget();  // the colour buffer of the bound frame buffer

  int32_t m_api = 1;
  GLES::GLenum m_error = GLES::kNoError;
  int64_t m_getErrorCalls = 0;
  int64_t m_injectAt = -1;
  GLES::GLenum m_injectError = GLES::kOutOfMemory;
  GLES::GLuint m_nextName = 1;
  std::map<GLES::GLuint, Renderbuffer> m_renderbuffers;
  std::map<GLES::GLuint, Framebuffer> m_framebuffers;
  GLES::GLuint m_boundRenderbuffer = 0, m_boundFramebuffer = 0;
  Texture m_texture;  // the one texture unit's image (texture names are not used by the video view)
  bool m_texturing = false;
  GLES::GLint m_viewport[4] = {0, 0, 0, 0};
  float m_ortho[4] = {-1, 1, -1, 1};  // left, right, bottom, top
  GLES::GLenum m_matrixMode = GLES::kModelview;
  float m_clear[4] = {0, 0, 0, 0};
  int32_t m_packAlignment = 4;
  const float* m_vertices = nullptr;
  int32_t m_vertexSize = 2, m_vertexStride = 0;
  const float* m_texcoords = nullptr;
  int32_t m_texcoordSize = 2, m_texcoordStride = 0;
  bool m_vertexArray = false, m_texcoordArray = false;
  std::vector<Draw> m_draws;
  size_t m_uploads = 0;
  std::vector<uint32_t> m_columns;  // DrawArrays' source column for each target column, kept between draws

 private:
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  explicit EAGLContext(int32_t api) : m_api(api) {}
};

}  // namespace PL
