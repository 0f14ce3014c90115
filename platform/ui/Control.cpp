/*
 * Turns touches into control events and keeps a button's title label in step with its state. The
 * touch handlers update the highlight first and then call SendActions(), so an action sees the new
 * state. In a button, the setters for enabled, selected and highlighted go through Refresh(),
 * which picks the title and colour for the combined state bits. Images are only stored per state
 * and looked up on request. A positive top title inset switches the button to a caption layout,
 * which ImageArea() and LayoutSubviews() both follow.
 */
#include "platform/ui/Control.h"

#include <algorithm>
#include <memory>

namespace PL {

// The label may outlive the control, so its back pointer has to be cleared here.
Control::~Control() { SetCaption(nullptr); }

void Control::SetCaption(Label* caption) {
  if (m_caption.Get() == caption) return;
  // The label may have become another control's caption since; its back pointer is cleared only
  // while it still names this control.
  if (m_caption && m_caption->m_captionOf == this) m_caption->m_captionOf = nullptr;
  m_caption = Ref<Label>(caption);
  if (m_caption) m_caption->m_captionOf = this;
}

bool Control::TouchInside(const Touch& t) const {
  if (PointInside(t.LocationIn(this))) return true;
  const Label* c = m_caption.Get();
  // The point is converted separately for the label, since a caption can reach beyond the
  // control's own bounds.
  return c && c->CaptionTakesTouches() && c->PointInside(t.LocationIn(c));
}

void Control::AddTarget(const void* target, Action action, uint32_t events) {
  if (!action || events == 0) return;
  m_targets.push_back(Target{target, events, std::make_shared<Action>(std::move(action))});
}

void Control::RemoveTarget(const void* target, uint32_t events) {
  // Clears event bits and then drops the entries left with none. An entry for touch-down and
  // touch-up-inside (1 + 64 = 65) that loses touch-up-inside keeps 1 and stays registered.
  for (auto& t : m_targets)
    if (t.target == target) t.events &= ~events;
  m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(), [](const Target& t) { return t.events == 0; }),
                  m_targets.end());
}

void Control::SendActions(uint32_t events) {
  Ref<Control> hold(this);  // an action may release the control
  // The shared pointers keep each function alive during the loop, so an action removed by an
  // earlier one in the same send still runs.
  std::vector<std::shared_ptr<Action>> actions;
  for (const auto& t : m_targets)
    if (t.events & events) actions.push_back(t.action);
  for (const auto& a : actions) (*a)(*this);
}

uint32_t Control::State() const {
  uint32_t s = ControlState::kNormal;
  if (m_highlighted) s |= ControlState::kHighlighted;
  if (!m_enabled) s |= ControlState::kDisabled;
  if (m_selected) s |= ControlState::kSelected;
  return s;
}

void Control::TouchesBegan(const Touch& t) {
  if (!m_enabled) return;
  SetHighlighted(true);
  // Both bits go out in one send, so an action registered for both runs once for a repeated tap.
  SendActions(t.tapCount > 1 ? ControlEvent::kTouchDown | ControlEvent::kTouchDownRepeat : ControlEvent::kTouchDown);
}

void Control::TouchesMoved(const Touch& t) {
  if (!m_enabled) return;
  const bool inside = TouchInside(t);
  SetHighlighted(inside);
  SendActions(inside ? ControlEvent::kTouchDragInside : ControlEvent::kTouchDragOutside);
}

void Control::TouchesEnded(const Touch& t) {
  if (!m_enabled) return;
  Ref<Control> hold(this);
  SetHighlighted(false);
  SendActions(TouchInside(t) ? ControlEvent::kTouchUpInside : ControlEvent::kTouchUpOutside);
}

void Control::TouchesCancelled(const Touch&) {
  if (!m_enabled) return;
  SetHighlighted(false);
  SendActions(ControlEvent::kTouchCancel);
}

// ---- Button

namespace {
// The state must match as a whole: highlighted and selected (1 + 4 = 5) looks for an entry 5 and
// then goes straight to normal, without trying 1 or 4. Null when neither entry exists.
template <class Map>
auto ForState(const Map& m, uint32_t state) -> const typename Map::mapped_type* {
  auto it = m.find(state);
  if (it == m.end()) it = m.find(ControlState::kNormal);
  return it == m.end() ? nullptr : &it->second;
}
}  // namespace

