// The full remote (panel and key view) over the key records, the records themselves, and the
// press-and-hold key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Remote/NUICustomTouchButton.h"
#include "Remote/NUIRCContainerView.h"
#include "Remote/NUIRemoteControlView.h"
#include "Remote/NUIRemoteItems.h"
#include "app/Remote/RemoteFixture.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/SystemSound.h"

namespace UI_Test {
namespace {

using namespace std::chrono_literals;
using Cmd = RecordingViewSwitching;
using PL::Point;
using PL::Rect;

// A real engine command of a remote description, with the caller's one reference.
SE_RCIL::ISE_RemoteCommand* Command(const char* name, const char* icon, const char* functions = "F_MENU", uint8_t code = 7) {
  return SE_RCIL::CSE_RemoteCommand::GetInstance(name, "", icon, functions, "", code);
}

// The item takes over the command's one reference, so the caller has nothing to release. A name or
// image left out stays unset in the item, which sends the key view to its fallbacks; a null
// command is allowed and gives a key with neither title nor picture.
PL::Ref<PL::Object> Ir(SE_RCIL::ISE_RemoteCommand* command, std::optional<std::string> name = std::nullopt,
                       std::optional<std::string> image = std::nullopt) {
  PL::Ref<NUIIrRemoteItem> item = PL::Make<NUIIrRemoteItem>(command);
  item->setMCommandName(std::move(name));
  item->setMImageName(std::move(image));
  return item;
}

// The list order differs from the order of the enum values on purpose: the tuner test can then
// tell keys laid out in list order from keys sorted by tag.
std::vector<PL::Ref<PL::Object>> TunerItems() {
  return {PL::Make<NUITunerRemoteItem>("TunerRemoteKeypadText", "RMTKEYPAD.png", ETunerRemoteKeypad),
          PL::Make<NUITunerRemoteItem>("TunerRemoteLastChannelText", "RMTLASTCH.png", ETunerRemoteLastChannel),
          PL::Make<NUITunerRemoteItem>("TunerRemoteChannelUpText", "RMTCHUP.png", ETunerRemoteChannelUp),
          PL::Make<NUITunerRemoteItem>("TunerRemoteChannelDownText", "RMTCHDOWN.png", ETunerRemoteChannelDown)};
}

class FullRemoteTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    // The pictures must be on disk before a panel is shown, since a missing file changes which
    // picture a key gets. RMTMISSING.png, which one IR case names, has to stay out of this list.
    WritePictures({"favorites_back_button.png", "favorites_remote_bkgrnd.png", "blank_favorite_remote.png",
                   "end_marker_double-line.png", "RMTKEYPAD.png", "RMTLASTCH.png", "RMTCHUP.png", "RMTCHDOWN.png",
                   "RMTGUIDE.png", "RMTMENU.png", "RMTUNKNOWN.png", "leftindicator.png", "rightindicator.png"});
    layout = PL::Value(PL::Value::DictType{});
    layout.Set("FrameBounds", Entry(0, 120, 480, 200));
    layout.Set("BackButtonBounds", Entry(5, 5, 40, 30));
    // The key view's frame is in the panel's own coordinates: its top at 40 lies 160 below the
    // root view's top, as the panel starts at 120.
    PL::Value keys{PL::Value::DictType{}};
    keys.Set("FrameBounds", Entry(0, 40, 480, 150));
    layout.Set("NUIRemoteControlView", keys);
    ShowRootWindow();
  }
  void TearDown() override {
    // The panel was given the address of the fixture's manager, so it is taken out of the view
    // tree and dropped before the base fixture is torn down.
    if (panel) panel->RemoveFromSuperview();
    panel.Reset();
    RemoteTest::TearDown();
  }
  // Replaces the panel shown before, so a test can call it again. The pointer returned is
  // borrowed: it and the views reached through it hold only until the next Show or the tear-down.
  NUIRCContainerView* Show(const std::vector<PL::Ref<PL::Object>>& items, bool tuner) {
    if (panel) panel->RemoveFromSuperview();
    panel = PL::Make<NUIRCContainerView>(items, tuner, &manager, layout);
    RootView()->AddSubview(panel);
    return panel.Get();
  }
  // Taps a carousel button through the window and lets the tap delay pass.
  void TapKey(PL::Button* b) {
    // The point is in the button's own coordinates and is converted, so the tap lands on the key
    // wherever the carousel has placed it.
    GetWindow()->Tap(b->ConvertToWindow({30, 30}));
    Advance(100ms);
  }

