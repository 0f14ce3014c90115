// Controls (target and action) and buttons.
//
// A control keeps, per target, actions for sets of control events; SendActions(events) calls every action
// registered for any of those events, in the order they were added (a snapshot: an action may add or remove
// targets). Targets are plain pointers that only identify registrations. Tests tap a button by sending its
// action (SendActions(kTouchUpInside)) or by touching it through its window: a touch that begins on an
// enabled control highlights it and sends touch-down; one that ends inside it sends touch-up-inside,
// outside touch-up-outside.
//
// Captions: a label set as a control's caption (SetCaption) takes the touches that land on it for the
// control while both are shown, and a touch on it counts as inside the control, so tapping a picture
// button's caption taps the button.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace PL {

namespace ControlEvent {
constexpr uint32_t kTouchDown = 1u << 0;
constexpr uint32_t kTouchDownRepeat = 1u << 1;
constexpr uint32_t kTouchDragInside = 1u << 2;
constexpr uint32_t kTouchDragOutside = 1u << 3;
constexpr uint32_t kTouchUpInside = 1u << 6;
constexpr uint32_t kTouchUpOutside = 1u << 7;
constexpr uint32_t kTouchCancel = 1u << 8;
constexpr uint32_t kValueChanged = 1u << 12;
constexpr uint32_t kEditingDidBegin = 1u << 16;
constexpr uint32_t kEditingChanged = 1u << 17;
constexpr uint32_t kEditingDidEnd = 1u << 18;
constexpr uint32_t kEditingDidEndOnExit = 1u << 19;
constexpr uint32_t kAllEvents = 0xffffffffu;
}  // namespace ControlEvent

namespace ControlState {
constexpr uint32_t kNormal = 0;
constexpr uint32_t kHighlighted = 1;
constexpr uint32_t kDisabled = 2;
constexpr uint32_t kSelected = 4;
}  // namespace ControlState

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  explicit Control(Rect frame = {}) : View(frame) {}
  ~Control() override;
  std::string ClassName() const override { return "Control"; }

  // The label that captions the control (null: none); the control keeps a reference to it.
  void SetCaption(Label* caption);
  Label* Caption() const { return m_caption.Get(); }
  // Whether the touch lies on the control or on its shown caption.
  bool TouchInside(const Touch& t) const;

  void AddTarget(const void* target, Action action, uint32_t events);
  // Removes the target's actions for the events (all of them by default).
  void RemoveTarget(const void* target, uint32_t events = ControlEvent::kAllEvents);
  void SendActions(uint32_t events);
  size_t TargetCount() const { return m_targets.size(); }

  bool IsEnabled() const { return m_enabled; }
  virtual void SetEnabled(bool e) { m_enabled = e; }
  bool IsSelected() const { return m_selected; }
  virtual void SetSelected(bool s) { m_selected = s; }
  bool IsHighlighted() const { return m_highlighted; }
  virtual void SetHighlighted(bool h) { m_highlighted = h; }
  // ControlState bits.
  uint32_t State() const;

  void TouchesBegan(const Touch& t) override;
  void TouchesMoved(const Touch& t) override;
  void TouchesEnded(const Touch& t) override;
  void TouchesCancelled(const Touch& t) override;

 private:
  struct Target {
    const void* target;
    uint32_t events;
    std::shared_ptr<Action> action;
  };
  std::vector<Target> m_targets;
  Ref<Label> m_caption;
  bool m_enabled = true;
  bool m_selected = false;
  bool m_highlighted = false;
};

class Button : public Control {
 public:
  enum class Type { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

  explicit Button(Type type = Type::Custom, Rect frame = {});
  std::string ClassName() const override { return "Button"; }
  Type GetType() const { return m_type; }

  // Per-state values fall back to the normal state's; a title colour set for no state that applies leaves the
  // title label's own colour (a caption greyed while disabled is its own colour again once enabled).
  void SetTitle(const std::string& title, uint32_t state = ControlState::kNormal);
  std::string Title(uint32_t state = ControlState::kNormal) const;
  std::string CurrentTitle() const { return Title(State()); }
  void SetTitleColor(Color c, uint32_t state = ControlState::kNormal);
  Color TitleColor(uint32_t state = ControlState::kNormal) const;
  void SetImage(const Ref<Image>& image, uint32_t state = ControlState::kNormal);
  Image* GetImage(uint32_t state = ControlState::kNormal) const;
  void SetBackgroundImage(const Ref<Image>& image, uint32_t state = ControlState::kNormal);
  Image* BackgroundImage(uint32_t state = ControlState::kNormal) const;
  Image* CurrentBackgroundImage() const { return BackgroundImage(State()); }
  // The label that shows the title (font, alignment).
  Label* TitleLabel() const { return m_titleLabel.Get(); }
  // Insets of the picture and of the title. The stand-in uses them for a caption under a picture: a title
  // inset from the top is a caption that starts that far down (its height the rest of the button, less the
  // bottom inset), centred across the button and as wide as its text when that is wider; the picture then
  // fits in the part above it. Horizontal insets and the picture's insets are kept, not used.
  void SetImageEdgeInsets(EdgeInsets i) { m_imageInsets = i; }
  EdgeInsets ImageEdgeInsets() const { return m_imageInsets; }
  void SetTitleEdgeInsets(EdgeInsets i);
  EdgeInsets TitleEdgeInsets() const { return m_titleInsets; }
  // Where the picture is drawn, in the button's coordinates: the bounds, or the part above a caption.
  Rect ImageArea() const;

  void SetEnabled(bool e) override;
  void SetSelected(bool s) override;
  void SetHighlighted(bool h) override;
  void LayoutSubviews() override;

 private:
  void Refresh();
  Type m_type;
  std::map<uint32_t, std::string> m_titles;
  std::map<uint32_t, Color> m_titleColors;
  std::map<uint32_t, Ref<Image>> m_images;
  std::map<uint32_t, Ref<Image>> m_backgrounds;
  Ref<Label> m_titleLabel;
  // The title label's own colour while a state's title colour is shown in its place.
  std::optional<Color> m_labelColor;
  EdgeInsets m_imageInsets, m_titleInsets;
};

}  // namespace PL
