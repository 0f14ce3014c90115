#include "platform/sdl/WindowProbe.h"

#include <algorithm>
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

}  // namespace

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

std::vector<std::string> WindowProbe::CheckScreen() const {
  std::vector<std::string> problems;
  Window* window = m_window();
  if (!window) return {"no window"};
  const Rect bounds = window->Bounds();
  const std::vector<Shown> seen = Walk();
  const std::map<std::string, std::string> table = StringTable();
  const std::vector<std::string> missingKeys = Bundle::Main().MissingStringKeys();

  std::vector<const Shown*> touchable;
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
    }
  for (const std::string& name : Image::MissingNames()) problems.push_back("the picture \"" + name + "\" is not in the bundle");
  if (alerts > 1) problems.push_back(std::to_string(alerts) + " alerts on screen at once");
  return problems;
}

}  // namespace PL::Sdl