  PL::Value layout;
  PL::Ref<NUIRCContainerView> panel;
};

// ---- Records

TEST_F(FullRemoteTest, AnIrItemOwnsOneReferenceOfItsCommand) {
  SE_RCIL::ISE_RemoteCommand* a = Command("Menu", "menu");
  SE_RCIL::ISE_RemoteCommand* b = Command("Guide", "guide");
  // Without these extra references the item would free each command when it lets go of it, and the
  // counts below would be read from a dead object.
  a->AddRef();  // the test's own
  b->AddRef();
  {
    PL::Ref<NUIIrRemoteItem> item = PL::Make<NUIIrRemoteItem>(a);  // takes over the factory's reference
    // One reference from the factory, now the item's, and one of the test: an item that added its
    // own on top would show 3.
    EXPECT_EQ(a->SE_RefCount(), 2);
    EXPECT_EQ(item->mRemoteCommand(), a);
    EXPECT_FALSE(item->mCommandName());
    EXPECT_FALSE(item->mImageName());
    item->setMRemoteCommand(b);  // b's factory reference; a's goes
    EXPECT_EQ(a->SE_RefCount(), 1);
    EXPECT_EQ(b->SE_RefCount(), 2);
    // Brings b to 3: the test's, the item's and a new one to hand over. Setting the same command
    // must still release the old reference, giving 2; a setter that returned early on an equal
    // pointer would leave 3.
    b->AddRef();
    item->setMRemoteCommand(b);  // the same command with a new reference: the old one goes
    EXPECT_EQ(b->SE_RefCount(), 2);
  }
  // The item died at the end of the block and gave up its reference, leaving the test's own, which
  // the last two lines return.
  EXPECT_EQ(b->SE_RefCount(), 1);
  a->ReleaseRef();
  b->ReleaseRef();
}

TEST_F(FullRemoteTest, TheGuideItem) {
  // The guide item takes no arguments: its name comes from this string and its picture name is
  // fixed. A name set later replaces the one from the strings.
  WriteStrings({{"EPGButtonText", "Guide"}});
  PL::Ref<NUIGuideRemoteItem> guide = PL::Make<NUIGuideRemoteItem>();
  EXPECT_EQ(guide->mCommandName(), "Guide");
  EXPECT_EQ(guide->mImageName(), "RMTGUIDE.png");
  guide->setMCommandName("EPG");
  EXPECT_EQ(guide->mCommandName(), "EPG");
}

// ---- Panel and key view

TEST_F(FullRemoteTest, TheTunerRemote) {
  NUIRCContainerView* p = Show(TunerItems(), true);
  EXPECT_EQ(p->Frame(), Rect(0, 120, 480, 200));
  EXPECT_DOUBLE_EQ(p->Alpha(), 0.75);
  EXPECT_EQ(p->mBackButton()->Frame(), Rect(5, 5, 40, 30));
  EXPECT_EQ(p->mBackButton()->GetImage()->Name(), "favorites_back_button.png");
  NUIRemoteControlView* keys = p->mRemoteControlView();
  EXPECT_EQ(keys->Frame(), Rect(0, 40, 480, 150));
  EXPECT_TRUE(keys->mIsTuner());
  NUICarouselView* c = keys->mCarouselView();
  EXPECT_EQ(c->Frame(), Rect(0, 0, 480, 150));
  EXPECT_TRUE(c->mIsDoubleLine());
  EXPECT_FALSE(c->mShowBackGroundImageForItem());
  std::vector<int32_t> tags;
  std::vector<std::string> titles, pictures;
  // Buttons and labels are parallel lists: the same index in both belongs to one key.
  for (size_t i = 0; i < c->mButtons().size(); ++i) {
    tags.push_back(c->mButtons()[i]->Tag());
    titles.push_back(c->mLables()[i]->Text());
    pictures.push_back(c->mButtons()[i]->BackgroundImage()->Name());
  }
  // A tuner key's tag is its enum value (keypad 4, last channel 3, up 1, down 2), and that number
  // is what the command carries when the key is tapped.
  EXPECT_EQ(tags, (std::vector<int32_t>{4, 3, 1, 2}));
  EXPECT_EQ(titles, (std::vector<std::string>{"TunerRemoteKeypadText", "TunerRemoteLastChannelText",
                                              "TunerRemoteChannelUpText", "TunerRemoteChannelDownText"}));
  EXPECT_EQ(pictures, (std::vector<std::string>{"RMTKEYPAD.png", "RMTLASTCH.png", "RMTCHUP.png", "RMTCHDOWN.png"}));
  EXPECT_EQ(keys->noRemoteLabel(), nullptr);

  TapKey(c->btnWithTag(ETunerRemoteChannelUp));
  TapKey(c->btnWithTag(ETunerRemoteKeypad));
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Number(ERemoteBarTunerButtonCmd, 1),
                                                         Cmd::Number(ERemoteBarTunerButtonCmd, 4)}));

  manager.commands.clear();
  // The middle of the 40 by 30 button. Unlike a carousel key, the back button sends its command
  // with no delay to wait out.
  GetWindow()->Tap(p->mBackButton()->ConvertToWindow({20, 15}));
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Plain(ERemoteBarBackCmd)}));

  PL::GraphicsContext ctx;
  // The small rectangle passed in does not limit the drawing: the background is drawn over the
  // panel's whole 480 by 200 bounds, from its own origin rather than from y = 120.
  p->DrawRect(ctx, Rect(0, 0, 10, 10));
  EXPECT_EQ(ctx.Describe(), "DrawImage 0 0 480 200 favorites_remote_bkgrnd.png\n");
}

