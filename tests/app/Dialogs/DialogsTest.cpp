// The take-over and device-password dialogs: the guest's take-over in two steps and the administrator's in
// one, the password dialog's commands by switch and field, the password field's typing rule (16
// characters, deletions always, no paste over a selection), the move out of an on-screen keyboard's way (and
// none without one), and
// touches outside that do nothing.
#include "Dialogs/NUIAskPasswordView.h"
#include "Dialogs/NUIKickUserView.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/ui/Settings.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;

class Dialogs : public StreamingTest {
 protected:
  // Makes a dialog that reports to m_commands, puts it on the root view and keeps a reference in
  // m_dialog. The plain pointer returned does not own the dialog; the next Show replaces the
  // reference, so a pointer from an earlier round must not be used after that.
  template <class D, class... A>
  D* Show(A... args) {
    PL::View* root = ShowRootWindow();
    auto d = PL::Make<D>(&m_commands, args...);
    root->AddSubview(d.Get());
    m_dialog = d;
    return d.Get();
  }
  // Sends the text byte by byte, which suits ASCII only. An empty text still starts editing. If
  // the field refuses the focus, the assertion leaves only this helper and the test goes on.
  void Type(PL::TextField* field, const std::string& text) {
    ASSERT_TRUE(field->BecomeFirstResponder());
    for (char c : text) field->TypeText(std::string(1, c));
  }
  void TearDown() override {
    // The dialog was given a pointer to m_commands, so it is let go before the base fixture takes
    // its own things down.
    m_dialog.Reset();
    StreamingTest::TearDown();
  }
  PL::Ref<PL::View> m_dialog;
};

TEST_F(Dialogs, AdministratorTakesOverInOneStep) {
  NUIKickUserView* d = Show<NUIKickUserView>(false);
  // The box is centred on a 480 by 320 screen: (480 - 300) / 2 = 90 and (320 - 200) / 2 = 60.
  EXPECT_EQ(d->Frame(), PL::Rect(90, 60, 300, 200));
  EXPECT_EQ(d->mTitle->Text(), "KickFirstViewTitle");
  EXPECT_EQ(d->mTextView->Text(), "KickFirstViewMsg");
  EXPECT_EQ(d->mButton1->mLabel()->Text(), "KickYesText");
  EXPECT_EQ(d->mButton2->mLabel()->Text(), "KickNoText");
  // The action is sent to the button directly, so this checks what a press does and not where the
  // button lies.
  d->mButton1->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EKickUserViewKickCmd});
  EXPECT_FALSE(m_commands.commands[0].hasData);
  EXPECT_EQ(d->mPasswordtextField->Superview(), nullptr);  // never shown
}

struct GuestCase {
  const char* typed;
};

TEST_F(Dialogs, AGuestTakesOverWithTheAdministratorPasswordInASecondStep) {
  // The empty password is a case of its own: the take-over dialog sends it on, whereas the
  // password dialog ignores yes while its field is empty.
  for (const GuestCase& c : {GuestCase{"s3cret"}, GuestCase{""}}) {
    SCOPED_TRACE(c.typed);
    m_commands.commands.clear();
    NUIKickUserView* d = Show<NUIKickUserView>(true);
    d->mButton1->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    // The first press only turns the dialog to its second step; nothing may be sent before the
    // password has been asked for.
    EXPECT_TRUE(m_commands.commands.empty());
    EXPECT_FALSE(d->mIsFirstView);
    EXPECT_EQ(d->mTitle->Text(), "KickSecondViewTitle");
    EXPECT_EQ(d->mTextView->Text(), "KickSecondViewMsg");
    EXPECT_EQ(d->mButton1->mLabel()->Text(), "KickDisconnectText");
    EXPECT_EQ(d->mButton2->mLabel()->Text(), "KickCancelText");
    // The field joins the dialog only in this step, and it must be there before Type can give it
    // the focus.
    ASSERT_EQ(d->mPasswordtextField->Superview(), d);
    EXPECT_EQ(d->mPasswordtextField->Frame(), PL::Rect(50, 110, 200, 30));
    EXPECT_TRUE(d->mPasswordtextField->IsSecureTextEntry());
    Type(d->mPasswordtextField.Get(), c.typed);
    // The same button now has its second meaning: it ends the editing and sends the command
    // together with the typed text.
    d->mButton1->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    ASSERT_EQ(m_commands.Numbers(), std::vector<int32_t>{EKickUserViewKickWithPasswordCmd});
    EXPECT_EQ(m_commands.commands[0].text, c.typed);
    EXPECT_FALSE(d->mPasswordtextField->IsEditing());  // editing ended first
    d->RemoveFromSuperview();
  }
}

