// The custom alert: layout, button routing, touches while it is shown, text changes, the one-button
// helper, and the rule on button titles.
#include "Common/NUICustomAlertView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Common/UIViewHelpers.h"
#include "app/Common/CommonFixture.h"
#include "platform/ui/Control.h"

namespace UI_Test {
namespace {

using OptText = std::optional<std::string>;

// Keeps each reported index in arrival order, so comparing the whole vector with {1} checks the
// index and also that there was exactly one report.
class RecordingDelegate : public NUICustomAlertViewProtocol {
 public:
  void customAlertViewClickedButtonAtIndex(int32_t index) override { pressed.push_back(index); }
  std::vector<int32_t> pressed;
};

// A view that counts the touches that reach it.
class TouchRecorder : public PL::View {
 public:
  using PL::View::View;
  // Neither override calls the base, so the counters go up once per call that this view itself
  // receives. A touch taken by a subview such as a button leaves them alone.
  void TouchesBegan(const PL::Touch&) override { ++began; }
  void TouchesEnded(const PL::Touch&) override { ++ended; }
  int began = 0, ended = 0;
};

// Builds alerts against the widget pictures of the bundle and turns views into points to tap. It
// opens no window: a test that needs show() to attach the alert calls ShowRootWindow() itself.
class NUICustomAlertViewTest : public CommonTest {
 protected:
  // The base set-up runs first because the pictures are written into the resource folder that it
  // prepares.
  void SetUp() override {
    CommonTest::SetUp();
    WriteWidgetPictures();
  }
  // Fills the button titles from the left: 0 gives none, 1 gives "No", 2 adds "Yes" and 3 adds
  // "Maybe". The remaining ones are passed as nullopt, so a second button is not requested without
  // a first. The delegate is a plain pointer to an object of the test, which has to stay alive
  // while buttons can be pressed.
  static PL::Ref<NUICustomAlertView> MakeAlert(const OptText& title, const OptText& message, int buttons,
                                               NUICustomAlertViewProtocol* delegate = nullptr) {
    const OptText b1 = buttons >= 1 ? OptText("No") : std::nullopt;
    const OptText b2 = buttons >= 2 ? OptText("Yes") : std::nullopt;
    const OptText b3 = buttons >= 3 ? OptText("Maybe") : std::nullopt;
    return PL::Make<NUICustomAlertView>(title, message, delegate, b1, b2, b3);
  }
  // The index is zero-based, like the one the delegate receives. The result is null when the alert
  // was made without that button, and an index other than 0 or 1 gives the third.
  static NUICustomButtonView* Button(const NUICustomAlertView& alert, int index) {
    return index == 0 ? alert.mButton1() : index == 1 ? alert.mButton2() : alert.mButton3();
  }
  // The centre of a view, in window coordinates.
  static PL::Point CentreInWindow(const PL::View& v) {
    // Bounds are in the view's own coordinates while Tap and TouchDown work in the window's, so
    // the midpoint has to be converted before it is used as a touch point.
    return v.ConvertToWindow(PL::Point{v.Bounds().MidX(), v.Bounds().MidY()});
  }
};

// The expected numbers follow one downward flow. A title starts at 15 and the message 5 below it,
// so a 20-point title puts the message at 40; a 40-point message then puts the buttons at 40 + 40
// + 5 = 85. From that button line the height adds 10 for no button, 60 for one row and 165 for
// three stacked buttons, giving 95, 145 and 250. Two buttons share the row: 137.5 + 5 + 137.5 =
// 280, the width of a single one.
TEST_F(NUICustomAlertViewTest, LayoutTable) {
  const std::string title = "Title";                  // 45 points in bold 16: one line
  const std::string longTitle(40, 'A');               // 360 points: two lines
  const std::string message = "Hello";                // 45 points: two lines (one more than needed)
  const std::string longMessage(70, 'm');             // 630 points: four lines
  // An empty titleFrame or messageFrame means that the label must not exist. The size of
  // buttonFrames is the number of buttons that must exist.
  struct Case {
    OptText title, message;
    int buttons;
    std::optional<PL::Rect> titleFrame, messageFrame;
    std::vector<PL::Rect> buttonFrames;
    double height;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {none, none, 0, none, none, {}, 45},
      {title, none, 0, PL::Rect(8, 15, 278, 20), none, {}, 60},
      {none, message, 0, none, PL::Rect(10, 25, 280, 40), {}, 80},  // 25 + message + 5 + 10
      {title, message, 0, PL::Rect(8, 15, 278, 20), PL::Rect(10, 40, 280, 40), {}, 95},
      {title, message, 1, PL::Rect(8, 15, 278, 20), PL::Rect(10, 40, 280, 40), {PL::Rect(7, 85, 280, 45)}, 145},
      {title, message, 2, PL::Rect(8, 15, 278, 20), PL::Rect(10, 40, 280, 40),
       {PL::Rect(7, 85, 137.5, 45), PL::Rect(149.5, 85, 137.5, 45)}, 145},
      {title, message, 3, PL::Rect(8, 15, 278, 20), PL::Rect(10, 40, 280, 40),
       {PL::Rect(10, 85, 275, 45), PL::Rect(10, 135, 275, 45), PL::Rect(10, 185, 275, 45)}, 250},
      {none, none, 1, none, none, {PL::Rect(7, 35, 280, 45)}, 95},
      {none, message, 2, none, PL::Rect(10, 25, 280, 40), {PL::Rect(7, 70, 137.5, 45), PL::Rect(149.5, 70, 137.5, 45)}, 130},
      {title, none, 3, PL::Rect(8, 15, 278, 20), none,
       {PL::Rect(10, 50, 275, 45), PL::Rect(10, 100, 275, 45), PL::Rect(10, 150, 275, 45)}, 215},
      {longTitle, longMessage, 3, PL::Rect(8, 15, 278, 40), PL::Rect(10, 60, 280, 80),
       {PL::Rect(10, 145, 275, 45), PL::Rect(10, 195, 275, 45), PL::Rect(10, 245, 275, 45)}, 310},
      // Texts without a visible character count as none.
      {std::string("   "), std::string("\t\n"), 0, none, none, {}, 45},
      {std::string(""), std::string(""), 0, none, none, {}, 45},
  };
  // The alerts are never shown here, so these checks cover the layout made during construction,
  // with no window involved.
  for (const Case& c : cases) {
    SCOPED_TRACE((c.title ? "title '" + *c.title + "'" : std::string("no title")) + ", " +
                 (c.message ? "message '" + *c.message + "'" : std::string("no message")) + ", " +
                 std::to_string(c.buttons) + " buttons");
    PL::Ref<NUICustomAlertView> alert = MakeAlert(c.title, c.message, c.buttons);
    // The frame is centred on the 480 x 320 landscape screen. With a height of 145 this gives x =
    // 90 and y = 87.5; the halves are kept, not rounded.
    const PL::Rect frame((480 - 300) / 2.0, (320 - c.height) / 2, 300, c.height);
    EXPECT_EQ(alert->Frame(), frame);
    EXPECT_EQ(alert->mViewFrame(), frame);
    EXPECT_EQ(alert->mBackgroundView()->Frame(), PL::Rect(0, 0, 300, c.height));
    EXPECT_EQ(alert->mBackgroundView()->ImageName(), "custom_alert_view_bkgrnd.png");
    // Label and expected frame must be both present or both absent. It is an ASSERT because the
    // block below dereferences the label.
    ASSERT_EQ(alert->mTitle() != nullptr, c.titleFrame.has_value());
    if (c.titleFrame) {
      EXPECT_EQ(alert->mTitle()->Frame(), *c.titleFrame);
      EXPECT_EQ(alert->mTitle()->Text(), *c.title);
      EXPECT_EQ(alert->mTitle()->GetFont(), PL::Font::BoldSystem(16));
      EXPECT_EQ(alert->mTitle()->TextColor(), PL::Color::WhiteColor());
      EXPECT_EQ(alert->mTitle()->Alignment(), PL::TextAlignment::Center);
    }
    ASSERT_EQ(alert->mMessage() != nullptr, c.messageFrame.has_value());
    if (c.messageFrame) {
      EXPECT_EQ(alert->mMessage()->Frame(), *c.messageFrame);
      EXPECT_EQ(alert->mMessage()->Text(), *c.message);
      EXPECT_EQ(alert->mMessage()->GetFont(), PL::Font::System(14));
      EXPECT_EQ(alert->mMessage()->Alignment(), PL::TextAlignment::Left);
      EXPECT_EQ(alert->mMessage()->NumberOfLines(), 0);
    }
    const char* labels[] = {"No", "Yes", "Maybe"};
    // The first button has a picture of its own; the second and the third share the "yes" picture.
    const char* pictures[] = {"custom_alert_no_button.png", "custom_alert_yes_button.png", "custom_alert_yes_button.png"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("button " + std::to_string(i + 1));
      NUICustomButtonView* b = Button(*alert, i);
      // Buttons are present exactly for the indices below the expected count, so this also catches
      // a button too many.
      ASSERT_EQ(b != nullptr, i < static_cast<int>(c.buttonFrames.size()));
      if (!b) continue;
      EXPECT_EQ(b->Frame(), c.buttonFrames[i]);
      EXPECT_EQ(b->mButton()->Frame(), PL::Rect(0, 0, c.buttonFrames[i].Width(), 45));
      // The label is inset by 3 at the left and the top and reaches the button's right and bottom
      // edges: for a width of 280 it runs from 3 to 280, and 3 + 42 = 45.
      EXPECT_EQ(b->mLabel()->Frame(), PL::Rect(3, 3, c.buttonFrames[i].Width() - 3, 42));
      EXPECT_EQ(b->mLabel()->Text(), labels[i]);
      EXPECT_EQ(b->mLabel()->TextColor(), PL::Color::WhiteColor());
      ASSERT_NE(b->mButton()->BackgroundImage(), nullptr);
      EXPECT_EQ(b->mButton()->BackgroundImage()->Name(), pictures[i]);
      EXPECT_TRUE(b->mButton()->IsExclusiveTouch());
    }
    EXPECT_FALSE(alert->mAutoDismiss());
  }
}

TEST_F(NUICustomAlertViewTest, CentredOnTheLandscapeScreen) {
  const std::pair<double, double> screens[] = {{320, 480}, {320, 568}, {768, 1024}};
  // The pairs are portrait sizes, so the expected frame swaps them: h is the landscape width and w
  // its height. For 320 x 568 the alert lies at (568 - 300) / 2 = 134 and (320 - 145) / 2 = 87.5.
  for (const auto& [w, h] : screens) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    // The size must be set before the alert is made, because the frame is checked without a call
    // to show().
    SetScreen(w, h);
    PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::string("Hello"), 1);
    EXPECT_EQ(alert->Frame(), PL::Rect((h - 300) / 2, (w - 145) / 2, 300, 145));
  }
}

