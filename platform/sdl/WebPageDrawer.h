// The presenter's drawing of web views: each web view's page is laid out (platform/html, litehtml) with the
// proportional DejaVu faces through SDL2_ttf and painted into the view's rectangle, scrolled by the web
// view's scroll view.
//
// Layout: a page is parsed again when the web view shows another page or the window's scale changes (text
// is measured at the pixel size it is drawn at), and laid out again when the view's width changes; each
// layout tells the web view the page's size and its links' boxes (WebView::SetPageLayout), which is how the
// scroll view learns how far it scrolls and a tap finds its link. A page wider than its view is shrunk to
// the view's width when the web view scales pages to fit.
//
// Painting: a shown page's canvas is white; text, backgrounds, borders, list markers and pictures (bundle
// files only) are drawn through SDL2 into the view's rectangle, clipped to it and to the clip the presenter
// has set. Before its first page a web view draws nothing of its own.
//
// Caches (pages, fonts, text and picture textures) are freed when they go unused for a number of frames.
// Main thread only, while the presenter's renderer exists.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/html/HtmlPage.h"
#include "platform/sdl/Canvas.h"
#include "platform/sdl/Presenter.h"
#include "platform/ui/WebView.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace PL::Sdl {

class WebPageDrawer {
 public:
  // fontDirectory: the folder of the DejaVu faces (DejaVuSans, DejaVuSerif and DejaVuSansMono, regular and
  // bold; a face that is missing is replaced by the monospaced one).
  // canvas: the presenter's, which every drawing call goes through.
  WebPageDrawer(Canvas& canvas, std::string fontDirectory);
  ~WebPageDrawer();
  WebPageDrawer(const WebPageDrawer&) = delete;
  WebPageDrawer& operator=(const WebPageDrawer&) = delete;

  // Draws view's page into r (output pixels). scaleX/scaleY: output pixels per point for this view now
  // (transforms and transitions included); layoutScale: the window's uniform scale, which text is measured
  // at; alpha: the view's drawn opacity; frame: the presenter's frame number.
  void Draw(WebView& view, const PixelRect& r, double scaleX, double scaleY, double layoutScale, double alpha, uint64_t frame);
  // Frees what went unused for long (everything when all).
  void EndFrame(uint64_t frame, bool all = false);

  // The laid-out page of a web view (null before it was drawn with a page), and the factor its page units
  // are shown at in the view's points (below 1 when a wide page is shrunk to fit).
  Html::HtmlPage* PageOf(const WebView& view);
  double ZoomOf(const WebView& view) const;

  // The SDL2_ttf fonts of the pages, measured at the layout scale.
  class Fonts;

 private:
  struct Entry;
  class SdlPainter;
  SDL_Texture* TextTexture(const Html::FontSpec& font, int pixelSize, const std::string& text, int& w, int& h);
  SDL_Texture* ImageTexture(const Html::PageImage& image);

  Canvas& m_canvas;
  SDL_Renderer* m_renderer;  // the canvas's, for making textures
  std::unique_ptr<Fonts> m_fonts;
  std::map<const WebView*, std::unique_ptr<Entry>> m_pages;
  struct Cached {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint64_t used = 0;
  };
  std::map<std::string, Cached> m_text;
  std::map<std::string, Cached> m_images;
  uint64_t m_frame = 0;
};

}  // namespace PL::Sdl
