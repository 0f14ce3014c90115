#include "platform/sdl/WindowProbe.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextField.h"

namespace PL::Sdl {

namespace {

// Less than this much overlap (points, on each axis) is a shared edge, not an overlap.
constexpr double kOverlapSlack = 1;
// A shown part may reach this far past the window's edge (rounding of laid-out numbers).
constexpr double kEdgeSlack = 0.5;
// How much of what lies under it a dark view must take away to count as a cover (see CheckTexts).
constexpr double kCoverDimming = 0.75;

Rect Intersection(const Rect& a, const Rect& b) {
  const double x0 = std::max(a.MinX(), b.MinX()), y0 = std::max(a.MinY(), b.MinY());
  const double x1 = std::min(a.MaxX(), b.MaxX()), y1 = std::min(a.MaxY(), b.MaxY());
  if (!(x1 > x0) || !(y1 > y0)) return Rect(x0, y0, 0, 0);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Holds(const Rect& outer, const Rect& inner, double slack) {
  return inner.MinX() >= outer.MinX() - slack && inner.MinY() >= outer.MinY() - slack && inner.MaxX() <= outer.MaxX() + slack &&
         inner.MaxY() <= outer.MaxY() + slack;
}

std::string Describe(const Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%g, %g, %g x %g)", r.X(), r.Y(), r.Width(), r.Height());
  return buf;
}

// The text a view shows, when it shows one of its own.
std::string TextOf(const View& v) {
  if (auto* label = dynamic_cast<const Label*>(&v)) return label->Text();
  if (auto* field = dynamic_cast<const TextField*>(&v)) return field->Text().empty() ? field->Placeholder() : field->Text();
  return std::string();
}

std::string Name(const View& v) {
  std::string out = v.ClassName();
  const std::string text = TextOf(v);
  if (!text.empty()) out += " \"" + text.substr(0, 40) + "\"";
  if (v.Tag() != 0) out += " tag " + std::to_string(v.Tag());
  return out;
}

// A label that a button or a table cell has whether or not it shows anything (a picture button's title,
// a custom cell's own text label): not one a layout put there.
bool IsBuiltInLabel(const Label& label) {
  const View* parent = label.Superview();
  if (dynamic_cast<const Button*>(parent)) return true;
  for (const View* v = parent; v; v = v->Superview())
    if (auto* cell = dynamic_cast<const TableViewCell*>(v)) return cell->TextLabel() == &label || cell->DetailTextLabel() == &label;
  return false;
}

// The string table of the bundle as it is now: its keys and their texts.
std::map<std::string, std::string> StringTable() {
  std::ifstream in(Bundle::Main().Path(Bundle::kStringTableName, "strings"), std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> table;
  ReadStringTable(content, &table);
  return table;
}

// The view a touch at p (window points) reaches: the window's hit test, and through a scroll view that
// takes the touch, the content under the point that a tap is handed to.
View* Reached(Window& window, Point p) {
  View* hit = window.HitTest(p);
  for (int depth = 0; hit && depth < 16; ++depth) {
    auto* scroll = dynamic_cast<ScrollView*>(hit);
    if (!scroll || !scroll->IsScrollEnabled()) break;
    View* inner = scroll->View::HitTest(scroll->ConvertFromWindow(p));
    if (!inner || inner == hit) break;
    hit = inner;
  }
  return hit;
}

// A colour byte in linear light (the sRGB transfer function undone).
double Linear(uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The output pixels a rectangle of window points covers (every pixel it touches).
PixelRect PixelsOf(const Presenter& presenter, const Rect& r) {
  const Point a = presenter.PixelAt({r.MinX(), r.MinY()}), b = presenter.PixelAt({r.MaxX(), r.MaxY()});
  const int x0 = static_cast<int>(std::floor(a.x)), y0 = static_cast<int>(std::floor(a.y));
  return {x0, y0, std::max(0, static_cast<int>(std::ceil(b.x)) - x0), std::max(0, static_cast<int>(std::ceil(b.y)) - y0)};
}

// The window points of a rectangle of output pixels.
Rect PointsOf(const Presenter& presenter, const PixelRect& r) {
  const Point a = presenter.PointAt(r.x, r.y), b = presenter.PointAt(r.x + r.w, r.y + r.h);
  return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
}

// Whether a control (or one of its ancestors) is disabled: text on an inactive control needs no contrast.
bool InDisabledControl(const View& v) {
  for (const View* a = &v; a; a = a->Superview())
    if (auto* c = dynamic_cast<const Control*>(a); c && !c->IsEnabled()) return true;
  return false;
}

}  // namespace

double RelativeLuminance(uint8_t r, uint8_t g, uint8_t b) { return 0.2126 * Linear(r) + 0.7152 * Linear(g) + 0.0722 * Linear(b); }

double ContrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

TextContrast MeasureTextContrast(const Presenter::TextLayers& layers, const std::vector<const Presenter::DrawnText*>& lines,
                                 const PixelRect& within) {
  TextContrast out;
  const int width = layers.width, height = layers.height;
  const size_t bytes = static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height)) * 4;
  for (const std::vector<uint8_t>* v : {&layers.withoutText, &layers.textBlack, &layers.textWhite, &layers.withText})
    if (v->size() < bytes) return out;
  // The pixels a line may show on: its box, cut by its clip, `within` and the output.
  auto area = [&](const Presenter::DrawnText& t, PixelRect& r) {
    PixelRect cut;
    r = t.box;
    if (t.clip) {
      if (!r.Intersect(*t.clip, cut)) return false;
      r = cut;
    }
    return r.Intersect(within, cut) && cut.Intersect({0, 0, width, height}, r);
  };
  // How much of the text shows at a pixel, 0..255 (the most a channel differs between white and black text).
  auto shows = [&](size_t i) {
    int most = 0;
    for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int{layers.textWhite[i + c]} - int{layers.textBlack[i + c]}));
    return most;
  };
  auto index = [&](int x, int y) { return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4; };
  int most = 0;
  for (const Presenter::DrawnText* t : lines) {
    PixelRect r;
    if (!t || !area(*t, r)) continue;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) most = std::max(most, shows(index(x, y)));
  }
  // Below this nothing of it shows (the rounding of the blend of a fully covered text).
  if (most <= 2) return out;
  std::vector<double> ratios;
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (const Presenter::DrawnText* t : lines) {
    PixelRect r;
    if (!t || !area(*t, r)) continue;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const size_t i = index(x, y);
        const int s = shows(i);
        if (s * 4 >= most) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        if (s + 2 < most) continue;  // an edge of a glyph, or hidden in part: a blend with what is around it
        ratios.push_back(ContrastRatio(RelativeLuminance(layers.withText[i], layers.withText[i + 1], layers.withText[i + 2]),
                                       RelativeLuminance(layers.withoutText[i], layers.withoutText[i + 1], layers.withoutText[i + 2])));
      }
  }
  if (ratios.empty()) return out;
  out.ink = ratios.size();
  const size_t at = static_cast<size_t>(std::floor((1 - kContrastShare) * static_cast<double>(ratios.size())));
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<ptrdiff_t>(at), ratios.end());
  out.ratio = ratios[at];
  out.inkBox = {x0, y0, x1 - x0, y1 - y0};
  return out;
}

