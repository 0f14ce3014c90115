/*
 * Supplies the parts and behaviour of a password dialog, from which derived classes assemble their
 * own. Their constructors call the Make functions, and their button handlers end editing and pass
 * a command through Send. The dialog is its field's delegate: the typing callbacks apply the
 * length rule, and the editing callbacks move the frame, with mMovedUp pairing each move up with
 * one move down. Entering or leaving a superview joins or leaves the alert queue.
 */
#include "Dialogs/NUIPasswordDialog.h"

#include "Common/UIText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GraphicsContext.h"

namespace {
// Counts UTF-8 characters by skipping continuation bytes, whose top bits are 10. For "é" (0xC3
// 0xA9), 0xC3 counts and 0xA9 does not, giving 1.
size_t CountCharacters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}
}  // namespace

NUIPasswordDialog::NUIPasswordDialog(NUIViewSwitching* protocolObject, double moveUpDistance)
    : mProtocolObject(protocolObject), mMoveUpDistance(moveUpDistance) {
  mBackgroundImage = PL::Image::Named("custom_alert_view_bkgrnd.png");
  SetBackgroundColor(PL::Color::Clear());
}

NUIPasswordDialog::~NUIPasswordDialog() {
  PL::AlertQueue::Leave(*this);
  // The field is reference counted and may outlive the dialog, so its pointer back is cleared. It
  // is null when MakePasswordField was not called.
  if (mPasswordtextField) mPasswordtextField->SetDelegate(nullptr);
}

void NUIPasswordDialog::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, mBackgroundImage.Get());
}

void NUIPasswordDialog::DidMoveToSuperview() {
  if (Superview())
    PL::AlertQueue::Join(*this);
  else
    PL::AlertQueue::Leave(*this);
}

bool NUIPasswordDialog::PasswordChangeAllowed(const std::string& current, PL::TextRange range,
                                              const std::string& replacement) {
  // Tested before the length, so a full field can still be shortened.
  if (replacement.empty()) return true;
  return CountCharacters(current) < kMaxPasswordCharacters && range.length == 0;
}

void NUIPasswordDialog::MakeTitle(const std::string& key) {
  mTitle = PL::Make<PL::Label>(PL::Rect(10, 10, 290, 20));
  mTitle->SetTextColor(PL::Color::WhiteColor());
  mTitle->SetFont(PL::Font::BoldSystem(16));
  mTitle->SetAlignment(PL::TextAlignment::Center);
  mTitle->SetBackgroundColor(PL::Color::Clear());
  mTitle->SetText(UILocalizedString(key));
  AddSubview(mTitle.Get());
}

void NUIPasswordDialog::MakeMessage(PL::Rect frame, const std::string& key) {
  mTextView = PL::Make<PL::Label>(frame);
  mTextView->SetTextColor(PL::Color::WhiteColor());
  mTextView->SetFont(PL::Font::System(14));
  mTextView->SetAlignment(PL::TextAlignment::Center);
  mTextView->SetBackgroundColor(PL::Color::Clear());
  mTextView->SetNumberOfLines(0);
  mTextView->SetText(UILocalizedString(key));
  AddSubview(mTextView.Get());
}

// Unlike the other Make functions, this does not add its view; the caller decides when the field
// appears.
void NUIPasswordDialog::MakePasswordField(PL::Rect frame) {
  mPasswordtextField = PL::Make<PL::TextField>(frame);
  mPasswordtextField->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
  mPasswordtextField->SetTextColor(PL::Color::Black());
  mPasswordtextField->SetAlignment(PL::TextAlignment::Left);
  mPasswordtextField->SetSecureTextEntry(true);
  mPasswordtextField->SetDelegate(this);
}

PL::Ref<NUICustomButtonView> NUIPasswordDialog::MakeButton(PL::Rect frame, const char* picture, const std::string& key) {
  auto b = PL::Make<NUICustomButtonView>(frame);
  b->mButton()->SetBackgroundImage(PL::Image::Named(picture));
  b->mButton()->SetExclusiveTouch(true);
  b->mLabel()->SetTextColor(PL::Color::WhiteColor());
  b->mLabel()->SetText(UILocalizedString(key));
  AddSubview(b.Get());
  return b;
}

void NUIPasswordDialog::EndPasswordEditing() {
  if (mPasswordtextField && mPasswordtextField->IsEditing()) mPasswordtextField->ResignFirstResponder();
}

void NUIPasswordDialog::Send(int32_t command, NUICommandData data) {
  if (mProtocolObject) mProtocolObject->handleCommand(command, data);
}

// Shifts the top edge and grows the height by the same amount, so the bottom edge stays put. With
// d = 90, a frame at y 100 and height 240 becomes y 10 and height 330, ending at 340 both times.
void NUIPasswordDialog::setViewMoveUp(bool up) {
  const double d = up ? mMoveUpDistance : -mMoveUpDistance;
  // Keeps the dialog alive for as long as the animation block exists.
  PL::Ref<NUIPasswordDialog> self(this);
  PL::View::Animate(0.1, [self, d] {
    const PL::Rect f = self->Frame();
    self->SetFrame(PL::Rect(f.X(), f.Y() - d, f.Width(), f.Height() + d));
  });
}

PL::View* NUIPasswordDialog::HitTest(PL::Point p) {
  // Claiming points outside the bounds keeps those touches from the views below.
  if (!Bounds().Contains(p)) return this;
  return PL::View::HitTest(p);
}

namespace {
// A click on the button of a dialog's button view, when it is shown and enabled.
bool Press(NUICustomButtonView* button) {
  // A false result means that no action was sent. The press goes through the button's own actions,
  // so a key and a click run the same handler.
  if (!button || button->IsHidden() || !button->mButton() || !button->mButton()->IsEnabled()) return false;
  button->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  return true;
}
}  // namespace

bool NUIPasswordDialog::PressDefaultButton() {
  PL::Ref<NUIPasswordDialog> hold(this);  // the command may take the dialog away
  return Press(mButton1.Get());
}

bool NUIPasswordDialog::PressCancelButton() {
  PL::Ref<NUIPasswordDialog> hold(this);
  return Press(mButton2.Get());
}

bool NUIPasswordDialog::ShouldReturn(PL::TextField& field) {
  field.ResignFirstResponder();
  return true;
}

// Only an on-screen keyboard is moved out of the way of; the move down undoes the move up that was made.
void NUIPasswordDialog::DidBeginEditing(PL::TextField&) {
  if (mMovedUp || PL::TextField::OnScreenKeyboardHeight() <= 0) return;
  mMovedUp = true;
  setViewMoveUp(true);
}

void NUIPasswordDialog::DidEndEditing(PL::TextField&) {
  // Goes by the flag, not the keyboard height, which may have changed since the move up.
  if (!mMovedUp) return;
  mMovedUp = false;
  setViewMoveUp(false);
}

bool NUIPasswordDialog::ShouldChangeCharacters(PL::TextField& field, PL::TextRange range,
                                               const std::string& replacement) {
  // The limit applies to the password field; another field using this delegate is not restricted.
  if (&field != mPasswordtextField.Get()) return true;
  return PasswordChangeAllowed(field.Text(), range, replacement);
}
