// The channel keypad: typing rules as sequences of keys, Go and Cancel in each display mode, alerts, layout
// and drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/NUICustomAlertView.h"
#include "Remote/NUIChannelEntryView.h"
#include "app/Remote/RemoteFixture.h"
#include "platform/ui/GraphicsContext.h"

namespace UI_Test {
namespace {

using PL::Point;
using PL::Rect;
using Cmd = RecordingViewSwitching;

// The favourite-adding screen stand-in: the superview of a mode-1 keypad.
class OwnerView : public PL::View, public NUIChannelEntryViewOwner {
 public:
  explicit OwnerView(Rect frame) : PL::View(frame) {}
  // The calls go into one list as text, so a test can check their order and their content in a
  // single comparison.
  void enterButtonClicked(const std::string& text) override { calls.push_back("enter " + text); }
  void cancelButtonClicked() override { calls.push_back("cancel"); }
  // A touch that the keypad does not take ends up here, which makes it visible when one passes
  // through the keypad.
  void TouchesBegan(const PL::Touch&) override { calls.push_back("touch"); }
  std::vector<std::string> calls;
};

// A test builds a keypad with Make, types on it through real window touches, then reads the
// display and whatever reached the receiver: manager.commands in the remote-bar and home-channel
// modes, owner->calls in the guide-favourites mode. The fixture keeps both views alive between
// these steps.
class KeypadTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    WritePictures({"defaultLabelBG.png", "defualtBG.png", "channelentrylabelbkgrnd.png", "channelentrybkgrnd.png",
                   "closebutton.png", "ChannelEntryCancelBtn.png", "ChannelEntryGreenButton.png",
                   "ChannelEntryBlackButton.png", "dotKey.png", "backKey.png", "dotKeyGlyph.png", "backKeyGlyph.png"});
    // The number bar, buttons and keyboard are placed relative to the keypad, not the screen. The
    // values differ from the remote-bar keypad's expected geometry, so a test can tell which
    // source a mode uses: FrameBounds gives 40, 20, 400, 280, while the remote bar expects 0, 0,
    // 480, 320.
    layout = PL::Value(PL::Value::DictType{});
    layout.Set("StreamingFrameBounds", Entry(0, 0, 480, 320));
    layout.Set("FrameBounds", Entry(40, 20, 400, 280));
    layout.Set("NumberBarBounds", Entry(50, 10, 300, 40));
    layout.Set("CancelButtonBounds", Entry(0, 230, 150, 40));
    layout.Set("GoButtonBounds", Entry(250, 230, 150, 40));
    layout.Set("KeyBoardBounds", Entry(0, 60, 390, 160));
    ShowRootWindow();
  }
  // Undoes SetUp in reverse: the keypad leaves its superview first, then the owner that may
  // contain it, and the base fixture is torn down last.
  void TearDown() override {
    if (keypad) keypad->RemoveFromSuperview();
    keypad.Reset();
    if (owner) owner->RemoveFromSuperview();
    owner.Reset();
    RemoteTest::TearDown();
  }

  // Replaces the keypad of an earlier call, so a table-driven test can call this once per case
  // without old keypads piling up in the root view. The returned pointer is borrowed from the
  // keypad member; do not use it after the next Make or after TearDown.
  NUIChannelEntryView* Make(int32_t mode, bool dot, uint16_t major, uint16_t minor,
                            std::optional<std::string> initial = std::nullopt) {
    if (keypad) keypad->RemoveFromSuperview();
    // The guide-favourites mode gets no manager. Its results can only go to the superview, which
    // is why the keypad is put inside an OwnerView below.
    keypad = PL::Make<NUIChannelEntryView>(mode == EChannelEntryGuideFavorites ? nullptr : &manager, mode, dot, major,
                                           minor, initial, layout);
    if (mode == EChannelEntryGuideFavorites) {
      owner = PL::Make<OwnerView>(Rect(0, 0, 480, 320));
      owner->AddSubview(keypad);
      RootView()->AddSubview(owner);
    } else {
      RootView()->AddSubview(keypad);
    }
    return keypad.Get();
  }
  // Taps the middle of a view through the window.
  void TapView(PL::View* v) {
    // The point is half the size in the view's own coordinates, without the frame's origin.
    // ConvertToWindow adds the offsets of the views around it, so this also works for keys nested
    // in the keyboard view.
    const Point centre = v->ConvertToWindow({v->Frame().Width() / 2, v->Frame().Height() / 2});
    GetWindow()->Tap(centre);
  }
  // Presses keys by touch: digits, '.' the dot key, '<' back, 'C' the clear button.
  void Type(char key) {
    if (key == 'C') {
      TapView(keypad->mClearButton());
      return;
    }
    // Digit keys carry their own value as tag, so '7' - '0' finds key 7. Any character other than
    // the special ones must be a digit, or no key matches.
    const int32_t tag = key == '.' ? NUIChannelEntryView::kDotKey : key == '<' ? NUIChannelEntryView::kBackKey : key - '0';
    TapView(keypad->keyWithTag(tag));
  }