struct WindowProbe::Shown {
  View* view = nullptr;
  Rect frame;   // window points
  Rect shown;   // the frame cut by the ancestors that clip (not by the window)
  bool interactive = false;  // it and every ancestor take touches
};

WindowProbe::WindowProbe(Presenter& presenter, std::function<Window*()> window, std::vector<std::string> alertClasses)
    : m_presenter(presenter), m_window(std::move(window)), m_alertClasses(std::move(alertClasses)) {}

void WindowProbe::ClearMissingPictures() { Image::ClearMissingNames(); }

std::vector<WindowProbe::Shown> WindowProbe::Walk() const {
  std::vector<Shown> out;
  Window* window = m_window();
  if (!window) return out;
  const double inf = 1e9;
  std::function<void(View&, Point, Rect, double, bool)> walk = [&](View& v, Point origin, Rect clip,
                                                                                 double alpha, bool interactive) {
    alpha *= v.Alpha();
    if (v.IsHidden() || alpha < 0.01) return;
    const Rect f = v.Frame();
    const Rect frame(origin.x + f.X(), origin.y + f.Y(), f.Width(), f.Height());
    Shown s;
    s.view = &v;
    s.frame = frame;
    s.shown = Intersection(frame, clip);
    s.interactive = interactive && v.IsUserInteractionEnabled() && !v.IsAnimating();
    out.push_back(s);
    const Rect inner = v.ClipsToBounds() ? Intersection(clip, frame) : clip;
    if (v.ClipsToBounds() && inner.IsEmpty()) return;
    const Point content{frame.X() - v.Bounds().origin.x, frame.Y() - v.Bounds().origin.y};
    for (const Ref<View>& sub : v.Subviews())
      if (sub) walk(*sub, content, inner, alpha, s.interactive);
  };
  // The window is drawn at its own origin.
  walk(*window, {-window->Frame().X(), -window->Frame().Y()}, Rect(-inf, -inf, 2 * inf, 2 * inf), 1, true);
  return out;
}

