/*
 * Carries out a small part of GL ES 1 in memory, with textures and renderbuffers held as RGBA
 * bytes. The GL functions work on the calling thread's current EAGLContext and change no state
 * when there is none. TexImage2D() converts an upload to RGBA, DrawArrays() samples it into the
 * renderbuffer attached to the bound framebuffer, and PresentRenderbuffer() copies the bound
 * renderbuffer to its layer, turned over and as BGRA. So storage, attachment, texture and both
 * vertex arrays must be set up before a draw shows anything. Mistakes are recorded in the context
 * through SetError() and fetched by GetError().
 */
#include "platform/ui/GLES.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace PL {

namespace {
// These switches are shared by all threads and contexts; each stays on until it is set back.
std::atomic<bool> g_failCreate{false};
std::atomic<bool> g_failStorage{false};
std::atomic<bool> g_failPresent{false};
std::atomic<int32_t> g_live{0};
// Armed by InjectErrorInNextContext() and put back to -1 by the next Create(), so one context
// alone receives the error.
std::atomic<int64_t> g_injectAt{-1};
std::atomic<uint32_t> g_injectError{0};
// The current context of this thread, with one reference held.
thread_local EAGLContext* t_current = nullptr;

// Repeats the top bits in the low ones, so the full range is reached: 31 becomes 248 + 7 = 255, 16
// becomes 128 + 4 = 132, and 0 stays 0.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for six bits: 63 becomes 252 + 3 = 255, and 32 becomes 128 + 2 = 130.
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Pixels are moved as 32-bit words: four bytes in memory order read as one little-endian word.
static_assert(std::endian::native == std::endian::little, "the pixel passes read bytes as little-endian words");

// memcpy because a byte pointer need not be aligned for a 32-bit read.
uint32_t LoadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The pixel loops below go four pixels a block while they can: blocks of a known length are what the
// compiler turns into vector code at -O2, which this file is built with.

uint32_t SwapRedBlue(uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16); }

// Swaps the first and third byte of each of n pixels (BGRA <-> RGBA).
void SwapRedBlue(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  // The bytes 1, 2, 3, 4 load as 0x04030201 and are stored as 0x04010203, that is 3, 2, 1, 4. src
  // and dst must not overlap, as __restrict promises the compiler.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (size_t k = i; k < i + 4; ++k) StoreWord(dst + k * 4, SwapRedBlue(LoadWord(src + k * 4)));
  }
  // The up to three pixels left over: of 7, one block takes 4 and this loop 3.
  for (; i < n; ++i) StoreWord(dst + i * 4, SwapRedBlue(LoadWord(src + i * 4)));
}

// One 16-bit 5-6-5 pixel as an RGBA word, alpha 255.
uint32_t Expand565(uint32_t v) {
  // Red goes to the lowest byte, which is the first in memory. Pure red, 0xF800, becomes
  // 0xFF0000FF. Callers pass no more than 16 bits, so v >> 11 needs no mask.
  return uint32_t{Expand5(v >> 11)} | (uint32_t{Expand6((v >> 5) & 0x3f)} << 8) | (uint32_t{Expand5(v & 0x1f)} << 16) |
         0xff000000u;
}

// n 16-bit 5-6-5 pixels (little-endian) to RGBA bytes.
void Expand565(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The word is put together from single bytes, so src may lie at an odd address.
    for (size_t k = i; k < i + 4; ++k) StoreWord(dst + k * 4, Expand565(src[k * 2] | (uint32_t{src[k * 2 + 1]} << 8)));
  }
  for (; i < n; ++i) StoreWord(dst + i * 4, Expand565(src[i * 2] | (uint32_t{src[i * 2 + 1]} << 8)));
}

// Fills size bytes (a multiple of 4) with the 4-byte pattern px.
void FillPixels(uint8_t* dst, size_t size, const uint8_t px[4]) {
  if (size == 0) return;
  // Four equal bytes, as in transparent black or opaque white, need no pattern.
  if (px[0] == px[1] && px[0] == px[2] && px[0] == px[3]) {
    std::memset(dst, px[0], size);
    return;
  }
  // One pixel, then the filled part copied after itself, doubling each time.
  std::memcpy(dst, px, 4);
  // For 20 bytes the filled part goes 4, 8, 16, 20. The minimum keeps the last copy inside the
  // buffer, and source and target never overlap.
  for (size_t filled = 4; filled < size;) {
    const size_t n = std::min(filled, size - filled);
    std::memcpy(dst + filled, dst, n);
    filled += n;
  }
}
}  // namespace

