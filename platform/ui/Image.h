// Pictures by name, picture views and the activity indicator.
//
// Image::Named(name) looks the picture up in the main bundle and records its name: a name without an
// extension gets ".png"; on a screen of scale 2 the file "base@2x.ext" is preferred when the bundle has it
// (its size then counts in points, half its pixels). When the bundle has no such bitmap, the drawing
// "images/base.svg" of the bundle stands for it (the application's own artwork, drawn at any scale): its
// size in points is the root element's width and height. A name hook, when set, rewrites each name before
// the look-up (the application's tall-screen variants); the image keeps the rewritten name. The size of a
// bitmap comes from its header (PNG); a file of another kind has size 0 x 0. Pixels are not decoded: an
// image holds RGBA pixels only when made from them.
//
// A name the bundle does not have (or an unsafe one) gives null, and that is an error of the bundle: the
// name is written to standard error once and kept in the list MissingNames(), which tests read. Find()
// is the look-up without that report, for names made from outside data that have a picture to fall back
// on (a remote key's icon).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace PL {

// Width and height from the header of PNG bytes (signature and IHDR chunk). False for anything else.
bool ReadPngSize(const uint8_t* bytes, size_t n, uint32_t* width, uint32_t* height);
// Width and height of an SVG drawing from the start of its text: the root <svg> element's "width" and
// "height" attributes (plain numbers or "px"), else its "viewBox" size. False when there is no root element
// in the bytes, or no positive finite size of at most 100000. With `caps`, also the root's "data-caps": the
// width in points of the fixed border of a picture that stretches to fill a frame (0 when absent or not a
// number from 0 to half the smaller side).
bool ReadSvgSize(const char* text, size_t n, double* width, double* height, double* caps = nullptr);

class Image : public Object {
 public:
  using NameHook = std::function<std::string(const std::string& name)>;

  static Ref<Image> Named(const std::string& name);
  // Named() without reporting a missing name.
  static Ref<Image> Find(const std::string& name);
  static void SetNameHook(NameHook hook);
  // Names that Named() did not find since the start or the last ClearMissingNames(), in the order first
  // asked, each once (after the name hook).
  static std::vector<std::string> MissingNames();
  static void ClearMissingNames();
  // An image of a size in points, with optional RGBA pixels (width x height x scale^2 x 4 bytes, or none).
  static Ref<Image> Create(Size size, double scale = 1, std::vector<uint8_t> rgba = {}, std::string name = {});

  const std::string& Name() const { return m_name; }
  const std::string& FilePath() const { return m_path; }
  // Whether the picture is a drawing (SVG) rather than a bitmap.
  bool IsVector() const;
  // A drawing's fixed border when it stretches (points; 0: it scales as a whole).
  double CapInset() const { return m_caps; }
  Size GetSize() const { return m_size; }
  double Scale() const { return m_scale; }
  const std::vector<uint8_t>& Pixels() const { return m_rgba; }
  // The image drawn at another size (pixels, when present, resampled to the nearest one); same name.
  Ref<Image> ScaledTo(Size size) const;

 private:
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  Image(std::string name, std::string path, Size size, double scale, std::vector<uint8_t> rgba)
      : m_name(std::move(name)), m_path(std::move(path)), m_size(size), m_scale(scale), m_rgba(std::move(rgba)) {}
  std::string m_name;
  std::string m_path;
  Size m_size;
  double m_scale;
  std::vector<uint8_t> m_rgba;
  double m_caps = 0;
};

// How an image view places its picture in its bounds.
enum class ContentMode {
  ScaleToFill,      // stretched to the bounds (the picture's proportions are lost)
  ScaleAspectFit,   // as large as fits whole, proportions kept, centred (bands on two sides)
  ScaleAspectFill,  // as small as covers the bounds, proportions kept, centred (overflow on two sides)
  Center,           // at its own size in points, centred
};

// The rectangle a picture of `picture` points is drawn in within `bounds` by the mode. A picture without a
// size (0 or not finite on either side) has no proportions to keep: it fills the bounds, whatever the
// mode; so does any picture in empty bounds.
Rect ContentModeRect(ContentMode mode, Size picture, Rect bounds);

class ImageView : public View {
 public:
  explicit ImageView(Rect frame = {});
  // A view of the image's size at the origin.
  explicit ImageView(const Ref<Image>& image);
  std::string ClassName() const override { return "ImageView"; }

  Image* GetImage() const { return m_image.Get(); }
  void SetImage(const Ref<Image>& image);
  Image* HighlightedImage() const { return m_highlightedImage.Get(); }
  void SetHighlightedImage(const Ref<Image>& image) { m_highlightedImage = image; }
  bool IsHighlighted() const { return m_highlighted; }
  void SetHighlighted(bool h) { m_highlighted = h; }
  // The name of the picture shown now (the highlighted one while highlighted), or empty.
  std::string ImageName() const;
  // Scale-to-fill unless set.
  ContentMode GetContentMode() const { return m_contentMode; }
  void SetContentMode(ContentMode mode);
  // Where the picture shown now is drawn, in the view's bounds coordinates (ContentModeRect of its size);
  // empty without a picture. Drawing and anything that measures the drawn picture use this rectangle.
  Rect ImageRect() const;

 private:
  Ref<Image> m_image;
  Ref<Image> m_highlightedImage;
  bool m_highlighted = false;
  ContentMode m_contentMode = ContentMode::ScaleToFill;
};

class ActivityIndicatorView : public View {
 public:
  enum class Style { WhiteLarge, White, Gray };
  explicit ActivityIndicatorView(Style style = Style::White);
  std::string ClassName() const override { return "ActivityIndicatorView"; }

  Style GetStyle() const { return m_style; }
  void StartAnimating();
  void StopAnimating();
  bool IsAnimating() const { return m_animating; }
  // Whether the indicator hides while stopped (true by default).
  bool HidesWhenStopped() const { return m_hidesWhenStopped; }
  void SetHidesWhenStopped(bool h);

 private:
  Style m_style;
  bool m_animating = false;
  bool m_hidesWhenStopped = true;
};

}  // namespace PL