// Covers each button of the one-, two- and three-button alerts twice: once by sending the control
// event directly, once by a tap that must also find the button by hit testing. That makes 6
// buttons and 12 presses.
TEST_F(NUICustomAlertViewTest, ButtonRouting) {
  PL::View* root = ShowRootWindow();
  for (int buttons = 1; buttons <= 3; ++buttons) {
    for (int press = 0; press < buttons; ++press) {
      for (bool byTouch : {false, true}) {
        SCOPED_TRACE(std::to_string(buttons) + " buttons, press " + std::to_string(press) + (byTouch ? " by touch" : " by action"));
        // A new delegate for each press keeps earlier indices out of the comparison. It is
        // declared before the alert and so is destroyed after it.
        RecordingDelegate delegate;
        PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::string("Hello"), buttons, &delegate);
        alert->show();
        ASSERT_EQ(alert->Superview(), root);
        NUICustomButtonView* b = Button(*alert, press);
        if (byTouch) {
          EXPECT_EQ(GetWindow()->Tap(CentreInWindow(*b->mButton())).Get(), b->mButton());
        } else {
          b->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
        }
        // The reported index is the button's zero-based position, so "Yes" reports 1 whether or
        // not a third button exists.
        EXPECT_EQ(delegate.pressed, std::vector<int32_t>{press});
        EXPECT_EQ(alert->Superview(), nullptr);
        EXPECT_EQ(alert->RetainCount(), 1);  // only the test holds it now
      }
    }
  }
}