TEST_F(FullRemoteTest, IrKeysWithTheirTitleAndPictureFallbacks) {
  struct Case {
    const char* name;
    PL::Ref<PL::Object> item;
    std::string title;
    std::string picture;  // empty: none
  };
  std::vector<Case> cases;
  cases.push_back({"the view manager's label and picture", Ir(Command("Menu", "menu"), "MenuRemoteText", "RMTMENU.png"),
                   "MenuRemoteText", "RMTMENU.png"});
  cases.push_back({"a label of blanks: the command's own name; the icon key's picture",
                   Ir(Command("Guide", "guide"), "  \t "), "Guide", "RMTGUIDE.png"});
  cases.push_back({"an icon without a picture file", Ir(Command("Zap", "zap")), "Zap", "RMTUNKNOWN.png"});
  cases.push_back({"an empty icon key", Ir(Command("Odd", "")), "Odd", "RMTUNKNOWN.png"});
  cases.push_back({"no command: no title, no picture", Ir(nullptr), "", ""});
  // A picture named outright gets no substitute: the key does not turn to its icon key or to
  // RMTUNKNOWN.png, but shows the blank background with its title. Only a key without a picture
  // name goes by the icon key, as "guide" does to reach RMTGUIDE.png.
  cases.push_back({"a named picture that is missing", Ir(Command("Info", "info"), std::nullopt, "RMTMISSING.png"), "Info", ""});
  std::vector<PL::Ref<PL::Object>> items;
  for (const Case& c : cases) items.push_back(c.item);
  items.push_back(TunerItems()[0]);  // of the other kind: left out
  NUIRCContainerView* p = Show(items, false);
  NUICarouselView* c = p->mRemoteControlView()->mCarouselView();
  // Six keys from seven items, as the tuner item is dropped. The check must stop the test on
  // failure, because the loop indexes the buttons by case.
  ASSERT_EQ(c->mButtons().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    PL::Button* b = c->mButtons()[i].Get();
    // An IR key's tag is its position, not an enum value as on the tuner remote; tapping the third
    // key therefore sends 2 below.
    EXPECT_EQ(b->Tag(), static_cast<int32_t>(i));
    EXPECT_EQ(c->mLables()[i]->Text(), cases[i].title);
    if (cases[i].picture.empty()) {
      // The blank background with the title on it.
      EXPECT_EQ(b->BackgroundImage()->Name(), "blank_favorite_remote.png");
      // At most five characters of the title go on the blank background. "Info" fits whole, and
      // the key without a command has an empty title, which substr accepts at position 0.
      EXPECT_EQ(b->Title(), cases[i].title.substr(0, 5));
    } else {
      EXPECT_EQ(b->BackgroundImage()->Name(), cases[i].picture);
    }
  }
  TapKey(c->mButtons()[2].Get());
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Number(ERemoteBarIrButtonCmd, 2)}));
}

