/*
 * Runs the editing life of a text field: gaining and giving up first responder, taking typed text,
 * and telling the delegate and the control's targets about each step. The delegate is asked first,
 * then state changes, then the did-callbacks and actions go out. One flag shared by all fields
 * records whether the on-screen keyboard is up, so its notifications are posted only on a change.
 * Ranges arrive in characters and are turned into byte offsets just before the text is edited.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Text.h"

namespace PL {

namespace {
// Whether the on-screen keyboard is up (a field is editing, and the platform has one).
bool gKeyboardShown = false;
}  // namespace

double TextField::OnScreenKeyboardHeight() {
  const double h = Settings::Current().onScreenKeyboardHeight;
  return h > 0 ? h : 0;
}

TextField::TextField(Rect frame) : Control(frame) {}

// A field that goes while editing takes the keyboard with it (no notification: its screen is going too).
TextField::~TextField() {
  if (m_editing) gKeyboardShown = false;
}

void TextField::SetText(std::string t) {
  m_text = std::move(t);
  SetNeedsDisplay();
}

std::string TextField::DisplayText() const {
  if (m_text.empty()) return m_placeholder;
  if (!m_secure) return m_text;
  std::string dots;
  // Counts characters, not bytes, so a two-byte letter shows as one bullet.
  for (size_t k = CharacterCount(m_text); k > 0; --k) dots += "\xE2\x80\xA2";  // U+2022
  return dots;
}

bool TextField::BecomeFirstResponder() {
  if (m_editing) return true;
  // The delegate and the actions run outside code that may drop the last reference to the field;
  // this one keeps it alive until the method returns.
  Ref<TextField> hold(this);
  if (m_delegate && !m_delegate->ShouldBeginEditing(*this)) return false;
  if (!View::BecomeFirstResponder()) return false;
  m_editing = true;
  // Tested after the base call, which ends the previous field's editing and with it clears the
  // flag; that is why moving between fields posts both notifications.
  if (!gKeyboardShown && OnScreenKeyboardHeight() > 0) {
    gKeyboardShown = true;
    NotificationCenter::Default().Post(TextField::kKeyboardWillShowNotification);
  }
  if (m_delegate) m_delegate->DidBeginEditing(*this);
  SendActions(ControlEvent::kEditingDidBegin);
  return true;
}

bool TextField::ResignFirstResponder() {
  if (!m_editing) return View::ResignFirstResponder();
  Ref<TextField> hold(this);
  if (m_delegate && !m_delegate->ShouldEndEditing(*this)) return false;
  // Cleared before the calls below, so a nested resign goes straight to the base class and the
  // delegate is not asked twice.
  m_editing = false;
  View::ResignFirstResponder();
  if (m_delegate) m_delegate->DidEndEditing(*this);
  SendActions(ControlEvent::kEditingDidEnd);
  if (gKeyboardShown) {
    gKeyboardShown = false;
    NotificationCenter::Default().Post(TextField::kKeyboardDidHideNotification);
  }
  return true;
}

bool TextField::ReplaceCharacters(TextRange range, const std::string& replacement) {
  if (!m_editing) return false;
  const size_t count = CharacterCount(m_text);
  // Compares by subtraction because location + length could wrap around for a huge length.
  if (range.location > count || range.length > count - range.location) return false;
  Ref<TextField> hold(this);
  if (m_delegate && !m_delegate->ShouldChangeCharacters(*this, range, replacement)) return false;
  // The delegate may have changed the text itself: measure again.
  const size_t now = CharacterCount(m_text);
  if (range.location > now || range.length > now - range.location) return false;
  const size_t from = ByteOffsetOfCharacter(m_text, range.location);
  const size_t to = ByteOffsetOfCharacter(m_text, range.location + range.length);
  m_text.replace(from, to - from, replacement);
  SetNeedsDisplay();
  SendActions(ControlEvent::kEditingChanged);
  return true;
}

// A zero-length range at the end makes this an insertion, with the same checks and delegate
// question as any other edit.
bool TextField::TypeText(const std::string& text) { return ReplaceCharacters({CharacterCount(m_text), 0}, text); }

bool TextField::PressReturn() {
  if (!m_editing) return false;
  Ref<TextField> hold(this);
  const bool answer = !m_delegate || m_delegate->ShouldReturn(*this);
  SendActions(ControlEvent::kEditingDidEndOnExit);
  return answer;
}

void TextField::TouchesEnded(const Touch& t) {
  Control::TouchesEnded(t);
  if (IsEnabled() && PointInside(t.LocationIn(this))) BecomeFirstResponder();
}

}  // namespace PL