// The null delegate must be tolerated, and the press must still take the alert off the root view.
// The test's own reference keeps the alert alive, which is why the same object can be shown a
// second time.
TEST_F(NUICustomAlertViewTest, WithoutDelegateAButtonOnlyCloses) {
  PL::View* root = ShowRootWindow();
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::nullopt, 2);
  alert->show();
  ASSERT_EQ(alert->Superview(), root);
  alert->mButton2()->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(alert->Superview(), nullptr);
  // A touch that only goes down and comes up outside does nothing.
  alert->show();
  // Both events go out in one call as a mask. Neither is kTouchUpInside, the event that closes the
  // alert above, so it has to stay on the root view.
  alert->mButton1()->mButton()->SendActions(PL::ControlEvent::kTouchDown | PL::ControlEvent::kTouchUpOutside);
  EXPECT_EQ(alert->Superview(), root);
}

TEST_F(NUICustomAlertViewTest, SwallowsTouchesOutsideItself) {
  PL::View* root = ShowRootWindow();
  PL::Ref<TouchRecorder> behind = PL::Make<TouchRecorder>(root->Bounds());
  root->AddSubview(behind);
  PL::Ref<PL::Button> behindButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, 60, 60));
  int behindPresses = 0;
  behindButton->AddTarget(this, [&](PL::Control&) { ++behindPresses; }, PL::ControlEvent::kTouchUpInside);
  behind->AddSubview(behindButton);

  // These taps before the alert set the baseline: one press of the button and one touch of the
  // view around it. The later checks expect the same counts, which shows that nothing leaked
  // through.
  EXPECT_EQ(GetWindow()->Tap({30, 30}).Get(), behindButton.Get());
  EXPECT_EQ(behindPresses, 1);
  EXPECT_EQ(GetWindow()->Tap({300, 300}).Get(), behind.Get());
  EXPECT_EQ(behind->began, 1);

  RecordingDelegate delegate;
  // With no buttons, no tap in this test can close the alert, so the same one stays up for all the
  // points below.
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::nullopt, std::string("Only a message"), 0, &delegate);
  alert->show();
  alert.Reset();  // the root view holds it now
  // The last subview is the one added most recently. The raw pointer stays valid because the root
  // view still holds the alert.
  NUICustomAlertView* shown = dynamic_cast<NUICustomAlertView*>(root->Subviews().back().Get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Frame(), PL::Rect(90, (320 - 80) / 2.0, 300, 80));
  // The alert covers x from 90 to 390 and y from 120 to 200. All four points lie outside it, two
  // of them at screen corners, so the alert has to claim touches well beyond its own frame.
  for (PL::Point p : {PL::Point{30, 30}, PL::Point{300, 300}, PL::Point{479, 0}, PL::Point{0, 319}}) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    EXPECT_EQ(GetWindow()->Tap(p).Get(), shown);
  }
  // Inside the alert, away from any button, the alert takes the touch as well.
  EXPECT_EQ(GetWindow()->Tap({200, 160}).Get(), shown);
  EXPECT_EQ(behindPresses, 1);
  EXPECT_EQ(behind->began, 1);
  EXPECT_EQ(behind->ended, 1);
  EXPECT_TRUE(delegate.pressed.empty());

  // A hidden alert takes nothing.
  shown->SetHidden(true);
  EXPECT_EQ(GetWindow()->Tap({30, 30}).Get(), behindButton.Get());
  EXPECT_EQ(behindPresses, 2);
}