  PL::Value layout;
  PL::Ref<NUIChannelEntryView> keypad;
  PL::Ref<OwnerView> owner;
};

TEST_F(KeypadTest, TypingSequences) {
  struct Case {
    const char* name;
    uint16_t major, minor;
    bool dot;
    std::string keys;
    std::vector<std::string> shown;  // after each key
  };
  // One key can change two characters. With 2 major digits, "78" shows "78."; back removes the
  // dot, and the next 9 brings it again, giving "78.9". With 1 major digit the dot does not follow
  // the first digit at once: "1" stays "1", and the 2 then makes "1.2". A typed dot ends the major
  // part early, so "1.23" is full at 2 minor digits although 3 major digits were allowed.
  const Case cases[] = {
      {"the dot follows the last major digit; the minor part is full", 3, 2, true, "123456",
       {"1", "12", "123.", "123.4", "123.45", "123.45"}},
      {"a typed dot; the minor part is full", 3, 2, true, "1.234", {"1", "1.", "1.2", "1.23", "1.23"}},
      {"dot disabled: at most M digits; the dot key takes no touch", 4, 2, false, "12345.", {"1", "12", "123", "1234", "1234", "1234"}},
      {"back over the automatic dot, then a digit brings its dot", 2, 2, true, "78<9", {"7", "78.", "78", "78.9"}},
      {"back on an empty number; back after the dot", 3, 2, true, "<123.<<", {"", "1", "12", "123.", "123.", "123", "12"}},
      {"a second dot does nothing", 4, 2, true, "1..2", {"1", "1.", "1.", "1.2"}},
      {"the complete number takes only back", 1, 1, true, "123<4", {"1", "1.2", "1.2", "1.", "1.4"}},
      {"a dot on an empty number shows nothing", 3, 2, true, ".5", {"", "5"}},
      {"clear empties the number", 3, 2, true, "12C4", {"1", "12", "", "4"}},
      // After "123.4" the recorded dot would stop the sixth digit of the next number: it starts afresh.
      {"a second number after clearing 123.4", 7, 1, true, "123.4C123456",
       {"1", "12", "123", "123.", "123.4", "", "1", "12", "123", "1234", "12345", "123456"}},
      {"a second number after backing out of 123.4", 7, 1, true, "123.4<<<<<123456",
       {"1", "12", "123", "123.", "123.4", "123.", "123", "12", "1", "", "1", "12", "123", "1234", "12345", "123456"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys and expected displays are paired by index, so a row of unequal length must stop the
    // test before c.shown[i] reads past the end.
    ASSERT_EQ(c.keys.size(), c.shown.size());
    NUIChannelEntryView* v = Make(EChannelEntryRemoteBar, c.dot, c.major, c.minor);
    EXPECT_TRUE(v->mClearButton()->IsHidden());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      SCOPED_TRACE(std::string("key ") + std::to_string(i) + " '" + c.keys[i] + "'");
      Type(c.keys[i]);
      EXPECT_EQ(v->getLabelText(), c.shown[i]);
      // The clear button is visible exactly while there is something to clear, and this is checked
      // after each key.
      EXPECT_EQ(v->mClearButton()->IsHidden(), c.shown[i].empty());
      if (c.shown[i].empty()) {
        // The dot's position counts from 1. A dot typed on an empty number is recorded as position
        // 1 although nothing is shown; any other way to an empty display leaves 0.
        EXPECT_EQ(v->decimalIndex(), c.keys[i] == '.' ? 1 : 0);
      }
    }
    EXPECT_TRUE(manager.commands.empty());
  }
}

// Clear, Go and Cancel each end a number and must each reset the position. A value left over from
// "12.3" would make the next number's digits count as minor ones too early.
TEST_F(KeypadTest, TheRecordedDotPositionStartsAfreshWithEveryNumber) {
  NUIChannelEntryView* v = Make(EChannelEntryRemoteBar, true, 7, 1);
  for (char k : std::string("12.3")) Type(k);
  // The dot is the third character of "12.3", counted from 1.
  EXPECT_EQ(v->decimalIndex(), 3);
  v->onClearAction();
  EXPECT_EQ(v->decimalIndex(), 0);
  for (char k : std::string("12.3")) Type(k);
  v->onGoAction();
  EXPECT_EQ(v->decimalIndex(), 0);
  for (char k : std::string("12.3")) Type(k);
  v->onCancelAction();
  EXPECT_EQ(v->decimalIndex(), 0);
  // Clear sends nothing, so only two commands are recorded. Go's command carries the full "12.3",
  // so the text is taken before the display is emptied.
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Text(ERemoteBarKeypadTabEnterCmd, "12.3"),
                                                         Cmd::Plain(ERemoteBarKeypadTabCancelCmd)}));
}

