// The presenter's drawing calls on the SDL renderer, made in one of two passes. A trace pass makes no call
// on the renderer: it folds each call and its arguments (texture, rectangles, colour, alpha, clip) into a
// digest of the frame. A drawing pass makes the calls. The presenter traces each frame first and draws it
// only when its digest differs from that of the frame last drawn, so a window at rest costs the walk of its
// tree, not a full software redraw at every tick, and the output keeps showing the frame last drawn.
//
// Textures: what a texture holds is not in its handle, so every texture made or refilled is counted
// (TextureFilled); the count goes into the digest. Textures are made and filled during the trace pass (the
// caches are filled there), so a new picture, text or video frame makes its frame differ.
//
// The renderer's state that the calls set (the clip, the draw colour, a texture's colour and alpha) is set
// before each use by the same calls in both passes, and a trace pass changes none of it; the clip is also
// kept here, so that a caller can read it in either pass. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include <SDL.h>

namespace PL::Sdl {

class Canvas {
 public:
  explicit Canvas(SDL_Renderer* renderer) : m_renderer(renderer) {}

  SDL_Renderer* Renderer() const { return m_renderer; }

  // Starts a pass: tracing (no call reaches the renderer) or drawing. The clip is none at the start.
  void Begin(bool trace);
  bool Tracing() const { return m_tracing; }
  // The digest of the calls made since Begin, with the textures filled so far.
  uint64_t Digest() const;

  // A texture was made or its pixels replaced.
  void TextureFilled() { ++m_fills; }

  void Clear(Uint8 r, Uint8 g, Uint8 b, Uint8 a);
  void Copy(SDL_Texture* texture, const SDL_Rect* source, const SDL_Rect& target);
  // Copy turned by degrees (clockwise) about the target's centre.
  void CopyTurned(SDL_Texture* texture, const SDL_Rect& target, double degrees);
  void Fill(const SDL_Rect& rect, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
  void Stroke(const SDL_Rect& rect, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
  void ColourMod(SDL_Texture* texture, Uint8 r, Uint8 g, Uint8 b);
  void AlphaMod(SDL_Texture* texture, Uint8 a);
  // The clip (none when null), and the clip set now.
  void Clip(const SDL_Rect* rect);
  const std::optional<SDL_Rect>& CurrentClip() const { return m_clip; }

 private:
  void Mix(uint64_t v);
  void MixRect(const SDL_Rect& r);

  SDL_Renderer* m_renderer;
  bool m_tracing = false;
  uint64_t m_digest = 0;
  uint64_t m_fills = 0;
  std::optional<SDL_Rect> m_clip;
};

}  // namespace PL::Sdl
