// The waiting box, the two-choice sheet and the image button with a label.
#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <string>
#include <vector>

#include "Common/NUICustomActionSheet.h"
#include "Common/NUICustomButtonView.h"
#include "Common/NUIProgressView.h"
#include "app/Common/CommonFixture.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"

namespace UI_Test {
namespace {

using namespace std::chrono_literals;

class WidgetsTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    // The pictures are written once the base fixture is set up and before a test makes a widget,
    // since the tests look for the background and the spinner picture by name.
    WriteWidgetPictures();
  }
};

// ---- NUIProgressView

TEST_F(WidgetsTest, ProgressViewLayoutTable) {
  // Bold 18: 10.125 points a character, lines 22.5 high.
  const std::string shortText = "Please wait";  // 111.4 points
  const std::string longText(50, 'x');          // 506.25 points: 2.2 widths of 230
  // The label is as high as its wrapped lines, with one line more in the spinner form, and an
  // empty message still takes one line. The box is centred on the longer screen side, as in
  // landscape, though the sizes are given in portrait: (480 - 250) / 2 = 115 and (1024 - 250) / 2
  // = 387.
  struct Case {
    bool spinner;
    std::string message;
    double screenWidth, screenHeight;
    double lines;
    double x;
  };
  const Case cases[] = {
      {false, shortText, 320, 480, 1, 115},  {true, shortText, 320, 480, 2, 115},
      {false, longText, 320, 480, 3, 115},   {true, longText, 320, 480, 4, 115},
      {false, shortText, 320, 568, 1, 159},  {false, shortText, 768, 1024, 1, 387},
      {false, "", 320, 480, 1, 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spinner ? "spinner, " : "indicator, ") + c.message + ", " + std::to_string(c.screenHeight));
    SetScreen(c.screenWidth, c.screenHeight);
    PL::Ref<NUIProgressView> v = c.spinner ? NUIProgressView::initWithSpinnerAndMsg(c.message) : NUIProgressView::initWithMessage(c.message);
    // The 71 points are the 53 above the label and 18 below it, so a one-line box is 93.5 high.
    const double labelHeight = 22.5 * c.lines, h = labelHeight + 71;
    // Adding half of what the shorter side has beyond 320 centres the box on that side. For 768
    // this is 224, and a 93.5 high box lies at 113.25 + 224 = 337.25, the same as (768 - 93.5) /
    // 2.
    const double extraHeight = (std::min(c.screenWidth, c.screenHeight) - 320) / 2;
    EXPECT_EQ(v->Frame(), PL::Rect(c.x, (320 - h) / 2 + extraHeight, 250, h));
    EXPECT_EQ(v->mMsgLabel()->Frame(), PL::Rect(10, 53, 230, labelHeight));
    EXPECT_EQ(v->mMsgLabel()->Text(), c.message);
    EXPECT_EQ(v->mMsgLabel()->GetFont(), PL::Font::BoldSystem(18));
    EXPECT_EQ(v->mMsgLabel()->TextColor(), PL::Color::WhiteColor());
    EXPECT_EQ(v->mMsgLabel()->Alignment(), PL::TextAlignment::Center);
    EXPECT_DOUBLE_EQ(v->Alpha(), 0.9);
    ASSERT_NE(v->mBgImage(), nullptr);
    EXPECT_EQ(v->mBgImage()->Name(), "custom_alert_view_bkgrnd.png");
    // A box has either the turning picture or the activity indicator, and the accessor of the
    // other one gives null. Both take the same 25 point square, centred in the width of 250: (250
    // - 25) / 2 = 112.5.
    if (c.spinner) {
      EXPECT_EQ(v->mProgressIndicator(), nullptr);
      ASSERT_NE(v->mAnimImageView(), nullptr);
      EXPECT_EQ(v->mAnimImageView()->Frame(), PL::Rect(112.5, 13, 25, 25));
      EXPECT_EQ(v->mAnimImageView()->ImageName(), "spinner.png");
    } else {
      EXPECT_EQ(v->mAnimImageView(), nullptr);
      ASSERT_NE(v->mProgressIndicator(), nullptr);
      EXPECT_EQ(v->mProgressIndicator()->Frame(), PL::Rect(112.5, 13, 25, 25));
      EXPECT_TRUE(v->mProgressIndicator()->IsAnimating());
      EXPECT_FALSE(v->mProgressIndicator()->IsHidden());
      EXPECT_TRUE(v->mProgressIndicator()->HidesWhenStopped());
    }
  }
}