// Claiming the touches outside must not hide the alert's own buttons from hit testing. The same
// point (30, 30) is tapped before and after the alert closes: first the alert takes it, then the
// button behind, so behindPresses ends at 1.
TEST_F(NUICustomAlertViewTest, ButtonsWorkWhileOthersAreSwallowed) {
  PL::View* root = ShowRootWindow();
  PL::Ref<PL::Button> behindButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, 60, 60));
  int behindPresses = 0;
  behindButton->AddTarget(this, [&](PL::Control&) { ++behindPresses; }, PL::ControlEvent::kTouchUpInside);
  root->AddSubview(behindButton);
  RecordingDelegate delegate;
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::string("Hello"), 2, &delegate);
  alert->show();
  EXPECT_EQ(GetWindow()->Tap({30, 30}).Get(), alert.Get());
  EXPECT_EQ(GetWindow()->Tap(CentreInWindow(*alert->mButton2()->mButton())).Get(), alert->mButton2()->mButton());
  EXPECT_EQ(delegate.pressed, std::vector<int32_t>{1});
  EXPECT_EQ(alert->Superview(), nullptr);
  EXPECT_EQ(GetWindow()->Tap({30, 30}).Get(), behindButton.Get());
  EXPECT_EQ(behindPresses, 1);
}