TEST_F(Dialogs, CancellingTheTakeOverInEitherStep) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    m_commands.commands.clear();
    NUIKickUserView* d = Show<NUIKickUserView>(true);
    // Calling the handler directly leads to the second step; cancelling there sends the same
    // command without data as in the first.
    if (second) d->button1Clicked();
    d->mButton2->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(m_commands.Numbers(), std::vector<int32_t>{EKickUserViewCancelCmd});
    EXPECT_FALSE(m_commands.commands[0].hasData);
  }
}

struct PasswordCase {
  const char* name;
  const char* typed;
  // The switch starts on, which stands for the administrator; turned off, the same yes button
  // sends the guest command.
  bool switchOff;
  bool yes;                  // yes (else no)
  // The commands expected in order; an empty list means that the press is ignored.
  std::vector<int32_t> sent;
};

TEST_F(Dialogs, ThePasswordDialogsCommands) {
  const PasswordCase cases[] = {
      {"empty field, yes", "", false, true, {}},
      {"empty field, no", "", false, false, {EAskPasswordViewCancelCmd}},
      {"administrator", "adminpw", false, true, {EAskPasswordViewAdminCmd}},
      {"guest", "guestpw", true, true, {EAskPasswordViewGuestCmd}},
      {"no carries the text", "typed", false, false, {EAskPasswordViewCancelCmd}},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_commands.commands.clear();
    NUIAskPasswordView* d = Show<NUIAskPasswordView>();
    EXPECT_EQ(d->Frame(), PL::Rect(90, 30, 300, 240));
    EXPECT_EQ(d->mTitle->Text(), "AskPasswordViewHeaderText");
    EXPECT_EQ(d->mPasswordTypeLabel->Text(), "AskPasswordViewPasswordTypeText");
    EXPECT_TRUE(d->mPasswordTypeSwitch->IsOn());
    Type(d->mPasswordtextField.Get(), c.typed);
    if (c.switchOff) {
      // The switch's frame is in the dialog's coordinates, so its centre is converted by the
      // dialog before the window is tapped.
      const PL::Rect f = d->mPasswordTypeSwitch->Frame();
      GetWindow()->Tap(d->ConvertToWindow({f.MidX(), f.MidY()}));
      EXPECT_FALSE(d->mPasswordTypeSwitch->IsOn());
    }
    (c.yes ? d->mButton1 : d->mButton2)->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
    EXPECT_EQ(m_commands.Numbers(), c.sent);
    // When nothing was sent there is no first command to look at. Otherwise the text goes along
    // with no as well as with yes.
    if (!c.sent.empty()) {
      EXPECT_EQ(m_commands.commands[0].text, c.typed);
    }
    d->RemoveFromSuperview();
  }
}

TEST_F(Dialogs, TitleAndMessageCanBeReplacedOneAtATime) {
  NUIAskPasswordView* d = Show<NUIAskPasswordView>();
  // A missing argument leaves the text on show as it is; it does not clear it or bring back the
  // default.
  d->setTitleAndMsg("AskPasswordViewNoPasswordTitle", std::nullopt);
  EXPECT_EQ(d->mTitle->Text(), "AskPasswordViewNoPasswordTitle");
  EXPECT_EQ(d->mTextView->Text(), "AskPasswordViewMsg");
  d->setTitleAndMsg(std::nullopt, "AskPasswordViewNoPasswordMsg");
  EXPECT_EQ(d->mTitle->Text(), "AskPasswordViewNoPasswordTitle");
  EXPECT_EQ(d->mTextView->Text(), "AskPasswordViewNoPasswordMsg");
}