TEST_F(FullRemoteTest, AnEmptyIrListShowsTheNoRemoteText) {
  WriteStrings({{"RemoteViewNoRemoteText", "No remote control"}});
  NUIRCContainerView* p = Show({}, false);
  NUIRemoteControlView* keys = p->mRemoteControlView();
  EXPECT_TRUE(keys->mCarouselView()->mButtons().empty());
  PL::Label* label = keys->noRemoteLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Superview(), keys);
  // In the key view of 480 by 150 this leaves 10 at either side and 50 above and below, so the
  // text sits in the middle.
  EXPECT_EQ(label->Frame(), Rect(10, 50, 460, 50));
  EXPECT_EQ(label->Text(), "No remote control");
  EXPECT_EQ(label->GetFont(), PL::Font::BoldSystem(20));
  EXPECT_EQ(label->TextColor(), PL::Color::WhiteColor());
  EXPECT_EQ(label->NumberOfLines(), 2);
  EXPECT_EQ(label->Alignment(), PL::TextAlignment::Center);
  // The tuner remote never shows it.
  Show({}, true);
  // Read through the panel field, because the second Show has replaced the panel that p, keys and
  // label belong to.
  EXPECT_EQ(panel->mRemoteControlView()->noRemoteLabel(), nullptr);
}

TEST_F(FullRemoteTest, TheSeventyPointBandAboveThePanel) {
  // Something behind the band: a button of the video's overlay.
  PL::Ref<PL::Button> behind = PL::Make<PL::Button>(PL::Button::Type::Custom, Rect(0, 0, 480, 120));
  int behindTaps = 0;
  behind->AddTarget(this, [&](PL::Control&) { ++behindTaps; }, PL::ControlEvent::kTouchUpInside);
  // Added before the panel, so that the panel lies in front and gets the first chance at a touch.
  // The button covers y = 0 to 120, the whole strip above the panel.
  RootView()->AddSubview(behind);
  NUIRCContainerView* p = Show(TunerItems(), true);  // its top at y = 120
  struct Case {
    double y;
    bool outside;  // 105 sent
    int behindTaps;
  };
  // The panel's top is at 120 and the band reaches 70 above it, edge included: a tap at y = 50
  // belongs to the panel and sends the command, while one at y = 49 passes through to the button
  // behind.
  const Case cases[] = {
      {120 - 30, true, 0}, {120 - 70, true, 0}, {120 - 71, false, 1}, {120 - 80, false, 1}, {120 - 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    manager.commands.clear();
    behindTaps = 0;
    EXPECT_EQ(GetWindow()->Tap({300, c.y}) == p, c.outside);
    EXPECT_EQ(manager.commands,
              c.outside ? std::vector<Cmd::Command>{Cmd::Plain(ERemoteBarTouchOutsideCmd)} : std::vector<Cmd::Command>{});
    EXPECT_EQ(behindTaps, c.behindTaps);
  }
  // A touch on the panel's own area sends nothing.
  manager.commands.clear();
  // Five points below the panel's top, above the key view and right of the back button, so the
  // panel itself is hit and no control in it.
  EXPECT_EQ(GetWindow()->Tap({300, 125}), p);
  EXPECT_TRUE(manager.commands.empty());
}

// ---- Press-and-hold key

class TouchButtonTest : public RemoteTest, public NUICustomTouchButtonDelegate {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    // Written before any button is made: the button looks for its sound when it is constructed,
    // and its sound id stays 0 if the file is missing.
    WriteResource("tock.caf", "click");
    ShowRootWindow();
  }
  void TearDown() override {
    // The button keeps this fixture as its delegate, so it goes before the fixture does.
    if (button) button->RemoveFromSuperview();
    button.Reset();
    RemoteTest::TearDown();
  }
  // The touches in these tests go to {130, 125}, the middle of this frame; moving the frame means
  // moving them too.
  NUICustomTouchButton* Make(int32_t style) {
    if (button) button->RemoveFromSuperview();
    button = PL::Make<NUICustomTouchButton>(Rect(100, 100, 60, 50), style);
    button->setMDelegate(this);
    RootView()->AddSubview(button);
    return button.Get();
  }
  // Each finished hold adds one entry, so the length of reports also shows that a touch was
  // ignored or cancelled.
  void TouchEndedInButton(NUICustomTouchButton* b, uint32_t count) override {
    EXPECT_EQ(b, button.Get());
    reports.push_back(count);
  }

  PL::Ref<NUICustomTouchButton> button;
  std::vector<uint32_t> reports;
};