bool WindowProbe::IsShown(const View& view) const { return !ShownRect(view).IsEmpty(); }

Rect WindowProbe::ShownRect(const View& view) const {
  Window* window = m_window();
  if (!window) return {};
  for (const Shown& s : Walk())
    if (s.view == &view) return Intersection(s.shown, window->Bounds());
  return {};
}

View* WindowProbe::FindText(const std::string& text) const {
  Window* window = m_window();
  if (!window || text.empty()) return nullptr;
  // Of several views showing the text, one on (or of) something a click there presses comes first: the
  // caption of a button rather than a title with the same words.
  View* found = nullptr;
  View* pressable = nullptr;
  for (const Shown& s : Walk()) {
    const Rect r = Intersection(s.shown, window->Bounds());
    if (r.IsEmpty() || TextOf(*s.view) != text) continue;
    found = s.view;
    for (const View* h = Reached(*window, {r.MidX(), r.MidY()}); h; h = h->Superview())
      if (dynamic_cast<const Control*>(h) || dynamic_cast<const TableViewCell*>(h)) {
        pressable = s.view;
        break;
      }
  }
  return pressable ? pressable : found;
}

View* WindowProbe::FindKey(const std::string& key) const { return FindText(Bundle::Main().LocalizedString(key)); }

View* WindowProbe::FindTag(int32_t tag) const {
  View* found = nullptr;
  Window* window = m_window();
  for (const Shown& s : Walk())
    if (window && s.view->Tag() == tag && !Intersection(s.shown, window->Bounds()).IsEmpty()) found = s.view;
  return found;
}

std::vector<View*> WindowProbe::FindClass(const std::string& className) const {
  std::vector<View*> out;
  Window* window = m_window();
  for (const Shown& s : Walk())
    if (window && s.view->ClassName() == className && !Intersection(s.shown, window->Bounds()).IsEmpty()) out.push_back(s.view);
  return out;
}

bool WindowProbe::IsAlert(const View& view) const {
  bool alert = AlertQueue::Contains(view);
  for (const std::string& c : m_alertClasses) alert |= view.ClassName() == c;
  return alert;
}

std::vector<View*> WindowProbe::ShownAlerts() const {
  std::vector<View*> out;
  Window* window = m_window();
  for (const Shown& s : Walk())
    if (window && IsAlert(*s.view) && !Intersection(s.shown, window->Bounds()).IsEmpty()) out.push_back(s.view);
  return out;
}

std::vector<std::string> WindowProbe::TextsOf(const View& view) const {
  std::vector<std::string> out;
  for (const Shown& s : Walk())
    if (s.view == &view || s.view->IsDescendantOf(&view))
      if (std::string text = TextOf(*s.view); !text.empty()) out.push_back(std::move(text));
  return out;
}

std::vector<std::string> WindowProbe::TextsOf(const AlertView& alert) {
  std::vector<std::string> out = {alert.Title(), alert.Message()};
  for (const std::string& b : alert.ButtonTitles()) out.push_back(b);
  return out;
}