TEST_F(WidgetsTest, ProgressSpinnerTurnsUntilStopped) {
  PL::Ref<NUIProgressView> v = NUIProgressView::initWithSpinnerAndMsg("Loading");
  PL::Layer* layer = v->mAnimImageView()->GetLayer();
  // The cast gives null both when no animation has this key and when it is of another type, so the
  // check below has to come before the values are read.
  auto* spin = dynamic_cast<PL::BasicAnimation*>(layer->AnimationForKey("360"));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->KeyPath(), "transform.rotation");
  EXPECT_DOUBLE_EQ(spin->From(), 0);
  EXPECT_DOUBLE_EQ(spin->To(), 2 * std::numbers::pi);
  // At speed 2 a duration of 3 seconds makes one turn in 1.5 seconds, so the ten minutes below
  // cover 400 turns.
  EXPECT_DOUBLE_EQ(spin->Duration(), 3);
  EXPECT_DOUBLE_EQ(spin->Speed(), 2);
  EXPECT_EQ(spin->RepeatCount(), PL::Animation::kForever);
  // It keeps turning however long the wait.
  Advance(10min);
  EXPECT_NE(layer->AnimationForKey("360"), nullptr);
  v->stopAnimation();
  EXPECT_EQ(layer->AnimationForKey("360"), nullptr);
  Turn();
}

// The same stopAnimation serves the form without a spinner: there it stops the indicator, which
// then hides itself because it hides when stopped.
TEST_F(WidgetsTest, ProgressIndicatorStops) {
  PL::Ref<NUIProgressView> v = NUIProgressView::initWithMessage("Loading");
  v->stopAnimation();
  EXPECT_FALSE(v->mProgressIndicator()->IsAnimating());
  EXPECT_TRUE(v->mProgressIndicator()->IsHidden());
}

// A new message lays the box out with other margins than construction does: the label moves up
// from 53 to 45 and 10 points stay below it. The spinner form gets no extra line here, so "Done"
// makes a box of 22.5 + 55 = 77.5 points in both forms.
TEST_F(WidgetsTest, ProgressSetMessage) {
  struct Case {
    std::string message;
    double lines;
  };
  const Case cases[] = {{"Done", 1}, {std::string(50, 'x'), 3}, {"", 1}};
  for (bool spinner : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(spinner ? "spinner " : "indicator ") + c.message);
      PL::Ref<NUIProgressView> v = spinner ? NUIProgressView::initWithSpinnerAndMsg("Start") : NUIProgressView::initWithMessage("Start");
      v->setMessage(c.message);
      const double labelHeight = 22.5 * c.lines, h = labelHeight + 55;
      EXPECT_EQ(v->mMsgLabel()->Frame(), PL::Rect(10, 45, 230, labelHeight));
      EXPECT_EQ(v->mMsgLabel()->Text(), c.message);
      EXPECT_EQ(v->Frame(), PL::Rect(115, (320 - h) / 2, 250, h));
    }
  }
}

// The box paints its background itself in DrawRect, over its whole bounds. The height of 93.5 is
// that of a one-line message, 22.5 + 71.
TEST_F(WidgetsTest, ProgressDrawsItsBackground) {
  PL::Ref<NUIProgressView> v = NUIProgressView::initWithMessage("Loading");
  PL::GraphicsContext context;
  v->DrawRect(context, v->Bounds());
  EXPECT_EQ(context.Describe(), "DrawImage 0 0 250 93.5 custom_alert_view_bkgrnd.png\n");
}

// ---- NUICustomActionSheet

// A directory-like screen: a view that is the sheet's delegate, with a button of its own.
class ParentScreen : public PL::View, public PL::ActionSheetDelegate {
 public:
  using PL::View::View;
  // Keeps the indexes in the order of the choices, so a test sees both a wrong button and a choice
  // reported twice.
  void ClickedButtonAtIndex(PL::ActionSheet&, int32_t index) override { chosen.push_back(index); }
  // Counts touches that land on the screen's own surface; those taken by its button do not come
  // here.
  void TouchesBegan(const PL::Touch&) override { ++touches; }
  std::vector<int32_t> chosen;
  int touches = 0;
};