TEST_F(TouchButtonTest, HoldingCountsUpEveryEightTenthsOfASecond) {
  NUICustomTouchButton* b = Make(0);
  EXPECT_EQ(b->TitleLabel()->GetFont(), PL::Font::System(16));
  PL::Label* label = b->mLabel();
  // Exactly one button height above the button, in its own coordinates. The label exists from the
  // start but joins the view tree only when a touch begins.
  EXPECT_EQ(label->Frame(), Rect(0, -50, 60, 50));
  EXPECT_EQ(label->GetFont(), PL::Font::Named("Helvetica-Bold", 28, true));
  EXPECT_EQ(label->TextColor(), PL::Color::RGBA(24.0 / 255, 24.0 / 255, 24.0 / 255, 1));
  EXPECT_TRUE(label->AdjustsFontSizeToFitWidth());
  EXPECT_EQ(label->NumberOfLines(), 0);
  EXPECT_EQ(label->Superview(), nullptr);
  // Id 0 means no sound was loaded, and the play counts below would then say nothing.
  ASSERT_NE(b->mSoundID(), 0u);

  GetWindow()->TouchDown({130, 125});
  EXPECT_EQ(label->Superview(), b);
  EXPECT_EQ(label->Text(), "1x");
  EXPECT_TRUE(b->IsHighlighted());
  EXPECT_EQ(PL::SystemSound::PlayCount(b->mSoundID()), 1u);
  Advance(800ms);
  EXPECT_EQ(label->Text(), "2x");
  Advance(800ms);
  EXPECT_EQ(label->Text(), "3x");
  // The ticks fall at 800 and 1600 ms and the next is due at 2400, so at 2 s the count is still 3.
  // The click sounded once for the press and once for each of the two ticks.
  Advance(400ms);  // held 2 s
  EXPECT_EQ(PL::SystemSound::PlayCount(b->mSoundID()), 3u);
  GetWindow()->TouchUp({130, 125});
  EXPECT_EQ(reports, (std::vector<uint32_t>{3}));
  EXPECT_EQ(label->Text(), "");
  EXPECT_EQ(label->Superview(), nullptr);
  EXPECT_FALSE(b->isRepeating());
  // Long enough for two more ticks, which would show up as extra clicks if the release had left
  // the timer running.
  Advance(2s);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(PL::SystemSound::PlayCount(b->mSoundID()), 3u);
}

TEST_F(TouchButtonTest, CountsByHoldingTime) {
  struct Case {
    std::chrono::milliseconds held;
    uint32_t count;
  };
  // The count is the number of whole 800 ms steps, modulo 9, plus 1. At 7199 ms that is 8 steps
  // and 9; at 7200 ms it is 9 steps, which wraps to 1; at 15200 ms it is 19 steps, so 19 mod 9 + 1
  // = 2. One button serves all cases, so each touch must also start afresh.
  const Case cases[] = {{0ms, 1},    {799ms, 1},  {800ms, 2},  {2000ms, 3}, {6400ms, 9},
                        {7199ms, 9}, {7200ms, 1}, {8000ms, 2}, {13600ms, 9}, {14400ms, 1}, {15200ms, 2}};
  NUICustomTouchButton* b = Make(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held.count());
    reports.clear();
    GetWindow()->TouchDown({130, 125});
    Advance(c.held);
    GetWindow()->TouchUp({130, 125});
    EXPECT_EQ(reports, (std::vector<uint32_t>{c.count}));
    EXPECT_FALSE(b->isRepeating());
  }
}

TEST_F(TouchButtonTest, ACancelledTouchKeepsTheCountAndReportsNothing) {
  NUICustomTouchButton* b = Make(1);
  GetWindow()->TouchDown({130, 125});
  Advance(1600ms);
  GetWindow()->TouchCancel();
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(b->isRepeating());
  // Two ticks in 1600 ms give 3. Unlike a release, a cancel leaves the label in place with its
  // text, but the timer stops, so the text is the same 2 s later.
  EXPECT_EQ(b->mLabel()->Text(), "3x");
  EXPECT_EQ(b->mLabel()->Superview(), b);
  Advance(2s);
  EXPECT_EQ(b->mLabel()->Text(), "3x");
  // The next touch starts again at 1.
  GetWindow()->TouchDown({130, 125});
  EXPECT_EQ(b->mLabel()->Text(), "1x");
  GetWindow()->TouchUp({130, 125});
  EXPECT_EQ(reports, (std::vector<uint32_t>{1}));
}