uint32_t EAGLLayer::FramePixel(uint32_t x, uint32_t y) const {
  // Anything outside the presented frame reads as 0.
  if (x >= m_frameWidth || y >= m_frameHeight) return 0;
  const uint8_t* p = &m_frame[(static_cast<size_t>(y) * m_frameWidth + x) * 4];
  // The frame is stored as B, G, R, A, so the result reads 0xAARRGGBB.
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

Ref<EAGLContext> EAGLContext::Create(int32_t api) {
  // Only API versions 1 and 2 can be made; the failure switch makes both fail.
  if (g_failCreate.load() || (api != 1 && api != 2)) return nullptr;
  // The destructor takes this one off again.
  g_live.fetch_add(1);
  Ref<EAGLContext> c = Make<EAGLContext>(api);
  // Exchanging, not just loading, disarms the injection for later contexts.
  c->m_injectAt = g_injectAt.exchange(-1);
  c->m_injectError = g_injectError.load();
  return c;
}

EAGLContext::~EAGLContext() { g_live.fetch_sub(1); }

int32_t EAGLContext::LiveCount() { return g_live.load(); }
void EAGLContext::SetFailCreate(bool fail) { g_failCreate.store(fail); }
void EAGLContext::SetFailStorage(bool fail) { g_failStorage.store(fail); }
void EAGLContext::SetFailPresent(bool fail) { g_failPresent.store(fail); }
void EAGLContext::InjectErrorInNextContext(int64_t call, GLES::GLenum error) {
  // The error is stored before the call number, because Create() takes the number first and must
  // then find the error that belongs to it.
  g_injectError.store(error);
  g_injectAt.store(call);
}

bool EAGLContext::SetCurrent(EAGLContext* context) {
  // The same context again changes no reference count.
  if (context == t_current) return true;
  if (context) context->Retain();
  // The new context is retained and made current before the old one is released, so if that
  // release destroys the old context, t_current no longer points to it.
  if (EAGLContext* old = std::exchange(t_current, context)) old->Release();
  return true;
}

EAGLContext* EAGLContext::Current() { return t_current; }

// Returns the recorded error and clears it. A real error wins over an injected one on the same
// call, and the injected one is then lost, since the call number has moved on.
GLES::GLenum EAGLContext::TakeError() {
  const int64_t call = m_getErrorCalls++;
  GLES::GLenum e = std::exchange(m_error, GLES::kNoError);
  if (call == m_injectAt && e == GLES::kNoError) e = m_injectError;
  return e;
}

EAGLContext::Renderbuffer* EAGLContext::BoundRenderbuffer() {
  // Binding 0 makes no entry, so with nothing bound the search ends in null, which callers turn
  // into an error or a false result.
  auto it = m_renderbuffers.find(m_boundRenderbuffer);
  return it == m_renderbuffers.end() ? nullptr : &it->second;
}

EAGLContext::Framebuffer* EAGLContext::BoundFramebuffer() {
  auto it = m_framebuffers.find(m_boundFramebuffer);
  return it == m_framebuffers.end() ? nullptr : &it->second;
}

EAGLContext::Renderbuffer* EAGLContext::DrawTarget() {
  Framebuffer* fb = BoundFramebuffer();
  if (!fb) return nullptr;
  // The attachment is kept as a name and looked up at each use, so a renderbuffer deleted
  // meanwhile gives null and not a dangling pointer. One without storage counts as no target too.
  auto it = m_renderbuffers.find(fb->color);
  if (it == m_renderbuffers.end() || it->second.rgba.empty()) return nullptr;
  return &it->second;
}

bool EAGLContext::RenderbufferStorage(GLES::GLenum target, EAGLLayer* layer) {
  Renderbuffer* rb = target == GLES::kRenderbufferOES ? BoundRenderbuffer() : nullptr;
  // On any failure the renderbuffer keeps the size, pixels and layer it had.
  if (!rb || !layer || g_failStorage.load()) return false;
  const Rect b = layer->Bounds();
  // Bounds are in points: 320 by 480 at scale 2 makes 640 by 960 pixels.
  const double w = std::round(b.Width() * layer->ContentsScale());
  const double h = std::round(b.Height() * layer->ContentsScale());
  // The negated comparisons also refuse NaN, which a plain w < 1 would let through. All this must
  // precede the casts, as converting an out-of-range double to an integer is undefined.
  if (!(w >= 1) || !(h >= 1) || w > 8192 || h > 8192) return false;
  rb->width = static_cast<uint32_t>(w);
  rb->height = static_cast<uint32_t>(h);
  rb->rgba.assign(static_cast<size_t>(rb->width) * rb->height * 4, 0);
  // The reference keeps the layer alive until the storage is replaced or the renderbuffer goes
  // away.
  rb->layer = Ref<EAGLLayer>(layer);
  return true;
}

bool EAGLContext::PresentRenderbuffer(GLES::GLenum target) {
  Renderbuffer* rb = target == GLES::kRenderbufferOES ? BoundRenderbuffer() : nullptr;
  // Presents the bound renderbuffer, whatever the framebuffer has attached. It must have its
  // storage from a layer; RenderbufferStorageOES() leaves it without one.
  if (!rb || !rb->layer || rb->rgba.empty() || g_failPresent.load()) return false;
  EAGLLayer& layer = *rb->layer;
  layer.m_frameWidth = rb->width;
  layer.m_frameHeight = rb->height;
  // The layer keeps its storage from frame to frame; every byte of it is written below.
  layer.m_frame.resize(rb->rgba.size());
  const size_t row = static_cast<size_t>(rb->width) * 4;
  for (uint32_t y = 0; y < rb->height; ++y) {
    // Row 0 is the bottom row in a renderbuffer but the top one in the layer. With a height of
    // 480, layer row 0 comes from row 479.
    SwapRedBlue(&rb->rgba[(rb->height - 1 - y) * row], &layer.m_frame[y * row], rb->width);
  }
  ++layer.m_presents;
  return true;
}

namespace GLES {
namespace {
EAGLContext* Ctx() { return EAGLContext::Current(); }
}  // namespace

void GenRenderbuffersOES(GLsizei n, GLuint* names) {
  EAGLContext* c = Ctx();
  if (!c || !names) return;
  if (n < 0) return c->SetError(kInvalidValue);
  for (GLsizei i = 0; i < n; ++i) {
    // Renderbuffers and framebuffers draw their names from the same counter.
    names[i] = c->m_nextName++;
    // Indexing the map makes an empty entry, which BoundRenderbuffer() can find once the name is
    // bound.
    c->m_renderbuffers[names[i]];
  }
}

void DeleteRenderbuffersOES(GLsizei n, const GLuint* names) {
  EAGLContext* c = Ctx();
  if (!c || !names) return;
  for (GLsizei i = 0; i < n; ++i) {
    // Deleting name 0 is silently skipped, as GL has it.
    if (names[i] == 0) continue;
    // A deleted renderbuffer that was bound leaves 0 bound, so no later call works on the erased
    // name.
    if (c->m_renderbuffers.erase(names[i]) && c->m_boundRenderbuffer == names[i]) c->m_boundRenderbuffer = 0;
  }
}

void BindRenderbufferOES(GLenum target, GLuint name) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (target != kRenderbufferOES) return c->SetError(kInvalidEnum);
  if (name != 0) c->m_renderbuffers[name];  // binding an unused name makes it
  c->m_boundRenderbuffer = name;
}

bool IsRenderbufferOES(GLuint name) {
  EAGLContext* c = Ctx();
  return c && name != 0 && c->m_renderbuffers.count(name) != 0;
}

void GenFramebuffersOES(GLsizei n, GLuint* names) {
  EAGLContext* c = Ctx();
  if (!c || !names) return;
  if (n < 0) return c->SetError(kInvalidValue);
  for (GLsizei i = 0; i < n; ++i) {
    names[i] = c->m_nextName++;
    c->m_framebuffers[names[i]];
  }
}

void DeleteFramebuffersOES(GLsizei n, const GLuint* names) {
  EAGLContext* c = Ctx();
  if (!c || !names) return;
  for (GLsizei i = 0; i < n; ++i) {
    if (names[i] == 0) continue;
    // Deleting the bound framebuffer leaves none bound, and draws then have no target.
    if (c->m_framebuffers.erase(names[i]) && c->m_boundFramebuffer == names[i]) c->m_boundFramebuffer = 0;
  }
}

void BindFramebufferOES(GLenum target, GLuint name) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (target != kFramebufferOES) return c->SetError(kInvalidEnum);
  // As with renderbuffers, an unused name gets its entry here; 0 gets none and so unbinds.
  if (name != 0) c->m_framebuffers[name];
  c->m_boundFramebuffer = name;
}