TEST_F(KeypadTest, TheRemoteBarKeypad) {
  NUIChannelEntryView* v = Make(EChannelEntryRemoteBar, true, 3, 2);
  EXPECT_EQ(v->Frame(), Rect(0, 0, 480, 320));
  EXPECT_TRUE(v->mIsTransparent());
  // The 300-wide number is centred on the 480-wide screen: (480 - 300) / 2 = 90.
  EXPECT_EQ(v->mChannelNumberLabel()->Frame(), Rect(90, 16, 300, 40));
  EXPECT_EQ(v->mChannelNumberLabel()->GetFont(), PL::Font::BoldSystem(34));
  EXPECT_EQ(v->mChannelNumberLabel()->TextColor(), PL::Color::Black());
  EXPECT_FALSE(v->mChannelNumberLabel()->IsUserInteractionEnabled());
  // 390 is the number's right edge (90 + 300) and 36 its vertical middle (16 + 40 / 2). The
  // 20-point button is therefore centred vertically and ends 3 points inside the edge.
  EXPECT_EQ(v->mClearButton()->Frame(), Rect(390 - 23, 36 - 10, 20, 20));
  EXPECT_EQ(v->mClearButton()->GetImage()->Name(), "closebutton.png");
  ASSERT_NE(v->mCancelButton(), nullptr);
  EXPECT_EQ(v->mCancelButton()->Frame(), Rect(0, 229, 160, 40));
  EXPECT_EQ(v->mCancelButton()->mLabel()->Text(), "ChannelEntryCancelBtnText");
  EXPECT_EQ(v->mCancelButton()->mLabel()->GetFont(), PL::Font::System(22));
  EXPECT_EQ(v->mCancelButton()->mButton()->BackgroundImage()->Name(), "ChannelEntryCancelBtn.png");
  EXPECT_EQ(v->mGoButton()->Frame(), Rect(320, 229, 160, 40));
  EXPECT_EQ(v->mGoButton()->mLabel()->Text(), "ChannelEntryEnterBtnText");
  EXPECT_EQ(v->mGoButton()->mButton()->BackgroundImage()->Name(), "ChannelEntryGreenButton.png");
  EXPECT_EQ(v->mKeyBoardView()->Frame(), Rect(0, 70, 480, 160));
  EXPECT_EQ(v->mLabelBgImage()->Name(), "defaultLabelBG.png");
  EXPECT_EQ(v->mBackgroundImage()->Name(), "defualtBG.png");

  // Keys: three columns, four rows, 36 high.
  const int32_t tags[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 0, 12}};
  // The 480 x 160 keyboard is divided into cells of 160 x 40. Keys are 36 high, which leaves a gap
  // of 4 points below each row.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(tags[r][c]);
      NUICustomButtonView* key = v->keyWithTag(tags[r][c]);
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->Frame(), Rect(160.0 * c, 40.0 * r, 160, 36));
      // Only the button inside the key is translucent; the key view itself stays at alpha 1, as
      // checked below. The guide-favourites keypad uses opaque buttons instead.
      EXPECT_DOUBLE_EQ(key->mButton()->Alpha(), 0.8);
      EXPECT_EQ(key->mLabel()->GetFont(), PL::Font::System(28));
      EXPECT_EQ(key->mLabel()->TextColor(), PL::Color::WhiteColor());
      const int32_t t = tags[r][c];
      EXPECT_EQ(key->mLabel()->Text(), t <= 9 ? std::to_string(t) : "");
      EXPECT_EQ(key->mButton()->BackgroundImage()->Name(),
                t == 10 ? "dotKey.png" : t == 12 ? "backKey.png" : "ChannelEntryBlackButton.png");
      // The dot and back keys show their signs (the digits their numbers).
      PL::Image* sign = key->mButton()->GetImage(PL::ControlState::kNormal);
      // Digit keys have no image, so a null sign is compared as an empty name.
      EXPECT_EQ(sign ? sign->Name() : "", t == 10 ? "dotKeyGlyph.png" : t == 12 ? "backKeyGlyph.png" : "");
      EXPECT_TRUE(key->IsUserInteractionEnabled());
      EXPECT_DOUBLE_EQ(key->Alpha(), 1);
    }
  }

  // Go acts when the finger lands: 100 with the text, then the display empties.
  for (char k : std::string("12.3")) Type(k);
  const Point go = v->mGoButton()->ConvertToWindow({80, 20});
  GetWindow()->TouchDown(go);
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Text(ERemoteBarKeypadTabEnterCmd, "12.3")}));
  EXPECT_EQ(v->getLabelText(), "");
  EXPECT_TRUE(v->mClearButton()->IsHidden());
  GetWindow()->TouchUp(go);
  // Lifting the finger must not send the number a second time.
  EXPECT_EQ(manager.commands.size(), 1u);

  // Go without a number: the alert, nothing sent.
  manager.commands.clear();
  GetWindow()->Tap(go);
  EXPECT_TRUE(manager.commands.empty());
  NUICustomAlertView* alert = nullptr;
  // The alert is not returned by any call; it is found by type among the root view's direct
  // subviews.
  for (const auto& s : RootView()->Subviews())
    if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get())) alert = a;
  ASSERT_NE(alert, nullptr);
  ASSERT_NE(alert->mTitle(), nullptr);
  EXPECT_EQ(alert->mTitle()->Text(), "InvalidInputAlertTitleForDefaultEntry");
  EXPECT_EQ(alert->mMessage()->Text(), "InvalidInputAlertMsgForDefaultEntry");
  ASSERT_NE(alert->mButton1(), nullptr);
  EXPECT_EQ(alert->mButton1()->mLabel()->Text(), "InvalidInputAlertFirstBtnTitleDefaultEntry");
  EXPECT_EQ(alert->mButton2(), nullptr);
  EXPECT_EQ(alert->mDelegate(), nullptr);
  // The alert is answered before typing goes on, because the taps below travel through the same
  // window.
  alert->button1Clicked();

  // Cancel: 101, the display empties.
  Type('4');
  TapView(v->mCancelButton()->mButton());
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Plain(ERemoteBarKeypadTabCancelCmd)}));
  EXPECT_EQ(v->getLabelText(), "");
}