Button::Button(Type type, Rect frame) : Control(frame), m_type(type), m_titleLabel(Make<Label>(Rect(Point{}, frame.size))) {
  m_titleLabel->SetAlignment(TextAlignment::Center);
  m_titleLabel->SetFont(Font::BoldSystem(15));
  m_titleLabel->SetTextColor(type == Type::Custom ? Color::WhiteColor() : Color::RGBA(0.2, 0.3, 0.5, 1));
  AddSubview(m_titleLabel);
}

void Button::SetTitle(const std::string& title, uint32_t state) {
  m_titles[state] = title;
  Refresh();
}

std::string Button::Title(uint32_t state) const {
  const std::string* t = ForState(m_titles, state);
  return t ? *t : std::string();
}

void Button::SetTitleColor(Color c, uint32_t state) {
  // The label's own colour is the normal state's until one is given: leaving a state of its own colour
  // (disabled, say) brings it back.
  if (state != ControlState::kNormal && !m_titleColors.count(ControlState::kNormal))
    m_titleColors[ControlState::kNormal] = m_titleLabel->TextColor();
  m_titleColors[state] = c;
  Refresh();
}

Color Button::TitleColor(uint32_t state) const {
  const Color* c = ForState(m_titleColors, state);
  return c ? *c : m_titleLabel->TextColor();
}

void Button::SetImage(const Ref<Image>& image, uint32_t state) {
  m_images[state] = image;
  SetNeedsDisplay();
}

Image* Button::GetImage(uint32_t state) const {
  const Ref<Image>* i = ForState(m_images, state);
  // A null image stored for a state counts as an entry, so it hides the normal state's image.
  return i ? i->Get() : nullptr;
}

void Button::SetBackgroundImage(const Ref<Image>& image, uint32_t state) {
  m_backgrounds[state] = image;
  SetNeedsDisplay();
}

Image* Button::BackgroundImage(uint32_t state) const {
  const Ref<Image>* i = ForState(m_backgrounds, state);
  return i ? i->Get() : nullptr;
}

void Button::SetEnabled(bool e) {
  Control::SetEnabled(e);
  Refresh();
}

void Button::SetSelected(bool s) {
  Control::SetSelected(s);
  Refresh();
}

void Button::SetHighlighted(bool h) {
  Control::SetHighlighted(h);
  Refresh();
}

void Button::Refresh() {
  // A caption is as wide as its text: a new text lays it out again.
  if (m_titleInsets.top > 0 && m_titleLabel->Text() != CurrentTitle()) SetNeedsLayout();
  m_titleLabel->SetText(CurrentTitle());
  if (const Color* c = ForState(m_titleColors, State())) m_titleLabel->SetTextColor(*c);
  SetNeedsDisplay();
}

void Button::SetTitleEdgeInsets(EdgeInsets i) {
  m_titleInsets = i;
  SetNeedsLayout();
}

Rect Button::ImageArea() const {
  const Size s = Frame().size;
  // With a button 80 high and a top inset of 60, the picture gets the upper 60. Without a title it
  // gets the whole button, whatever the inset.
  if (m_titleInsets.top <= 0 || CurrentTitle().empty()) return Rect(Point{}, s);
  return Rect(0, 0, s.width, std::min(s.height, m_titleInsets.top));
}

void Button::LayoutSubviews() {
  const Size s = Frame().size;
  if (m_titleInsets.top <= 0) {
    m_titleLabel->SetFrame(Rect(Point{}, s));
    return;
  }
  // A caption under the picture.
  const double w = std::max(s.width, std::ceil(MeasureText(m_titleLabel->Text(), m_titleLabel->GetFont()).width));
  m_titleLabel->SetAlignment(TextAlignment::Center);
  // A text wider than the button sticks out equally on both sides: width 60 and text 80.3 give w =
  // 81 and x = -10.5. The height stops at 0 when the insets use up the button.
  m_titleLabel->SetFrame(Rect((s.width - w) / 2, m_titleInsets.top, w, std::max(0.0, s.height - m_titleInsets.top - m_titleInsets.bottom)));
}

}  // namespace PL