TEST_F(NUICustomAlertViewTest, AlertGoneDuringATouchIsNotCalled) {
  ShowRootWindow();
  RecordingDelegate delegate;
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::nullopt, 1, &delegate);
  alert->show();
  // A reference of its own keeps the button alive after the alert is gone, so the touch can still
  // end on a live control.
  PL::Ref<PL::Button> button(alert->mButton1()->mButton());
  const PL::Point centre = CentreInWindow(*button);
  ASSERT_EQ(GetWindow()->TouchDown(centre).Get(), button.Get());
  // The alert goes away (a new full-screen view took it) while the finger is down.
  alert->RemoveFromSuperview();
  // The root view has already let go, so this drops the test's reference, the last one it holds.
  // The touch that ends next must not call into the alert.
  alert.Reset();
  GetWindow()->TouchUp(centre);
  EXPECT_TRUE(delegate.pressed.empty());
}

TEST_F(NUICustomAlertViewTest, ChangeTitleAndMessage) {
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::string("Hello"), 1);
  ASSERT_EQ(alert->Frame().Height(), 145);

  // Neither text: no new layout.
  alert->SetFrame(PL::Rect(1, 2, 3, 4));
  alert->changeTitleAndMsg(std::nullopt, std::nullopt);
  EXPECT_EQ(alert->Frame(), PL::Rect(1, 2, 3, 4));

  // A longer title takes two lines and pushes the rest down.
  alert->changeTitleAndMsg(std::string(40, 'A'), std::nullopt);
  EXPECT_EQ(alert->mTitle()->Text(), std::string(40, 'A'));
  EXPECT_EQ(alert->mTitle()->Frame(), PL::Rect(8, 15, 278, 40));
  EXPECT_EQ(alert->mMessage()->Frame(), PL::Rect(10, 60, 280, 40));
  EXPECT_EQ(alert->mButton1()->Frame(), PL::Rect(7, 105, 280, 45));
  EXPECT_EQ(alert->Frame(), PL::Rect(90, (320 - 165) / 2.0, 300, 165));

  // The long title of the previous step stays. The message grows from 40 to 80, which adds 40 to
  // the height: 165 + 40 = 205.
  alert->changeTitleAndMsg(std::nullopt, std::string(70, 'm'));
  EXPECT_EQ(alert->mMessage()->Frame(), PL::Rect(10, 60, 280, 80));
  EXPECT_EQ(alert->Frame().Height(), 205);
}

// Changing a text does not create a label that the alert was made without. The height therefore
// stays at the 80 of a message alone, and no label among the direct subviews carries the new
// title.
TEST_F(NUICustomAlertViewTest, ChangedTextForAMissingLabelIsNotShown) {
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::nullopt, std::string("Hello"), 0);
  alert->changeTitleAndMsg(std::string("Late title"), std::nullopt);
  EXPECT_EQ(alert->mTitle(), nullptr);
  EXPECT_EQ(alert->Frame().Height(), 80);
  for (const auto& sub : alert->Subviews()) {
    if (auto* label = dynamic_cast<PL::Label*>(sub.Get())) {
      EXPECT_NE(label->Text(), "Late title");
    }
  }
}

TEST_F(NUICustomAlertViewTest, AutoDismissFlag) {
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::nullopt, 1);
  EXPECT_FALSE(alert->mAutoDismiss());
  alert->setMAutoDismiss(true);
  EXPECT_TRUE(alert->mAutoDismiss());
}

// No root window is opened, so show() has nothing to attach to. The count of 1 proves that the
// attempt left no extra reference behind.
TEST_F(NUICustomAlertViewTest, ShowWithoutARootViewShowsNothing) {
  PL::Ref<NUICustomAlertView> alert = MakeAlert(std::string("Title"), std::nullopt, 1);
  alert->show();
  EXPECT_EQ(alert->Superview(), nullptr);
  EXPECT_EQ(alert->RetainCount(), 1);
  showCustomAlert(std::string("Title"), std::string("Message"));  // nothing to show it on; nothing leaks
}

TEST_F(NUICustomAlertViewTest, SecondButtonWithoutFirst) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a bare fork, which is more reliable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a debug build the statement must die with this message. With NDEBUG defined the macro just
  // runs the statement, and the block below checks the result.
  EXPECT_DEBUG_DEATH(
      {
        PL::Ref<NUICustomAlertView> alert =
            PL::Make<NUICustomAlertView>(std::string("Title"), std::string("Hello"), nullptr, std::nullopt, std::string("Yes"));
      },
      "First Button can't be NULL if 2nd button is not NULL");
