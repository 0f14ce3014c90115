/*
 * Forwards drawing calls to an SDL renderer while mixing each call's kind and arguments into a
 * running digest. Begin resets the digest and picks the mode: when tracing, calls feed the digest
 * but nothing reaches SDL. Both modes mix the same words, so equal call sequences give equal
 * digests as long as m_fills agrees too. Textures count by address, so changed pixels inside the
 * same texture do not show in the digest.
 */
#include "platform/sdl/Canvas.h"

#include <bit>

namespace PL::Sdl {

namespace {

// The calls' tags in the digest.
enum class Call : uint64_t { Clear = 1, Copy, CopyTurned, Fill, Stroke, ColourMod, AlphaMod, Clip, NoClip };

// Takes the exact bit pattern, so 0.0 and -0.0 count as different angles.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }
uint64_t Handle(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
// Red lands in the highest of the four bytes: (1, 2, 3, 4) packs to 0x01020304.
uint64_t Rgba(Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  return static_cast<uint64_t>(r) << 24 | static_cast<uint64_t>(g) << 16 | static_cast<uint64_t>(b) << 8 | a;
}

}  // namespace

void Canvas::Begin(bool trace) {
  m_tracing = trace;
  m_digest = 0xcbf29ce484222325ull;
  m_clip.reset();
  // SDL keeps a clip rectangle until it is changed, so one left from the previous frame would cut
  // into this one.
  if (!trace) SDL_RenderSetClipRect(m_renderer, nullptr);
}

// Mixes m_fills into a copy, so asking for the digest leaves the running value alone and more
// calls can follow.
uint64_t Canvas::Digest() const {
  Canvas copy = *this;
  copy.Mix(m_fills);
  return copy.m_digest;
}

// A 64-bit multiply-and-rotate mix of each word: order matters, and two frames that differ in any word
// differ in the digest but for a chance of about one in 2^64.
void Canvas::Mix(uint64_t v) {
  m_digest ^= v + 0x9e3779b97f4a7c15ull + (m_digest << 6) + (m_digest >> 2);
  m_digest *= 0xff51afd7ed558ccdull;
  m_digest ^= m_digest >> 33;
}

void Canvas::MixRect(const SDL_Rect& r) {
  // The step through uint32_t stops a negative x or y from spreading sign bits over the other
  // half: (-1, 2) gives 0xffffffff00000002.
  Mix(static_cast<uint64_t>(static_cast<uint32_t>(r.x)) << 32 | static_cast<uint32_t>(r.y));
  Mix(static_cast<uint64_t>(static_cast<uint32_t>(r.w)) << 32 | static_cast<uint32_t>(r.h));
}

void Canvas::Clear(Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  Mix(static_cast<uint64_t>(Call::Clear));
  Mix(Rgba(r, g, b, a));
  if (m_tracing) return;
  // The draw colour is renderer state shared by clearing, filling and stroking, so each of them
  // sets it anew.
  SDL_SetRenderDrawColor(m_renderer, r, g, b, a);
  SDL_RenderClear(m_renderer);
}

void Canvas::Copy(SDL_Texture* texture, const SDL_Rect* source, const SDL_Rect& target) {
  Mix(static_cast<uint64_t>(Call::Copy));
  Mix(Handle(texture));
  if (source) MixRect(*source);
  // Records whether a source was given, marking a whole-texture copy apart from a partial one.
  Mix(source ? 1 : 0);
  MixRect(target);
  if (!m_tracing) SDL_RenderCopy(m_renderer, texture, source, &target);
}

void Canvas::CopyTurned(SDL_Texture* texture, const SDL_Rect& target, double degrees) {
  Mix(static_cast<uint64_t>(Call::CopyTurned));
  Mix(Handle(texture));
  MixRect(target);
  Mix(Bits(degrees));
  if (!m_tracing) SDL_RenderCopyEx(m_renderer, texture, nullptr, &target, degrees, nullptr, SDL_FLIP_NONE);
}

void Canvas::Fill(const SDL_Rect& rect, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  Mix(static_cast<uint64_t>(Call::Fill));
  MixRect(rect);
  Mix(Rgba(r, g, b, a));
  if (m_tracing) return;
  SDL_SetRenderDrawColor(m_renderer, r, g, b, a);
  SDL_RenderFillRect(m_renderer, &rect);
}

void Canvas::Stroke(const SDL_Rect& rect, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  Mix(static_cast<uint64_t>(Call::Stroke));
  MixRect(rect);
  Mix(Rgba(r, g, b, a));
  if (m_tracing) return;
  SDL_SetRenderDrawColor(m_renderer, r, g, b, a);
  SDL_RenderDrawRect(m_renderer, &rect);
}

void Canvas::ColourMod(SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b) {
  Mix(static_cast<uint64_t>(Call::ColourMod));
  Mix(Handle(texture));
  Mix(Rgba(r, g, b, 0));
  if (!m_tracing) SDL_SetTextureColorMod(texture, r, g, b);
}

void Canvas::AlphaMod(SDL_Texture* texture, Uint8 a) {
  Mix(static_cast<uint64_t>(Call::AlphaMod));
  Mix(Handle(texture));
  Mix(a);
  if (!m_tracing) SDL_SetTextureAlphaMod(texture, a);
}

// m_clip follows the calls in both modes, so it is right even when tracing leaves the renderer's
// own clip untouched.
void Canvas::Clip(const SDL_Rect* rect) {
  if (rect) {
    Mix(static_cast<uint64_t>(Call::Clip));
    MixRect(*rect);
    m_clip = *rect;
  } else {
    Mix(static_cast<uint64_t>(Call::NoClip));
    m_clip.reset();
  }
  if (!m_tracing) SDL_RenderSetClipRect(m_renderer, rect);
}

}  // namespace PL::Sdl