std::string WindowProbe::NameOf(const View& view) { return Name(view); }

OutputPixel WindowProbe::PixelAt(Point p) const {
  const Point px = m_presenter.PixelAt(p);
  return {static_cast<int>(std::floor(px.x)), static_cast<int>(std::floor(px.y))};
}

OutputPixel WindowProbe::CentreOf(const View& view) const {
  const Rect r = ShownRect(view);
  return PixelAt({r.MidX(), r.MidY()});
}

// ---- Input

bool WindowProbe::Push(SDL_Event& e) {
  e.common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&e) >= 0;
}

bool WindowProbe::PushButton(OutputPixel p, int clicks, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(m_presenter.NativeWindow());
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = static_cast<Uint8>(std::clamp(clicks, 1, 255));
  e.button.x = p.x;
  e.button.y = p.y;
  return Push(e);
}

bool WindowProbe::PushPress(OutputPixel p, int clicks) { return PushButton(p, clicks, true); }

bool WindowProbe::PushMove(OutputPixel p) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(m_presenter.NativeWindow());
  e.motion.state = SDL_BUTTON_LMASK;
  e.motion.x = p.x;
  e.motion.y = p.y;
  return Push(e);
}

bool WindowProbe::PushRelease(OutputPixel p, int clicks) { return PushButton(p, clicks, false); }

bool WindowProbe::PushWheel(OutputPixel p, float right, float away) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = SDL_GetWindowID(m_presenter.NativeWindow());
  e.wheel.x = static_cast<Sint32>(right);
  e.wheel.y = static_cast<Sint32>(away);
  e.wheel.preciseX = right;
  e.wheel.preciseY = away;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  e.wheel.mouseX = p.x;
  e.wheel.mouseY = p.y;
  return Push(e);
}

bool WindowProbe::PushKey(SDL_Keycode key) {
  bool ok = true;
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(m_presenter.NativeWindow());
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ok &= Push(e);
  }
  return ok;
}

bool WindowProbe::PushClose() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(m_presenter.NativeWindow());
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  return Push(e);
}

bool WindowProbe::PushText(const std::string& text) {
  bool ok = true;
  const size_t n = CharacterCount(text);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = ByteOffsetOfCharacter(text, i), end = ByteOffsetOfCharacter(text, i + 1);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(m_presenter.NativeWindow());
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.substr(at, end - at).c_str());
    ok &= Push(e);
  }
  return ok;
}

// ---- Looking