TEST_F(WidgetsTest, ActionSheetHasTwoChoicesAndNoCancel) {
  PL::View* root = ShowRootWindow();
  PL::Ref<ParentScreen> parent = PL::Make<ParentScreen>(root->Bounds());
  root->AddSubview(parent);
  PL::Ref<NUICustomActionSheet> sheet = PL::Make<NUICustomActionSheet>(parent.Get(), "Play to", "Copy to");
  EXPECT_EQ(sheet->Title(), "");
  EXPECT_EQ(sheet->NumberOfButtons(), 2);
  EXPECT_EQ(sheet->ButtonTitle(0), "Play to");
  EXPECT_EQ(sheet->ButtonTitle(1), "Copy to");
  // An index of -1 means that the sheet has no such button, so neither choice is treated as cancel
  // or as destructive.
  EXPECT_EQ(sheet->CancelButtonIndex(), -1);
  EXPECT_EQ(sheet->DestructiveButtonIndex(), -1);
  EXPECT_EQ(sheet->Delegate(), parent.Get());
  EXPECT_EQ(sheet->mParent(), parent.Get());

  // The second round shows the same sheet again after a choice has closed it, so a sheet must stay
  // usable after its first answer.
  for (int32_t index : {1, 0}) {
    SCOPED_TRACE(index);
    sheet->ShowInView(parent.Get());
    PL::Button* b = sheet->ButtonAt(index);
    // Tap takes a point in window coordinates, while the button's bounds are in its own.
    const PL::Point centre = b->ConvertToWindow({b->Bounds().MidX(), b->Bounds().MidY()});
    EXPECT_EQ(GetWindow()->Tap(centre).Get(), b);
    EXPECT_FALSE(sheet->IsVisible());
  }
  EXPECT_EQ(parent->chosen, (std::vector<int32_t>{1, 0}));
}

TEST_F(WidgetsTest, ActionSheetPassesTouchesOutsideToItsParent) {
  PL::View* root = ShowRootWindow();
  // The parent is set off from the window's corner so that a point handed on without conversion
  // between the two would hit the wrong place.
  PL::Ref<ParentScreen> parent = PL::Make<ParentScreen>(PL::Rect(20, 10, 400, 300));
  root->AddSubview(parent);
  PL::Ref<PL::Button> refresh = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(10, 10, 50, 30));
  int refreshes = 0;
  refresh->AddTarget(this, [&](PL::Control&) { ++refreshes; }, PL::ControlEvent::kTouchUpInside);
  parent->AddSubview(refresh);

  PL::Ref<NUICustomActionSheet> sheet = PL::Make<NUICustomActionSheet>(parent.Get(), "One", "Two");
  sheet->ShowInView(parent.Get());
  ASSERT_TRUE(sheet->IsVisible());
  // With a window at hand the sheet becomes the window's child and not the parent's, so touches
  // beside it reach the parent only if the sheet hands them on.
  ASSERT_EQ(sheet->Superview(), GetWindow());

  // The parent's button lies at (30, 20) in the window: the tap reaches it through the sheet.
  EXPECT_EQ(GetWindow()->Tap({40, 30}).Get(), refresh.Get());
  EXPECT_EQ(refreshes, 1);
  // In the parent this is (180, 90), outside its button, so the parent itself gets the touch.
  EXPECT_EQ(GetWindow()->Tap({200, 100}).Get(), parent.Get());
  EXPECT_EQ(parent->touches, 1);
  // Outside the parent as well: the sheet does not take the touch; what lies there gets it.
  EXPECT_EQ(GetWindow()->Tap({5, 5}).Get(), root);
  // A touch outside neither closes the sheet nor counts as a choice.
  EXPECT_TRUE(sheet->IsVisible());
  EXPECT_TRUE(parent->chosen.empty());
}

// Parent and sheet would ask each other without end if the sheet did not break the circle, so each
// hit test here must come back with the view below the sheet.
TEST_F(WidgetsTest, ActionSheetInsideItsParentAsksTheParentOnce) {
  // Without a window the sheet is shown inside the parent itself, which asks the sheet again.
  PL::Ref<ParentScreen> parent = PL::Make<ParentScreen>(PL::Rect(0, 0, 320, 480));
  PL::Ref<PL::Button> other = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(0, 0, 50, 50));
  parent->AddSubview(other);
  PL::Ref<NUICustomActionSheet> sheet = PL::Make<NUICustomActionSheet>(parent.Get(), "One", "Two");
  sheet->ShowInView(parent.Get());
  ASSERT_EQ(sheet->Superview(), parent.Get());
  EXPECT_EQ(parent->HitTest({10, 10}), other.Get());
  EXPECT_EQ(parent->HitTest({200, 100}), parent.Get());
  sheet->Dismiss();
}

