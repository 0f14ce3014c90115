// The platform's alert view and action sheet, with registries of those on screen so tests (and a
// presenter) can find them and press their buttons, and the line in which alerts wait their turn.
//
// One alert on screen at a time: the platform's alerts and the views that present as alerts (the
// application's own alert boxes and dialogs, laid over the root view) stand in one line (AlertQueue),
// oldest first. The first in line is on screen; the others wait, a waiting view hidden, until the one
// before them leaves (a platform alert dismissed, a view taken out of its superview or deleted). A
// presenter draws the platform alert only while it is first, and a view that is first over a dimmed
// screen.
//
// Button indexes: an alert's cancel button, when it has one, is index 0 and the other buttons follow in
// order; an action sheet's destructive button comes first, then the others, then the cancel button. A press
// (PressButton, or a tap on a sheet's button) tells the delegate the index, then dismisses the alert or
// sheet. Show() keeps the alert on screen (and alive) until it is dismissed. Delegates are not retained.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/View.h"

namespace PL {

class AlertView;
class ActionSheet;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void ClickedButtonAtIndex(AlertView& alert, int32_t index) = 0;
  virtual void DidDismiss(AlertView& alert, int32_t index) { (void)alert, (void)index; }
};

class AlertView : public Object {
 public:
  AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);

  const std::string& Title() const { return m_title; }
  void SetTitle(std::string t) { m_title = std::move(t); }
  const std::string& Message() const { return m_message; }
  void SetMessage(std::string m) { m_message = std::move(m); }
  AlertViewDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(AlertViewDelegate* d) { m_delegate = d; }
  int32_t Tag() const { return m_tag; }
  void SetTag(int32_t t) { m_tag = t; }

  int32_t AddButton(const std::string& title);
  int32_t NumberOfButtons() const { return static_cast<int32_t>(m_buttons.size()); }
  std::string ButtonTitle(int32_t index) const;
  const std::vector<std::string>& ButtonTitles() const { return m_buttons; }
  int32_t CancelButtonIndex() const { return m_cancelIndex; }  // -1: none
  int32_t FirstOtherButtonIndex() const;                       // -1: none

  void Show();
  bool IsVisible() const { return m_visible; }
  // Takes the alert off the screen, telling the delegate DidDismiss (no click).
  void Dismiss(int32_t index);
  // Presses a button of a visible alert. False for an alert not shown or an index out of range.
  bool PressButton(int32_t index);

  ~AlertView() override;

  // Alerts shown and not yet dismissed, oldest first: the first of them that is first in the alert line
  // is on screen, the others wait their turn.
  static std::vector<Ref<AlertView>> Visible();
  // Takes every alert off the screen and empties the alert line without telling anyone (tests).
  static void ClearVisible();

 private:
  std::string m_title, m_message;
  AlertViewDelegate* m_delegate;
  std::vector<std::string> m_buttons;
  int32_t m_cancelIndex = -1;
  int32_t m_tag = 0;
  bool m_visible = false;
};

// A view that presents as an alert (in the alert line) and answers the desktop's keys while it is on screen:
// Return presses its default button, Escape its cancel button. Each answers whether a button was pressed (a
// dialog without such a button does nothing).
class AlertKeys {
 public:
  virtual ~AlertKeys() = default;
  virtual bool PressDefaultButton() = 0;
  virtual bool PressCancelButton() = 0;
};

class AlertQueue {
 public:
  // Puts a view that presents as an alert in line; it is hidden while others are before it. A view
  // already in line keeps its place.
  static void Join(View& view);
  // Takes an alert (a view or a platform alert) out of the line; when it was first, the next one comes
  // up (a waiting view is shown again).
  static void Leave(const Object& alert);
  // The alert on screen: the first in line, or null.
  static Object* Front();
  static bool Contains(const Object& alert);
  static size_t Size();
  // Empties the line without showing anyone (tests).
  static void Clear();

 private:
  friend class AlertView;
  static void JoinAlert(AlertView& alert);
};

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void ClickedButtonAtIndex(ActionSheet& sheet, int32_t index) = 0;
};

class ActionSheet : public View {
 public:
  static constexpr double kButtonHeight = 44;

  ActionSheet(std::string title, ActionSheetDelegate* delegate, std::optional<std::string> cancelButtonTitle,
              std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
  std::string ClassName() const override { return "ActionSheet"; }

  const std::string& Title() const { return m_title; }
  ActionSheetDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(ActionSheetDelegate* d) { m_delegate = d; }
  int32_t NumberOfButtons() const { return static_cast<int32_t>(m_titles.size()); }
  std::string ButtonTitle(int32_t index) const;
  int32_t CancelButtonIndex() const { return m_cancelIndex; }
  int32_t DestructiveButtonIndex() const { return m_destructiveIndex; }
  // The button view of an index, or null.
  Button* ButtonAt(int32_t index) const;

  // Shows the sheet at the bottom of the view's window (of the view itself when it has no window), as wide
  // as that view, one button row each.
  void ShowInView(View* view);
  bool IsVisible() const { return m_visible; }
  void Dismiss();
  bool PressButton(int32_t index);

  static std::vector<Ref<ActionSheet>> Visible();

 private:
  std::string m_title;
  ActionSheetDelegate* m_delegate;
  std::vector<std::string> m_titles;
  std::vector<Ref<Button>> m_buttonViews;
  int32_t m_cancelIndex = -1;
  int32_t m_destructiveIndex = -1;
  bool m_visible = false;
};

}  // namespace PL