#ifdef NDEBUG
  // A release build keeps the second button in its own place, and it still reports its index.
  ShowRootWindow();
  RecordingDelegate delegate;
  // A blank first title counts as no title, so the first button is missing. The second keeps the
  // right half of the row at x = 149.5 and still reports 1.
  PL::Ref<NUICustomAlertView> alert =
      PL::Make<NUICustomAlertView>(std::string("Title"), std::string("Hello"), &delegate, std::string("  "), std::string("Yes"));
  EXPECT_EQ(alert->mButton1(), nullptr);
  ASSERT_NE(alert->mButton2(), nullptr);
  EXPECT_EQ(alert->mButton2()->Frame(), PL::Rect(149.5, 85, 137.5, 45));
  alert->show();
  alert->mButton2()->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  EXPECT_EQ(delegate.pressed, std::vector<int32_t>{1});
  EXPECT_EQ(alert->Superview(), nullptr);
#endif
}

// Adds the string table that showCustomAlert() looks its keys up in, and a way to find the alert
// it puts up, since the tests get no pointer from the call.
class ShowCustomAlertTest : public NUICustomAlertViewTest {
 protected:
  void SetUp() override {
    NUICustomAlertViewTest::SetUp();
    // The table must be in place before a test calls showCustomAlert(). OKText is the label of its
    // single button.
    WriteResource("Localizable.strings", "OKText = OK\nTACServerDownTitle = Server unavailable\n"
                                         "TACServerDownMsg = Please try again later.\n");
  }
  // Returns null when there is no root window, when the root view is empty, or when its top
  // subview is not an alert. The pointer does not own the alert and is good only while the root
  // view holds it.
  NUICustomAlertView* Shown() const {
    if (!RootView() || RootView()->Subviews().empty()) return nullptr;
    return dynamic_cast<NUICustomAlertView*>(RootView()->Subviews().back().Get());
  }
};

TEST_F(ShowCustomAlertTest, LocalisedTextsAndOneButton) {
  ShowRootWindow();
  showCustomAlert(std::string("TACServerDownTitle"), std::string("TACServerDownMsg"));
  NUICustomAlertView* alert = Shown();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->RetainCount(), 1);  // the root view's; the creator gave its own up
  ASSERT_NE(alert->mTitle(), nullptr);
  EXPECT_EQ(alert->mTitle()->Text(), "Server unavailable");
  ASSERT_NE(alert->mMessage(), nullptr);
  EXPECT_EQ(alert->mMessage()->Text(), "Please try again later.");
  ASSERT_NE(alert->mButton1(), nullptr);
  EXPECT_EQ(alert->mButton1()->mLabel()->Text(), "OK");
  EXPECT_EQ(alert->mButton2(), nullptr);
  EXPECT_EQ(alert->mDelegate(), nullptr);
  EXPECT_FALSE(alert->mAutoDismiss());

  GetWindow()->Tap(CentreInWindow(*alert->mButton1()->mButton()));
  // The tap released the last reference, so the old pointer must not be used any more; the root
  // view is asked again instead.
  EXPECT_EQ(Shown(), nullptr);
}

// An absent or empty key gives no label at all, while a key that is not in the table is shown as
// its own text.
TEST_F(ShowCustomAlertTest, MissingAndUnknownKeys) {
  struct Case {
    OptText titleKey, messageKey;
    OptText title, message;
  };
  const Case cases[] = {
      {std::nullopt, std::string("TACServerDownMsg"), std::nullopt, std::string("Please try again later.")},
      {std::string(""), std::string("TACServerDownMsg"), std::nullopt, std::string("Please try again later.")},
      {std::string("TACServerDownTitle"), std::nullopt, std::string("Server unavailable"), std::nullopt},
      {std::string("Not a key"), std::string("Shown as it is"), std::string("Not a key"), std::string("Shown as it is")},
  };
  ShowRootWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE((c.titleKey ? *c.titleKey : "<none>") + " / " + (c.messageKey ? *c.messageKey : "<none>"));
    showCustomAlert(c.titleKey, c.messageKey);
    NUICustomAlertView* alert = Shown();
    ASSERT_NE(alert, nullptr);
    // A missing label maps to nullopt, which keeps it distinct from a label with an empty text.
    EXPECT_EQ(alert->mTitle() ? OptText(alert->mTitle()->Text()) : std::nullopt, c.title);
    EXPECT_EQ(alert->mMessage() ? OptText(alert->mMessage()->Text()) : std::nullopt, c.message);
    // Calls the button's handler directly, without a control event. The alert has to go before the
    // next case, because all cases share one root view.
    alert->button1Clicked();
    EXPECT_EQ(Shown(), nullptr);
  }
}

}  // namespace
}  // namespace UI_Test