TEST_F(WidgetsTest, ActionSheetWithoutParentOrDelegate) {
  PL::Ref<NUICustomActionSheet> sheet = PL::Make<NUICustomActionSheet>(nullptr, "One", "Two");
  EXPECT_EQ(sheet->Delegate(), nullptr);
  sheet->SetFrame(PL::Rect(0, 200, 320, 100));
  // The point is in the sheet's own coordinates and lies 50 points above its top edge. With no
  // parent to pass the question to, the answer is null.
  EXPECT_EQ(sheet->HitTest({10, -50}), nullptr);
  // A parent that is no sheet delegate is kept, but tells nobody.
  PL::Ref<PL::View> plain = PL::Make<PL::View>(PL::Rect(0, 0, 320, 480));
  PL::Ref<NUICustomActionSheet> sheet2 = PL::Make<NUICustomActionSheet>(plain.Get(), "One", "Two");
  // The delegate depends on the parent's type: a plain view is remembered as the parent, but
  // choices have nowhere to go.
  EXPECT_EQ(sheet2->Delegate(), nullptr);
  EXPECT_EQ(sheet2->mParent(), plain.Get());
}

// ---- NUICustomButtonView

TEST_F(WidgetsTest, ButtonViewFrames) {
  PL::Ref<NUICustomButtonView> b = PL::Make<NUICustomButtonView>(PL::Rect(20, 30, 100, 40));
  EXPECT_EQ(b->mFrame(), PL::Rect(20, 30, 100, 40));
  EXPECT_EQ(b->mButton()->Frame(), PL::Rect(0, 0, 100, 40));
  EXPECT_EQ(b->mLabel()->Frame(), PL::Rect(3, 4, 94, 34));
  EXPECT_EQ(b->BackgroundColor(), PL::Color::Clear());
  EXPECT_EQ(b->mButton()->BackgroundColor(), PL::Color::Clear());
  EXPECT_TRUE(b->mButton()->IsExclusiveTouch());
  EXPECT_EQ(b->mLabel()->GetFont(), PL::Font::BoldSystem(12));
  EXPECT_EQ(b->mLabel()->Alignment(), PL::TextAlignment::Center);
  EXPECT_EQ(b->mLabel()->NumberOfLines(), 0);
  EXPECT_TRUE(b->mLabel()->AdjustsFontSizeToFitWidth());
  // The label lies over the button.
  ASSERT_EQ(b->Subviews().size(), 2u);
  EXPECT_EQ(b->Subviews()[0].Get(), b->mButton());
  EXPECT_EQ(b->Subviews()[1].Get(), b->mLabel());

  // A later setFrame insets the label differently from the constructor. For 100 by 40 it starts at
  // (3, 4) and is 6 points smaller each way; for 60 by 30 it starts at (3, 3) and is only 3
  // smaller, so it reaches the right and bottom edges.
  b->setFrame(PL::Rect(5, 6, 60, 30));
  EXPECT_EQ(b->Frame(), PL::Rect(5, 6, 60, 30));
  EXPECT_EQ(b->mButton()->Frame(), PL::Rect(0, 0, 60, 30));
  EXPECT_EQ(b->mLabel()->Frame(), PL::Rect(3, 3, 57, 27));
  // mFrame keeps the rectangle given at construction; after setFrame only Frame tells where the
  // view is.
  EXPECT_EQ(b->mFrame(), PL::Rect(20, 30, 100, 40));

  EXPECT_EQ(b->mType(), 0);
  b->setMType(7);
  EXPECT_EQ(b->mType(), 7);
  PL::GraphicsContext context;
  // The view draws nothing itself; what is seen comes from its two subviews.
  b->DrawRect(context, b->Bounds());
  EXPECT_TRUE(context.Operations().empty());
}

TEST_F(WidgetsTest, ButtonViewTouchesReachTheButtonThroughTheLabel) {
  PL::View* root = ShowRootWindow();
  PL::Ref<NUICustomButtonView> b = PL::Make<NUICustomButtonView>(PL::Rect(20, 30, 100, 40));
  b->mLabel()->SetText("Go");
  root->AddSubview(b);
  int presses = 0;
  b->mButton()->AddTarget(this, [&](PL::Control&) { ++presses; }, PL::ControlEvent::kTouchUpInside);
  // In the view this is (50, 20), inside both the label and the button below it, and the button
  // must be the one that gets the tap.
  EXPECT_EQ(GetWindow()->Tap({70, 50}).Get(), b->mButton());
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace UI_Test