TEST_F(KeypadTest, TheRemoteBarKeypadOnAWiderScreen) {
  // The screen must be set before Make, since the positions are checked right after construction.
  // On a 568-wide screen the 480-wide block of keys and buttons moves right by (568 - 480) / 2 =
  // 44, so Go lies at 44 + 320 = 364. The number is centred by itself at (568 - 300) / 2 = 134.
  // Vertical positions do not change.
  SetScreen(320, 568);
  NUIChannelEntryView* v = Make(EChannelEntryRemoteBar, true, 3, 2);
  EXPECT_EQ(v->mChannelNumberLabel()->Frame(), Rect(134, 16, 300, 40));
  EXPECT_EQ(v->mCancelButton()->Frame(), Rect(44, 229, 160, 40));
  EXPECT_EQ(v->mGoButton()->Frame(), Rect(364, 229, 160, 40));
  EXPECT_EQ(v->mKeyBoardView()->Frame(), Rect(44, 70, 480, 160));
}

TEST_F(KeypadTest, TheHomeChannelKeypad) {
  NUIChannelEntryView* v = Make(EChannelEntryHomeChannel, true, 5, 5, std::string("7.1"));
  EXPECT_EQ(v->Frame(), Rect(40, 20, 400, 280));
  EXPECT_EQ(v->getLabelText(), "7.1");
  EXPECT_FALSE(v->mClearButton()->IsHidden());
  EXPECT_EQ(v->mCancelButton(), nullptr);
  EXPECT_TRUE(v->mIsTransparent());
  EXPECT_EQ(v->mChannelNumberLabel()->Frame(), Rect(50, 10, 300, 40));
  EXPECT_EQ(v->mGoButton()->Frame(), Rect(250, 230, 150, 40));
  EXPECT_EQ(v->mKeyBoardView()->Frame(), Rect(0, 60, 390, 160));
  // Key 5 is in the second column and second row: 390 / 3 = 130 wide and 160 / 4 = 40 down.
  EXPECT_EQ(v->keyWithTag(5)->Frame(), Rect(130, 40, 130, 36));
  EXPECT_EQ(v->mLabelBgImage()->Name(), "channelentrylabelbkgrnd.png");
  // Typing continues the initial text. Its dot counts as already typed, so the 5 becomes a second
  // minor digit.
  Type('5');
  v->onGoAction();
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Text(EHomeChannelViewSetCmd, "7.15")}));
  EXPECT_EQ(v->getLabelText(), "7.15");  // kept
  v->onClearAction();
  v->onGoAction();  // the empty text is sent too
  EXPECT_EQ(manager.commands.back(), Cmd::Text(EHomeChannelViewSetCmd, ""));
  v->onCancelAction();  // no Cancel in this mode
  // The two commands are the two Go presses; Cancel added none.
  EXPECT_EQ(manager.commands.size(), 2u);

  // Drawn: the number's background only (the keys lie on the page; no panel runs through their first row).
  PL::GraphicsContext ctx;
  v->DrawRect(ctx, v->Bounds());
  EXPECT_EQ(ctx.Describe(), "DrawImage 50 10 300 40 channelentrylabelbkgrnd.png\n");
}