bool IsFramebufferOES(GLuint name) {
  EAGLContext* c = Ctx();
  return c && name != 0 && c->m_framebuffers.count(name) != 0;
}

void FramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (target != kFramebufferOES || rbTarget != kRenderbufferOES) return c->SetError(kInvalidEnum);
  EAGLContext::Framebuffer* fb = c->BoundFramebuffer();
  // Renderbuffer 0 is allowed and detaches; any other name must exist already.
  if (!fb || (renderbuffer != 0 && !c->m_renderbuffers.count(renderbuffer))) return c->SetError(kInvalidOperation);
  // Only the colour attachment is stored. A depth attachment is accepted without an error and has
  // no effect.
  if (attachment == kColorAttachment0OES) fb->color = renderbuffer;
  else if (attachment != kDepthAttachmentOES) c->SetError(kInvalidEnum);
}

void RenderbufferStorageOES(GLenum target, GLenum format, GLsizei width, GLsizei height) {
  EAGLContext* c = Ctx();
  if (!c) return;
  (void)format;
  // The format plays no part: storage has four bytes a pixel whatever was asked for.
  EAGLContext::Renderbuffer* rb = target == kRenderbufferOES ? c->BoundRenderbuffer() : nullptr;
  if (!rb) return c->SetError(kInvalidOperation);
  // A size of 0 is accepted; it leaves the pixels empty, and DrawTarget() then gives null.
  if (width < 0 || height < 0 || width > 8192 || height > 8192) return c->SetError(kInvalidValue);
  rb->width = static_cast<uint32_t>(width);
  rb->height = static_cast<uint32_t>(height);
  rb->rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // This storage belongs to no layer, so PresentRenderbuffer() refuses it.
  rb->layer.Reset();
}