TEST_F(Dialogs, ThePasswordFieldStopsAtSixteenCharactersAndRefusesPastingOverASelection) {
  for (bool kick : {true, false}) {
    SCOPED_TRACE(kick ? "take-over" : "password");
    NUIPasswordDialog* d = nullptr;
    if (kick) {
      auto* k = Show<NUIKickUserView>(true);
      // The take-over dialog shows its password field only in the guest's second step, so that
      // step has to be reached before typing.
      k->button1Clicked();
      d = k;
    } else {
      d = Show<NUIAskPasswordView>();
    }
    PL::TextField* f = d->mPasswordtextField.Get();
    Type(f, "0123456789abcdef");
    EXPECT_EQ(f->Text(), "0123456789abcdef");
    EXPECT_FALSE(f->TypeText("g"));  // a 17th character
    EXPECT_EQ(f->Text().size(), 16u);
    // Ranges are a start and a length. Two characters for two would keep the text at 16, so it is
    // the selection that causes the refusal and not the length.
    EXPECT_FALSE(f->ReplaceCharacters({0, 2}, "zz"));  // a paste over a selection
    EXPECT_TRUE(f->ReplaceCharacters({15, 1}, ""));    // deleting is always possible
    EXPECT_TRUE(f->ReplaceCharacters({0, 3}, ""));
    EXPECT_EQ(f->Text(), "3456789abcde");
    // An insertion of several characters is allowed when nothing is selected and the result fits:
    // 12 and 2 make 14.
    EXPECT_TRUE(f->ReplaceCharacters({0, 0}, "xy"));
    EXPECT_EQ(f->Text(), "xy3456789abcde");
    d->RemoveFromSuperview();
  }
  // The rule itself, in characters (not bytes).
  EXPECT_TRUE(NUIPasswordDialog::PasswordChangeAllowed(std::string(15, 'a'), {15, 0}, "b"));
  EXPECT_FALSE(NUIPasswordDialog::PasswordChangeAllowed(std::string(16, 'a'), {16, 0}, "b"));
  // Ten two-byte letters are 20 bytes but 10 characters, so one more fits; a count of bytes would
  // refuse it.
  EXPECT_TRUE(NUIPasswordDialog::PasswordChangeAllowed("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                                       "\xc3\xa9\xc3\xa9",
                                                       {10, 0}, "x"));
  // A selection with new text is refused even where the text is empty, while the deletion below is
  // allowed although 20 characters are already past the limit.
  EXPECT_FALSE(NUIPasswordDialog::PasswordChangeAllowed("", {0, 1}, "x"));
  EXPECT_TRUE(NUIPasswordDialog::PasswordChangeAllowed(std::string(20, 'a'), {0, 20}, ""));
}

struct MoveCase {
  bool kick;
  double keyboard;  // the on-screen keyboard's height; 0: none
  // How far the top edge moves up. The height grows by the same amount, so the bottom edge stays:
  // the take-over dialog goes from y 60 and height 200 to y -10 and height 270, and ends at 260
  // both times.
  double distance;
};

// With an on-screen keyboard (a phone's) the dialog moves up out of its way while the password is edited;
// without one (this platform: typed on a physical keyboard) it stays where it is.
TEST_F(Dialogs, TheDialogMovesUpWhileThePasswordIsEditedOnlyForAnOnScreenKeyboard) {
  for (const MoveCase& c : {MoveCase{true, 216, 70}, MoveCase{false, 216, 90}, MoveCase{true, 0, 0}, MoveCase{false, 0, 0}}) {
    SCOPED_TRACE(std::string(c.kick ? "take-over" : "password") + ", keyboard " + std::to_string(c.keyboard));
    // The height is a shared setting that lasts beyond one round, so each case sets its own before
    // it shows a dialog.
    PL::Settings::Update([&c](PL::Settings& s) { s.onScreenKeyboardHeight = c.keyboard; });
    NUIPasswordDialog* d = nullptr;
    if (c.kick) {
      auto* k = Show<NUIKickUserView>(true);
      k->button1Clicked();
      d = k;
    } else {
      d = Show<NUIAskPasswordView>();
    }
    const PL::Rect start = d->Frame();
    ASSERT_TRUE(d->mPasswordtextField->BecomeFirstResponder());
    // The frame is compared only after the loop's time has run on for 200 ms, to let the move
    // finish; the way back below gets the same.
    Advance(200ms);
    EXPECT_EQ(d->Frame(), PL::Rect(start.X(), start.Y() - c.distance, start.Width(), start.Height() + c.distance));
    // Typing goes on where the dialog is.
    EXPECT_TRUE(d->mPasswordtextField->TypeText("pw"));
    // Return ends the editing, and that alone brings the dialog back to its starting frame.
    EXPECT_TRUE(d->mPasswordtextField->PressReturn());
    Advance(200ms);
    EXPECT_FALSE(d->mPasswordtextField->IsEditing());
    EXPECT_EQ(d->Frame(), start);
    d->RemoveFromSuperview();
  }
}

TEST_F(Dialogs, TouchesOutsideTheDialogDoNothing) {
  for (bool kick : {true, false}) {
    SCOPED_TRACE(kick);
    m_commands.commands.clear();
    // The two branches give pointers to different classes, so one is cast to the common base to
    // let the conditional have a single type.
    PL::View* d = kick ? static_cast<PL::View*>(Show<NUIKickUserView>(false)) : Show<NUIAskPasswordView>();
    // In the take-over dialog's coordinates this point is (-88, -58), outside its frame, yet the
    // dialog claims it. That keeps touches beside it from reaching the screen below while it is
    // open.
    EXPECT_EQ(d->HitTest(d->ConvertFromWindow({2, 2})), d);
    GetWindow()->Tap({2, 2});
    GetWindow()->Tap({478, 318});
    EXPECT_TRUE(m_commands.commands.empty());
    d->RemoveFromSuperview();
  }
}

}  // namespace
}  // namespace Streaming_Test