TEST_F(KeypadTest, TheGuideFavouritesKeypad) {
  NUIChannelEntryView* v = Make(EChannelEntryGuideFavorites, true, 5, 5, std::string("9"));
  EXPECT_EQ(v->getLabelText(), "");  // the initial text shows only on the home-channel page
  EXPECT_FALSE(v->mIsTransparent());
  // The counterpart of the 0.8 on the remote bar: this keypad has its own panel and draws solid
  // keys.
  EXPECT_DOUBLE_EQ(v->keyWithTag(1)->mButton()->Alpha(), 1);
  EXPECT_EQ(v->mCancelButton()->Frame(), Rect(0, 230, 150, 40));

  // Go without a number: an alert without title.
  v->onGoAction();
  EXPECT_TRUE(owner->calls.empty());
  NUICustomAlertView* alert = nullptr;
  for (const auto& s : RootView()->Subviews())
    if (auto* a = dynamic_cast<NUICustomAlertView*>(s.Get())) alert = a;
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->mTitle(), nullptr);
  EXPECT_EQ(alert->mMessage()->Text(), "InvlidChannelNumber");
  EXPECT_EQ(alert->mButton1()->mLabel()->Text(), "OKText");
  alert->button1Clicked();

  for (char k : std::string("45")) Type(k);
  TapView(v->mGoButton()->mButton());
  Type('6');
  TapView(v->mCancelButton()->mButton());
  // The 6 typed before Cancel does not reach the owner, since Cancel passes no text.
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"enter 45", "cancel"}));
  EXPECT_EQ(v->getLabelText(), "");
  EXPECT_TRUE(manager.commands.empty());

  // Touches on the keypad's background stop there.
  GetWindow()->Tap({45, 25});
  EXPECT_EQ(owner->calls.size(), 2u);
  GetWindow()->Tap({460, 300});  // outside the keypad: the owner's own area
  EXPECT_EQ(owner->calls.back(), "touch");

  PL::GraphicsContext ctx;
  // The small rectangle shows which drawing depends on the argument: the panel fills the rectangle
  // passed in, while the number's background keeps its layout position. The panel comes first, or
  // it would cover the number's background.
  v->DrawRect(ctx, Rect(0, 0, 10, 10));
  EXPECT_EQ(ctx.Describe(), "DrawImage 0 0 10 10 channelentrybkgrnd.png\nDrawImage 50 10 300 40 channelentrylabelbkgrnd.png\n");
}

TEST_F(KeypadTest, DotDisabledKeyIsDimmedAndInert) {
  NUIChannelEntryView* v = Make(EChannelEntryRemoteBar, false, 4, 0);
  NUICustomButtonView* dot = v->keyWithTag(NUIChannelEntryView::kDotKey);
  EXPECT_FALSE(dot->IsUserInteractionEnabled());
  EXPECT_DOUBLE_EQ(dot->Alpha(), 0.5);
  Type('1');
  Type('.');
  EXPECT_EQ(v->getLabelText(), "1");
  // With the dot enabled, a dot key press is recorded even when it shows nothing, so the 0 here
  // shows that the tap never reached the typing rules.
  EXPECT_EQ(v->decimalIndex(), 0);
}

}  // namespace
}  // namespace UI_Test