void GetRenderbufferParameterivOES(GLenum target, GLenum name, GLint* value) {
  EAGLContext* c = Ctx();
  // Once value is known to be given it is zeroed before any other check, so the caller reads 0
  // after every error.
  if (!value) return;
  *value = 0;
  if (!c) return;
  EAGLContext::Renderbuffer* rb = target == kRenderbufferOES ? c->BoundRenderbuffer() : nullptr;
  if (!rb) return c->SetError(kInvalidOperation);
  if (name == kRenderbufferWidthOES) *value = static_cast<GLint>(rb->width);
  else if (name == kRenderbufferHeightOES) *value = static_cast<GLint>(rb->height);
  else c->SetError(kInvalidEnum);
}

void GetIntegerv(GLenum name, GLint* value) {
  EAGLContext* c = Ctx();
  if (!value) return;
  *value = 0;
  if (!c) return;
  if (name == kFramebufferBindingOES) *value = static_cast<GLint>(c->m_boundFramebuffer);
  else if (name == kRenderbufferBindingOES) *value = static_cast<GLint>(c->m_boundRenderbuffer);
  else if (name == kPackAlignment) *value = c->m_packAlignment;
  else c->SetError(kInvalidEnum);
}

GLenum GetError() {
  EAGLContext* c = Ctx();
  return c ? c->TakeError() : kNoError;
}

void Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (w < 0 || h < 0) return c->SetError(kInvalidValue);
  // DrawArrays() maps onto this rectangle; y counts from the bottom row of the renderbuffer.
  c->m_viewport[0] = x, c->m_viewport[1] = y, c->m_viewport[2] = w, c->m_viewport[3] = h;
}