std::vector<std::string> WindowProbe::CheckScreen(bool measureTexts) const {
  std::vector<std::string> problems;
  Window* window = m_window();
  if (!window) return {"no window"};
  const Rect bounds = window->Bounds();
  const std::vector<Shown> seen = Walk();
  const std::map<std::string, std::string> table = StringTable();
  const std::vector<std::string> missingKeys = Bundle::Main().MissingStringKeys();

  std::vector<const Shown*> touchable;
  std::vector<std::pair<const View*, const View*>> overlapping;  // pairs of controls reported as overlapping
  std::vector<const View*> outside;  // reported as reaching outside (what lies in them is not again)
  int alerts = m_presenter.TopAlert() ? 1 : 0;
  for (const Shown& s : seen) {
    View& v = *s.view;
    if (s.shown.IsEmpty()) continue;
    auto* control = dynamic_cast<Control*>(&v);
    auto* label = dynamic_cast<Label*>(&v);
    const std::string text = TextOf(v);
    // Inside the window.
    if ((control || (label && !text.empty())) && !Holds(bounds, s.shown, kEdgeSlack)) {
      bool inReported = false;
      for (const View* o : outside) inReported |= v.IsDescendantOf(o);
      if (!inReported) problems.push_back(Name(v) + " at " + Describe(s.shown) + " reaches outside the window " + Describe(bounds));
      outside.push_back(&v);
    }
    const Rect visible = Intersection(s.shown, bounds);
    if (visible.IsEmpty()) continue;
    // Texts that are keys, and labels without text.
    if (!text.empty()) {
      auto it = table.find(text);
      if (it != table.end() && it->second != text) problems.push_back(Name(v) + " shows a string-table key");
      if (std::find(missingKeys.begin(), missingKeys.end(), text) != missingKeys.end())
        problems.push_back(Name(v) + " shows a string-table key the table lacks");
    } else if (label && !IsBuiltInLabel(*label)) {
      problems.push_back("a label without text at " + Describe(visible) + " in " + (v.Superview() ? Name(*v.Superview()) : "nothing"));
    }
    // Alerts.
    alerts += IsAlert(v);
    // Controls that take touches somewhere on them.
    if (control && control->IsEnabled() && s.interactive) {
      bool reached = false;
      for (double fy : {1.0 / 6, 0.5, 5.0 / 6})
        for (double fx : {1.0 / 6, 0.5, 5.0 / 6}) {
          const View* hit = Reached(*window, {visible.X() + visible.Width() * fx, visible.Y() + visible.Height() * fy});
          reached |= hit && hit->IsDescendantOf(&v);
        }
      if (reached) touchable.push_back(&s);
    }
  }
  for (size_t i = 0; i < touchable.size(); ++i)
    for (size_t j = i + 1; j < touchable.size(); ++j) {
      const Shown& a = *touchable[i];
      const Shown& b = *touchable[j];
      const Rect both = Intersection(Intersection(a.shown, b.shown), bounds);
      if (both.Width() <= kOverlapSlack || both.Height() <= kOverlapSlack) continue;
      if (a.view->IsDescendantOf(b.view) || b.view->IsDescendantOf(a.view)) continue;
      if (Holds(a.shown, b.shown, kEdgeSlack) || Holds(b.shown, a.shown, kEdgeSlack)) continue;
      problems.push_back(Name(*a.view) + " at " + Describe(a.shown) + " and " + Name(*b.view) + " at " + Describe(b.shown) +
                         " overlap");
      overlapping.emplace_back(a.view, b.view);
    }
  for (const std::string& name : Image::MissingNames()) problems.push_back("the picture \"" + name + "\" is not in the bundle");
  if (alerts > 1) problems.push_back(std::to_string(alerts) + " alerts on screen at once");
  if (measureTexts) CheckTexts(seen, overlapping, problems);
  return problems;
}

