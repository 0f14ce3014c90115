/*
 * Holds the behaviour of alerts and action sheets around three process-wide lists: strong
 * references to shown alerts, strong references to shown sheets, and a line of plain pointers that
 * decides which alert has its turn. Showing an alert adds it to both its registry and the line. A
 * press goes to the delegate first and then through dismissal, which removes the registry entry
 * before the line moves on. Sheets have a registry but take no place in the line. Methods that
 * drop a registry entry or call a delegate first take a local reference, because either step may
 * release the last other one.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <deque>

#include "platform/ui/Window.h"

namespace PL {

namespace {
std::vector<Ref<AlertView>>& Alerts() {
  static std::vector<Ref<AlertView>> alerts;
  return alerts;
}
// The alert line: plain pointers (a view is held by its superview, a platform alert by Alerts()); each
// leaves the line at the latest when it is deleted. The view entry is null for a platform alert.
struct InLine {
  // Identity for lookups: Leave and Contains compare this address and do not read the object
  // behind it.
  const Object* alert;
  View* view;
};
std::deque<InLine>& Line() {
  static std::deque<InLine> line;
  return line;
}
std::vector<Ref<ActionSheet>>& Sheets() {
  static std::vector<Ref<ActionSheet>> sheets;
  return sheets;
}
}  // namespace

// ---- AlertView

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_message(std::move(message)), m_delegate(delegate) {
  // The cancel title goes in first, so cancel "No" with others "Yes" and "Later" gives No 0, Yes
  // 1, Later 2.
  if (cancelButtonTitle) {
    m_cancelIndex = 0;
    m_buttons.push_back(*cancelButtonTitle);
  }
  for (auto& t : otherButtonTitles) m_buttons.push_back(std::move(t));
}

// Returns the new button's index. The button goes at the end, so indexes already handed out stay
// valid.
int32_t AlertView::AddButton(const std::string& title) {
  m_buttons.push_back(title);
  return NumberOfButtons() - 1;
}

std::string AlertView::ButtonTitle(int32_t index) const {
  return index >= 0 && index < NumberOfButtons() ? m_buttons[index] : std::string();
}

int32_t AlertView::FirstOtherButtonIndex() const {
  // Skips the cancel button at 0. With a cancel button alone, first is 1 and the count is 1, so
  // the answer is -1.
  const int32_t first = m_cancelIndex == 0 ? 1 : 0;
  return first < NumberOfButtons() ? first : -1;
}

// The line holds a plain pointer, which would dangle if the entry outlived the alert. Leave does
// nothing when the alert has already left.
AlertView::~AlertView() { AlertQueue::Leave(*this); }

void AlertView::Show() {
  // A repeated Show must not add a second registry entry or restart the alert's wait.
  if (m_visible) return;
  m_visible = true;
  Alerts().push_back(Ref<AlertView>(this));
  AlertQueue::JoinAlert(*this);
}

void AlertView::Dismiss(int32_t index) {
  if (!m_visible) return;
  // The registry may own the last reference. Without this one, the erase below could delete the
  // alert while its members are still in use.
  Ref<AlertView> hold(this);
  // Cleared before the delegate runs, so a nested Dismiss returns at once and the delegate may
  // show the same alert again.
  m_visible = false;
  auto& list = Alerts();
  list.erase(std::remove(list.begin(), list.end(), hold), list.end());
  // The line moves on before DidDismiss, so an alert shown from that callback queues behind those
  // already waiting.
  AlertQueue::Leave(*this);
  if (m_delegate) m_delegate->DidDismiss(*this, index);
}

bool AlertView::PressButton(int32_t index) {
  if (!m_visible || index < 0 || index >= NumberOfButtons()) return false;
  Ref<AlertView> hold(this);
  // The alert is still visible and in line during this call. If the delegate dismisses it here,
  // the Dismiss below returns early and DidDismiss is not sent twice.
  if (m_delegate) m_delegate->ClickedButtonAtIndex(*this, index);
  Dismiss(index);
  return true;
}

// Returns a copy, so a caller can dismiss alerts while looping over the result.
std::vector<Ref<AlertView>> AlertView::Visible() { return Alerts(); }

void AlertView::ClearVisible() {
  // Keeps the alerts alive until the line has been emptied; references released at the end of the
  // function then find no entry to leave.
  std::vector<Ref<AlertView>> gone;
  gone.swap(Alerts());
  for (auto& a : gone) a->m_visible = false;
  AlertQueue::Clear();
}

// ---- AlertQueue

void AlertQueue::Join(View& view) {
  if (Contains(view)) return;
  auto& line = Line();
  // Tested before the push, while the line holds just those ahead of this view. A view that joins
  // an empty line keeps its hidden state as it is.
  if (!line.empty()) view.SetHidden(true);
  line.push_back({&view, &view});
}

void AlertQueue::JoinAlert(AlertView& alert) {
  if (!Contains(alert)) Line().push_back({&alert, nullptr});
}

// For a line of A, B, C, removing A brings up B, while removing B leaves A in front and changes no
// view's visibility. An object not in line is ignored, which lets both Dismiss and the destructor
// call this.
void AlertQueue::Leave(const Object& alert) {
  auto& line = Line();
  auto it = std::find_if(line.begin(), line.end(), [&](const InLine& e) { return e.alert == &alert; });
  if (it == line.end()) return;
  // Must be worked out before the erase, which invalidates the iterator.
  const bool wasFirst = it == line.begin();
  line.erase(it);
  // The next in line comes up; a view shows itself again.
  if (wasFirst && !line.empty() && line.front().view) line.front().view->SetHidden(false);
}

Object* AlertQueue::Front() {
  const auto& line = Line();
  // The cast is sound because Join and JoinAlert take non-const references; the entry is const
  // just so lookups can accept const objects.
  return line.empty() ? nullptr : const_cast<Object*>(line.front().alert);
}

bool AlertQueue::Contains(const Object& alert) {
  const auto& line = Line();
  return std::any_of(line.begin(), line.end(), [&](const InLine& e) { return e.alert == &alert; });
}

size_t AlertQueue::Size() { return Line().size(); }

void AlertQueue::Clear() { Line().clear(); }

// ---- ActionSheet

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate, std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_delegate(delegate) {
  // Destructive "Delete", others "A" and "B" and cancel "No" become indexes 0, 1, 2 and 3. Both
  // special indexes stay -1 when their titles are absent.
  if (destructiveButtonTitle) {
    m_destructiveIndex = 0;
    m_titles.push_back(*destructiveButtonTitle);
  }
  for (auto& t : otherButtonTitles) m_titles.push_back(std::move(t));
  if (cancelButtonTitle) {
    m_cancelIndex = static_cast<int32_t>(m_titles.size());
    m_titles.push_back(*cancelButtonTitle);
  }
  // Builds one button per title in the same order, so m_titles and m_buttonViews share an index
  // and ButtonAt can check its range against the title count.
  for (size_t i = 0; i < m_titles.size(); ++i) {
    Ref<Button> b = Make<Button>(Button::Type::RoundedRect);
    b->SetTitle(m_titles[i]);
    const int32_t index = static_cast<int32_t>(i);
    // The handler captures a plain this: the sheet owns its buttons, so a strong reference held
    // here would form a cycle. The index is copied because the loop variable is gone by the time
    // of a tap.
    b->AddTarget(this, [this, index](Control&) { PressButton(index); }, ControlEvent::kTouchUpInside);
    AddSubview(b);
    m_buttonViews.push_back(b);
  }
  SetBackgroundColor(Color::White(0, 0.8));
}

std::string ActionSheet::ButtonTitle(int32_t index) const {
  return index >= 0 && index < NumberOfButtons() ? m_titles[index] : std::string();
}

Button* ActionSheet::ButtonAt(int32_t index) const {
  return index >= 0 && index < NumberOfButtons() ? m_buttonViews[index].Get() : nullptr;
}

void ActionSheet::ShowInView(View* view) {
  if (!view || m_visible) return;
  View* host = view->GetWindow();
  if (!host) host = view;
  const Rect b = host->Bounds();
  const double titleHeight = m_title.empty() ? 0 : kButtonHeight;
  // With a title and three buttons the height is 44 + 132 + 10 = 186, so in a 320 by 480 host at
  // the origin the sheet starts at y 294. Its buttons start at 49, 93 and 137, each 300 wide and
  // 40 high.
  const double height = titleHeight + kButtonHeight * NumberOfButtons() + 10;
  SetFrame(Rect(b.X(), b.MaxY() - height, b.Width(), height));
  for (size_t i = 0; i < m_buttonViews.size(); ++i)
    m_buttonViews[i]->SetFrame(Rect(10, titleHeight + kButtonHeight * static_cast<double>(i) + 5, std::max(0.0, b.Width() - 20), kButtonHeight - 4));
  host->AddSubview(this);
  m_visible = true;
  Sheets().push_back(Ref<ActionSheet>(this));
}

void ActionSheet::Dismiss() {
  if (!m_visible) return;
  // Both the registry and the superview may be holding the sheet, and both let go below.
  Ref<ActionSheet> hold(this);
  m_visible = false;
  auto& list = Sheets();
  list.erase(std::remove(list.begin(), list.end(), hold), list.end());
  RemoveFromSuperview();
}

bool ActionSheet::PressButton(int32_t index) {
  if (!m_visible || index < 0 || index >= NumberOfButtons()) return false;
  // Keeps the sheet alive if the delegate dismisses it during the click; the Dismiss that follows
  // then finds it no longer visible and returns.
  Ref<ActionSheet> hold(this);
  if (m_delegate) m_delegate->ClickedButtonAtIndex(*this, index);
  Dismiss();
  return true;
}

std::vector<Ref<ActionSheet>> ActionSheet::Visible() { return Sheets(); }

}  // namespace PL