void Scissor(GLint, GLint, GLsizei w, GLsizei h) {
  EAGLContext* c = Ctx();
  // Only the size is checked. The box is not stored, and neither DrawArrays() nor Clear() is
  // limited by it.
  if (c && (w < 0 || h < 0)) c->SetError(kInvalidValue);
}

void Enable(GLenum cap) {
  EAGLContext* c = Ctx();
  if (!c) return;
  // Texturing is the one switch with an effect: DrawArrays() paints nothing while it is off.
  // Blending and the scissor test are merely accepted.
  if (cap == kTexture2D) c->m_texturing = true;
  else if (cap != kBlend && cap != kScissorTest) c->SetError(kInvalidEnum);
}

void Disable(GLenum cap) {
  EAGLContext* c = Ctx();
  if (c && cap == kTexture2D) c->m_texturing = false;
}

void MatrixMode(GLenum mode) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (mode != kProjection && mode != kModelview) return c->SetError(kInvalidEnum);
  c->m_matrixMode = mode;
}

void LoadIdentity() {
  EAGLContext* c = Ctx();
  if (c && c->m_matrixMode == kProjection) {
    // Left, right, bottom and top of the identity projection: -1 falls on the left or bottom edge
    // of the viewport, 1 on the right or top.
    c->m_ortho[0] = -1, c->m_ortho[1] = 1, c->m_ortho[2] = -1, c->m_ortho[3] = 1;
  }
}

void Orthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat, GLfloat) {
  EAGLContext* c = Ctx();
  if (!c) return;
  // DrawArrays() divides by both differences, so neither may be zero.
  if (left == right || bottom == top) return c->SetError(kInvalidValue);
  // Only the projection matters for the video view; the model-view matrix stays the identity.
  if (c->m_matrixMode == kProjection) {
    c->m_ortho[0] = left, c->m_ortho[1] = right, c->m_ortho[2] = bottom, c->m_ortho[3] = top;
  }
}

void TexEnvf(GLenum target, GLenum name, GLfloat) {
  EAGLContext* c = Ctx();
  // The value is not used: a draw copies the texture's pixels unchanged.
  if (c && (target != kTextureEnv || name != kTextureEnvMode)) c->SetError(kInvalidEnum);
}

void EnableClientState(GLenum array) {
  EAGLContext* c = Ctx();
  if (!c) return;
  // DrawArrays() needs both arrays enabled, and a pointer set for each.
  if (array == kVertexArray) c->m_vertexArray = true;
  else if (array == kTextureCoordArray) c->m_texcoordArray = true;
  else c->SetError(kInvalidEnum);
}

void DisableClientState(GLenum array) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (array == kVertexArray) c->m_vertexArray = false;
  else if (array == kTextureCoordArray) c->m_texcoordArray = false;
}

// The factors have no effect, since DrawArrays() overwrites whole pixels, alpha included.
void BlendFunc(GLenum, GLenum) {}

void TexParameteri(GLenum target, GLenum, GLint) {
  EAGLContext* c = Ctx();
  // Filter and wrap settings are not kept: DrawArrays() always samples the nearest pixel and
  // clamps at the edges.
  if (c && target != kTexture2D) c->SetError(kInvalidEnum);
}

void PixelStorei(GLenum name, GLint value) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (value != 1 && value != 2 && value != 4 && value != 8) return c->SetError(kInvalidValue);
  // Only the pack alignment is kept, for the row length in ReadPixels().
  if (name == kPackAlignment) c->m_packAlignment = value;
}

void TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border,
                GLenum format, GLenum type, const void* pixels) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (target != kTexture2D) return c->SetError(kInvalidEnum);
  // The limit also bounds memory: 8192 by 8192 pixels of four bytes are 256 MiB.
  if (level != 0 || border != 0 || w < 0 || h < 0 || w > 8192 || h > 8192) return c->SetError(kInvalidValue);
  const bool bgra = internalFormat == static_cast<GLint>(kRGBA) && format == kBGRA_EXT && type == kUnsignedByte;
  const bool rgba = internalFormat == static_cast<GLint>(kRGBA) && format == kRGBA && type == kUnsignedByte;
  const bool rgb565 = internalFormat == static_cast<GLint>(kRGB) && format == kRGB && type == kUnsignedShort565;
  // Internal format, format and type must match as one of these three sets. A refused upload
  // leaves the previous texture in place.
  if (!bgra && !rgba && !rgb565) return c->SetError(kInvalidOperation);
  // The context has a single texture, and each upload replaces it.
  EAGLContext::Texture& t = c->m_texture;
  t.width = static_cast<uint32_t>(w);
  t.height = static_cast<uint32_t>(h);
  // The texture keeps its storage from upload to upload: given pixels overwrite every byte, and an
  // upload without pixels reads as zeros.
  t.rgba.resize(static_cast<size_t>(w) * h * 4);
  ++c->m_uploads;
  // A width or height of 0 leaves no bytes, and there is no first element to point to below.
  if (t.rgba.empty()) return;
  if (!pixels) {
    std::memset(t.rgba.data(), 0, t.rgba.size());
    return;
  }
  const auto* src = static_cast<const uint8_t*>(pixels);
  // Rows of the source are padded to the unpack alignment (4 by default); 4-byte pixels never need it,
  // so those come in as one block, RGBA as it is and BGRA with red and blue swapped.
  if (rgba) {
    std::memcpy(t.rgba.data(), src, t.rgba.size());
    return;
  }
  if (bgra) {
    // The count is in pixels, not bytes.
    SwapRedBlue(src, t.rgba.data(), t.rgba.size() / 4);
    return;
  }
  // Rounds two bytes a pixel up to a multiple of 4: a width of 3 makes 6 bytes and a stride of 8,
  // a width of 4 makes 8 and stays 8.
  const size_t stride = (static_cast<size_t>(w) * 2 + 3) / 4 * 4;
  for (GLsizei y = 0; y < h; ++y) {
    Expand565(src + y * stride, &t.rgba[static_cast<size_t>(y) * w * 4], static_cast<size_t>(w));
  }
}

void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (type != kFloat || size < 2 || size > 4 || stride < 0) return c->SetError(kInvalidValue);
  // Only the address is kept, so the caller's array must stay alive and in place until
  // DrawArrays() has read it.
  c->m_vertices = static_cast<const float*>(pointer);
  c->m_vertexSize = size;
  c->m_vertexStride = stride;
}

void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  EAGLContext* c = Ctx();
  if (!c) return;
  if (type != kFloat || size < 2 || size > 4 || stride < 0) return c->SetError(kInvalidValue);
  // Read at draw time like the vertices, with the same demand on the caller's array.
  c->m_texcoords = static_cast<const float*>(pointer);
  c->m_texcoordSize = size;
  c->m_texcoordStride = stride;
}