void WindowProbe::CheckTexts(const std::vector<Shown>& seen, const std::vector<std::pair<const View*, const View*>>& overlapping,
                             std::vector<std::string>& problems) const {
  Window* window = m_window();
  Presenter::TextLayers layers;
  if (!m_presenter.DrawTextLayers(window, layers)) {
    problems.push_back(std::string("the window's pixels cannot be read for the contrast of its texts: ") + SDL_GetError());
    return;
  }
  std::map<const View*, std::vector<const Presenter::DrawnText*>> linesOf;
  for (const Presenter::DrawnText& t : layers.texts)
    if (t.owner) linesOf[t.owner].push_back(&t);
  const Rect bounds = window->Bounds();
  const PixelRect screen = PixelsOf(m_presenter, bounds);
  // An alert on screen is drawn over a dimmed screen: what lies under the dimming is not there to be read
  // while it is up (the platform alert the presenter draws lies over the whole tree).
  if (m_presenter.TopAlert()) return;
  const View* alert = dynamic_cast<const View*>(AlertQueue::Front());
  size_t alertAt = SIZE_MAX;
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i].view == alert) alertAt = i;
  std::vector<const Shown*> controls;
  for (const Shown& s : seen)
    if (dynamic_cast<Control*>(s.view) && !Intersection(s.shown, bounds).IsEmpty()) controls.push_back(&s);
  // Dark covers: views whose dark background, at the alpha they are drawn with, takes away at least
  // kCoverDimming of what lies under them (a screen covered while it takes no input, its message on the
  // cover). Like an alert's backdrop, what lies wholly under one is not there to be read.
  std::vector<const Shown*> covers;
  for (const Shown& s : seen) {
    const Color bg = s.view->BackgroundColor();
    double alpha = bg.alpha;
    for (const View* a = s.view; a; a = a->Superview()) alpha *= a->Alpha();
    if (s.view != window && alpha >= kCoverDimming && 0.2126 * bg.red + 0.7152 * bg.green + 0.0722 * bg.blue < 0.2 &&
        !Intersection(s.shown, bounds).IsEmpty())
      covers.push_back(&s);
  }

  for (size_t i = 0; i < seen.size(); ++i) {
    const Shown& s = seen[i];
    View& v = *s.view;
    auto* label = dynamic_cast<Label*>(&v);
    auto* field = dynamic_cast<TextField*>(&v);
    if ((!label && !field) || TextOf(v).empty() || Intersection(s.shown, bounds).IsEmpty()) continue;
    if (alertAt != SIZE_MAX && i < alertAt && !v.IsDescendantOf(alert)) continue;
    if ((label && !label->IsEnabled()) || InDisabledControl(v)) continue;
    auto lines = linesOf.find(&v);
    if (lines == linesOf.end()) continue;
    const TextContrast c = MeasureTextContrast(layers, lines->second, screen);
    if (c.ink == 0) continue;  // none of it is drawn where it can be seen
    const Rect ink = Intersection(PointsOf(m_presenter, c.inkBox), bounds);
    // Text on the face of an inactive control (disabled, or taking no touches) drawn under it is not there
    // to be acted on, and needs no contrast (as WCAG exempts inactive components).
    bool onInactive = false;
    for (const Shown* cs : controls) {
      auto* control = dynamic_cast<const Control*>(cs->view);
      onInactive |= cs < &s && (!control->IsEnabled() || !control->IsUserInteractionEnabled()) &&
                    Holds(Intersection(cs->shown, bounds), ink, kEdgeSlack);
    }
    bool covered = false;
    for (const Shown* cs : covers)
      covered |= cs > &s && !v.IsDescendantOf(cs->view) && Holds(Intersection(cs->shown, bounds), ink, kEdgeSlack);
    if (c.ratio < kMinimumTextContrast && !onInactive && !covered) {
      char ratio[32];
      std::snprintf(ratio, sizeof ratio, "%.2f:1", c.ratio);
      problems.push_back(Name(v) + " at " + Describe(ink) + ": its text contrasts " + ratio +
                         " with what is drawn behind it (at least 4.5:1)");
    }
    if (!label) continue;
    // The text over a control it is not inside: a control shown there, reached by a touch where the text
    // lies (or elsewhere, when the touch there reaches the label itself).
    for (const Shown* cs : controls) {
      View& control = *cs->view;
      if (&control == &v || v.IsDescendantOf(&control) || control.IsDescendantOf(&v)) continue;
      // The text of a control reported as overlapping this one is part of that fault.
      bool reported = false;
      for (const auto& [a, b] : overlapping)
        reported |= (v.IsDescendantOf(a) && b == &control) || (v.IsDescendantOf(b) && a == &control);
      if (reported) continue;
      const Rect area = Intersection(cs->shown, bounds);
      const Rect both = Intersection(ink, area);
      if (both.Width() <= kOverlapSlack || both.Height() <= kOverlapSlack) continue;
      if (Holds(area, ink, kEdgeSlack)) continue;  // a caption on the control's face
      auto reachedIn = [&](const Rect& r) {
        for (double fy : {1.0 / 6, 0.5, 5.0 / 6})
          for (double fx : {1.0 / 6, 0.5, 5.0 / 6}) {
            const View* hit = Reached(*window, {r.X() + r.Width() * fx, r.Y() + r.Height() * fy});
            if (hit && (hit == &control || hit->IsDescendantOf(&control))) return true;
          }
        return false;
      };
      bool labelTakesTouches = false;
      for (double fy : {0.25, 0.75})
        for (double fx : {0.25, 0.75}) {
          const View* hit = Reached(*window, {both.X() + both.Width() * fx, both.Y() + both.Height() * fy});
          labelTakesTouches |= hit && (hit == &v || hit->IsDescendantOf(&v));
        }
      if (!reachedIn(both) && !(labelTakesTouches && reachedIn(area))) continue;
      problems.push_back(Name(v) + ": its text at " + Describe(ink) + " overlaps " + Name(control) + " at " + Describe(area));
    }
  }
}

}  // namespace PL::Sdl