TEST_F(TouchButtonTest, PictureFrameAndLabelByStyle) {
  struct Case {
    int32_t style;
    Rect pressed;
    double labelY;
  };
  // The pressed picture is larger than the 60 by 50 button. For styles 0 and 1 it sticks out 15 at
  // each side and ends at the button's bottom (-55 + 105 = 50). For styles 2 and 3 it sticks out
  // 22.5 left, 7.5 right and 15 below (-45 + 110 = 65). Other styles keep the picture at the
  // button's size and put the label over it.
  const Case cases[] = {{0, Rect(-15, -55, 90, 105), -50},  {1, Rect(-15, -55, 90, 105), -50},
                        {2, Rect(-22.5, -45, 90, 110), -50}, {3, Rect(-22.5, -45, 90, 110), -50},
                        {4, Rect(0, 0, 60, 50), 0},          {-1, Rect(0, 0, 60, 50), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    NUICustomTouchButton* b = Make(c.style);
    EXPECT_EQ(b->mLabel()->Frame(), Rect(0, c.labelY, 60, 50));
    EXPECT_EQ(b->ImageRectForContentRect(b->Bounds()), Rect(0, 0, 60, 50));
    GetWindow()->TouchDown({130, 125});
    // Must be asked while the touch is down: the same call gave the plain 60 by 50 rectangle just
    // before.
    EXPECT_EQ(b->ImageRectForContentRect(b->Bounds()), c.pressed);
    GetWindow()->TouchUp({130, 125});
  }
}

TEST_F(TouchButtonTest, SilentWithoutTheSoundAndIgnoredWhileDisabled) {
  ::unlink(Resource("tock.caf").c_str());
  NUICustomTouchButton* b = Make(0);
  EXPECT_EQ(b->mSoundID(), 0u);
  GetWindow()->TouchDown({130, 125});
  Advance(900ms);
  GetWindow()->TouchUp({130, 125});
  // One tick at 800 ms makes it 2: counting does not depend on the sound.
  EXPECT_EQ(reports, (std::vector<uint32_t>{2}));
  EXPECT_TRUE(PL::SystemSound::Played().empty());

  b->SetEnabled(false);
  GetWindow()->TouchDown({130, 125});
  Advance(900ms);
  GetWindow()->TouchUp({130, 125});
  // Still the one report from the first hold: a disabled button neither counts nor shows its
  // label.
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(b->mLabel()->Superview(), nullptr);

  // Disabled while held: the hold still ends cleanly.
  b->SetEnabled(true);
  GetWindow()->TouchDown({130, 125});
  b->SetEnabled(false);
  GetWindow()->TouchUp({130, 125});
  EXPECT_FALSE(b->isRepeating());
  EXPECT_EQ(reports.back(), 1u);
}

TEST_F(TouchButtonTest, FreedWhileHeldDisposesOfItsSound) {
  NUICustomTouchButton* b = Make(0);
  const PL::SystemSound::Id sound = b->mSoundID();
  // Called directly rather than through the window, so the window is not tracking a touch on a
  // button that is about to be freed.
  b->TouchesBegan(PL::Touch{{130, 125}, 1, b});
  EXPECT_TRUE(b->isRepeating());
  button->RemoveFromSuperview();
  button.Reset();
  // No registered sound is left, so the id saved above no longer plays. From the reset on, b
  // points to a freed button and must not be used.
  EXPECT_EQ(PL::SystemSound::RegisteredCount(), 0u);
  EXPECT_FALSE(PL::SystemSound::Play(sound));
  Advance(2s);  // no tick reaches the freed button
  EXPECT_TRUE(reports.empty());
  // The one entry is the click of the press; neither the refused play nor the 2 s that passed
  // added another.
  EXPECT_EQ(PL::SystemSound::Played().size(), 1u);
}

}  // namespace
}  // namespace UI_Test