void DrawArrays(GLenum mode, GLint first, GLsizei count) {
  EAGLContext* c = Ctx();
  if (!c) return;
  // The one shape drawn is a strip of four vertices, taken as an upright rectangle. Vertices 0 and
  // 1 give its two x edges, 0 and 2 its two y edges; vertex 3 is not read.
  if (mode != kTriangleStrip || first != 0 || count != 4) return c->SetError(kInvalidEnum);
  if (!c->m_vertexArray || !c->m_vertices || !c->m_texcoordArray || !c->m_texcoords) {
    return c->SetError(kInvalidOperation);
  }
  auto vertex = [&](int i, int k) {
    // The stride comes in bytes and is used in floats, 0 meaning tightly packed. With a stride of
    // 16, vertex 1 starts at float 4.
    const int stride = c->m_vertexStride ? c->m_vertexStride / 4 : c->m_vertexSize;
    return c->m_vertices[i * stride + k];
  };
  auto texcoord = [&](int i, int k) {
    const int stride = c->m_texcoordStride ? c->m_texcoordStride / 4 : c->m_texcoordSize;
    return c->m_texcoords[i * stride + k];
  };
  // Object coordinates to window pixels through the projection and the viewport.
  const float* o = c->m_ortho;
  auto winX = [&](float x) {
    // With a projection from 0 to 320 and a viewport 640 wide at 0, x = 80 lands on pixel position
    // 160.
    return c->m_viewport[0] + (x - o[0]) / (o[1] - o[0]) * static_cast<float>(c->m_viewport[2]);
  };
  auto winY = [&](float y) {
    // A projection whose bottom is greater than its top turns the picture over here.
    return c->m_viewport[1] + (y - o[2]) / (o[3] - o[2]) * static_cast<float>(c->m_viewport[3]);
  };
  const float x0 = winX(vertex(0, 0)), x1 = winX(vertex(1, 0));
  const float y0 = winY(vertex(0, 1)), y2 = winY(vertex(2, 1));
  // Texture coordinates pair with the same corners: s runs from vertex 0 to 1, t from vertex 0 to
  // 2.
  const float s0 = texcoord(0, 0), s1 = texcoord(1, 0);
  const float t0 = texcoord(0, 1), t2 = texcoord(2, 1);
  const EAGLContext::Texture& tex = c->m_texture;
  // The draw is logged before the checks below, so it appears in the log even when no pixel is
  // painted.
  EAGLContext::Draw d;
  d.textureWidth = tex.width;
  d.textureHeight = tex.height;
  // The corners may come in either order; minimum and absolute difference give a rectangle of
  // positive size.
  d.rect = Rect(std::min(x0, x1), std::min(y0, y2), std::fabs(x1 - x0), std::fabs(y2 - y0));
  d.maxS = std::max(s0, s1);
  d.maxT = std::max(t0, t2);
  // Drops the older half at once, so the remaining entries are not moved on every draw once the
  // log is full.
  if (c->m_draws.size() >= EAGLContext::kDrawLogLimit) {
    c->m_draws.erase(c->m_draws.begin(), c->m_draws.begin() + EAGLContext::kDrawLogLimit / 2);
  }
  c->m_draws.push_back(d);
  EAGLContext::Renderbuffer* target = c->DrawTarget();
  // Without a target, texturing or pixels there is nothing to paint, and equal edges would divide
  // by zero below.
  if (!target || !c->m_texturing || tex.rgba.empty() || x0 == x1 || y0 == y2) return;
  // A pixel is covered when its centre lies inside: edges 0.5 and 3.5 give pixels 0, 1 and 2. A
  // centre on the low edge counts and one on the high edge does not, so rectangles that touch
  // neither overlap nor leave a gap.
  const int32_t px0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(std::min(x0, x1) - 0.5f)));
  const int32_t px1 = std::min<int32_t>(static_cast<int32_t>(target->width),
                                        static_cast<int32_t>(std::ceil(std::max(x0, x1) - 0.5f)));
  const int32_t py0 = std::max<int32_t>(0, static_cast<int32_t>(std::ceil(std::min(y0, y2) - 0.5f)));
  const int32_t py1 = std::min<int32_t>(static_cast<int32_t>(target->height),
                                        static_cast<int32_t>(std::ceil(std::max(y0, y2) - 0.5f)));
  if (px0 >= px1 || py0 >= py1) return;
  // Nearest sampling at each pixel's centre. The source column depends on the target column alone and
  // the source row on the target row alone, so both are worked out once per draw (with the same float
  // arithmetic a pixel-by-pixel walk would use) and each target row is a gather from one source row.
  std::vector<uint32_t>& columns = c->m_columns;
  // The vector belongs to the context, so its memory is used again from draw to draw.
  columns.resize(static_cast<size_t>(px1 - px0));
  bool contiguous = true;  // the columns are tx, tx + 1, ...: the row is a block copy
  for (int32_t px = px0; px < px1; ++px) {
    const float fx = (static_cast<float>(px) + 0.5f - x0) / (x1 - x0);
    const float s = s0 + (s1 - s0) * fx;
    // Four texture columns over eight pixels from 0: pixel 3 has its centre at 3.5 / 8 = 0.4375,
    // times 4 is 1.75, so column 1. The clamp keeps coordinates of 1 and more, or below 0, on the
    // edge columns.
    const int64_t tx = std::clamp<int64_t>(static_cast<int64_t>(std::floor(s * tex.width)), 0, tex.width - 1);
    const size_t i = static_cast<size_t>(px - px0);
    columns[i] = static_cast<uint32_t>(tx);
    // A repeated, skipped or backward column ends the run, and the rows are then gathered pixel by
    // pixel.
    if (i > 0 && columns[i] != columns[i - 1] + 1) contiguous = false;
  }
  const size_t span = columns.size() * 4;
  const uint8_t* previous = nullptr;  // the target row drawn last, when it came from the same source row
  int64_t previousTy = -1;
  for (int32_t py = py0; py < py1; ++py) {
    const float fy = (static_cast<float>(py) + 0.5f - y0) / (y2 - y0);
    const float t = t0 + (t2 - t0) * fy;
    // The same rule for rows. When t falls as y rises, the source rows are simply walked
    // backwards.
    const int64_t ty = std::clamp<int64_t>(static_cast<int64_t>(std::floor(t * tex.height)), 0, tex.height - 1);
    uint8_t* dst = &target->rgba[(static_cast<size_t>(py) * target->width + static_cast<size_t>(px0)) * 4];
    if (previous && ty == previousTy) {
      std::memcpy(dst, previous, span);  // a source row drawn again (scaling up): copy the row just drawn
    } else {
      const uint8_t* src = &tex.rgba[static_cast<size_t>(ty) * tex.width * 4];
      if (contiguous) {
        // columns[0] need not be 0, as the target may show only part of the texture's width.
        std::memcpy(dst, src + static_cast<size_t>(columns[0]) * 4, span);
      } else {
        for (size_t i = 0; i < columns.size(); ++i) StoreWord(dst + i * 4, LoadWord(src + size_t{columns[i]} * 4));
      }
    }
    previous = dst;
    previousTy = ty;
  }
}

void ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  EAGLContext* c = Ctx();
  if (!c) return;
  // Kept as given; Clear() limits the values to the range 0 to 1.
  c->m_clear[0] = r, c->m_clear[1] = g, c->m_clear[2] = b, c->m_clear[3] = a;
}

void Clear(GLbitfield mask) {
  EAGLContext* c = Ctx();
  // Only the colour bit matters; other bits are ignored without an error.
  if (!c || !(mask & kColorBufferBit)) return;
  EAGLContext::Renderbuffer* target = c->DrawTarget();
  if (!target) return;
  uint8_t px[4];
  // Rounds to the nearest byte: 0.5 gives 127.5 and so 128.
  for (int i = 0; i < 4; ++i) px[i] = static_cast<uint8_t>(std::lround(std::clamp(c->m_clear[i], 0.f, 1.f) * 255));
  FillPixels(target->rgba.data(), target->rgba.size(), px);
}

void ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* out) {
  EAGLContext* c = Ctx();
  if (!c || !out) return;
  if (format != kRGBA || type != kUnsignedByte) return c->SetError(kInvalidEnum);
  if (w < 0 || h < 0) return c->SetError(kInvalidValue);
  // Reads the bound framebuffer's colour renderbuffer, not the bound renderbuffer that
  // PresentRenderbuffer() uses.
  EAGLContext::Renderbuffer* src = c->DrawTarget();
  if (!src) return c->SetError(kInvalidOperation);
  const size_t align = static_cast<size_t>(c->m_packAlignment);
  // Rows are padded to the pack alignment: 3 pixels are 12 bytes, which an alignment of 8 makes
  // 16. The padding bytes in out are left as they were.
  const size_t stride = (static_cast<size_t>(w) * 4 + align - 1) / align * align;
  auto* dst = static_cast<uint8_t*>(out);
  for (GLsizei r = 0; r < h; ++r) {
    for (GLsizei col = 0; col < w; ++col) {
      // Added in 64 bits, so a large x or y cannot overflow.
      const int64_t sx = int64_t{x} + col, sy = int64_t{y} + r;
      uint8_t* d = dst + r * stride + col * 4;
      // Pixels outside the renderbuffer are given as zeros, so the requested rectangle may reach
      // past its edges.
      if (sx < 0 || sy < 0 || sx >= src->width || sy >= src->height) {
        std::memset(d, 0, 4);
      } else {
        std::memcpy(d, &src->rgba[(static_cast<size_t>(sy) * src->width + sx) * 4], 4);
      }
    }
  }
}

}  // namespace GLES
}  // namespace PL
