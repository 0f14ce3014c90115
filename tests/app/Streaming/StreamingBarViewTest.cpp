// The streaming bar: its layout (pitch formula, order, slots on and off the bar), slot filling from remote
// items (pictures, icon pictures, captions cut to five characters), the enabling sets, the quality picture,
// the login switch, and the system volume and touches that keep the parent's bar up.
#include <chrono>
#include <string>
#include <vector>

#include "Remote/NUIRemoteItems.h"
#include "Streaming/NUIStreamingBarView.h"
#include "Streaming/NUIStreamingView.h"
#include "app/Streaming/StreamingFixture.h"
#include "platform/ui/VolumeView.h"

namespace Streaming_Test {
namespace {

using namespace std::chrono_literals;
using PL::Rect;

// A real engine command (with the caller's reference) in an IR item.
PL::Ref<PL::Object> Ir(const char* name, const char* icon, std::optional<std::string> caption = std::nullopt,
                       std::optional<std::string> picture = std::nullopt) {
  // The last argument, 7, and the label F_MENU are the same for all items; the cases here vary
  // only the name, the icon, the caption and the picture.
  auto item = PL::Make<NUIIrRemoteItem>(SE_RCIL::CSE_RemoteCommand::GetInstance(name, "", icon, "F_MENU", "", 7));
  // Without a caption the item falls back on its command's name, as Ir("Channel List", "") shows
  // further down, so most cases pass only a name and an icon.
  item->setMCommandName(std::move(caption));
  item->setMImageName(std::move(picture));
  return item;
}

// Most tests build a bar on its own through Bar() and read its buttons and labels directly. Only
// the last one puts a whole NUIStreamingView in a window, because the timer and the touches need
// the presenter and the main loop.
class StreamingBar : public StreamingTest {
 protected:
  // The layout and the pictures are written before a test creates its views. ControlBarRect
  // matches the 480 wide frame that Bar() uses, and VolumeSliderRect is checked again as the
  // slider's frame. The system volume outlives a single test, so it is reset here and in TearDown.
  void SetUp() override {
    StreamingTest::SetUp();
    WriteLayout({
        {"NUIStreamingView", {{"ViewRect", 0, 0, 480, 320}, {"ControlBarRect", 0, 250, 480, 70}}},
        {"NUIStreamingBarView", {{"VolumeSliderRect", 140, 56, 200, 14}}},
    });
    for (const char* name : {"controlBarFavorites.png", "controlBarRemote.png", "controlBarOptions.png",
                             "video_quality_auto_button.png", "video_quality_high_button.png",
                             "video_quality_standard_button.png", "RMTGUIDE.png", "RMTMENU.png", "RMTDVR.png",
                             "RMTKEYPAD.png", "ruvuvivizud_logo.png", "DVRBarVolumeBG.png"})
      WritePicture(name);
    PL::SystemVolume::Reset();
  }
  // The view was given a pointer to m_commands and sits in the fixture's window, so it is released
  // before the base class takes its own things down.
  void TearDown() override {
    m_view.Reset();
    PL::SystemVolume::Reset();
    StreamingTest::TearDown();
  }
  static PL::Ref<NUIStreamingBarView> Bar(double width, bool loggedIn) {
    return PL::Make<NUIStreamingBarView>(Rect(0, 250, width, 70), loggedIn, nullptr);
  }
  // A button without an image gives an empty string, so an expected "" in the tables means that no
  // picture is shown.
  static std::string PictureOf(PL::Button* b) { return b->GetImage() ? b->GetImage()->Name() : std::string(); }

  // Held by the fixture rather than by the test, so that TearDown still releases it when a failing
  // ASSERT leaves the test early.
  PL::Ref<NUIStreamingView> m_view;
};

// The gap between buttons is what remains after two margins of 15 and n buttons of 60, shared
// among n - 1 gaps; the pitch adds one button width. For 480 and 4: 480 - 30 - 240 = 210, 210 / 3
// = 70, 70 + 60 = 130.
TEST_F(StreamingBar, PitchFormula) {
  struct Case {
    double width;
    int32_t n;
    double pitch;
  } cases[] = {
      {480, 3, 195}, {480, 4, 130}, {480, 5, 97.5}, {480, 6, 78},
      {568, 4, static_cast<double>(static_cast<float>(298.0 / 3)) + 60},  // the quotient as a 32-bit float
      {1024, 6, static_cast<double>(static_cast<float>(634.0 / 5)) + 60},
  };
  // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the float rounding of 298 / 3
  // and 634 / 5 must be reproduced in the table. The 480 quotients are exact in a float and need
  // no cast.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NUIStreamingBarView::PitchForWidth(c.width, c.n), c.pitch) << c.width << " " << c.n;
}

TEST_F(StreamingBar, LayoutByLoginAndSlotItems) {
  const int32_t fav = EStreamingBarFavoritesCmd, remote = EStreamingBarRemoteCmd, s1 = EStreamingBarSlot1Cmd,
                s2 = EStreamingBarSlot2Cmd, quality = EStreamingBarVideoQualityCmd, options = EStreamingBarOptionsCmd;
  struct Case {
    double width;
    bool loggedIn;
    bool slot1, slot2;
    std::vector<int32_t> order;
  };
  // An empty slot leaves no hole: with slot 2 alone its button follows the remote directly. Four
  // buttons on 480 have pitch 130 and stand at 15, 145, 275 and 405.
  const Case cases[] = {
      {480, false, false, false, {remote, quality, options}},
      {480, true, false, false, {fav, remote, quality, options}},
      {480, false, true, false, {remote, s1, quality, options}},
      {480, false, false, true, {remote, s2, quality, options}},
      {480, true, true, true, {fav, remote, s1, s2, quality, options}},
      {568, true, true, false, {fav, remote, s1, quality, options}},
      {568, false, true, true, {remote, s1, s2, quality, options}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.loggedIn ? " in" : " out") + (c.slot1 ? " s1" : "") + (c.slot2 ? " s2" : ""));
    PL::Ref<NUIStreamingBarView> bar = Bar(c.width, c.loggedIn);
    // The temporary items live until the end of this full expression, so the raw pointers from
    // Get() are good for the duration of the call.
    bar->setSlot1AndSlot2AndIsTuner(c.slot1 ? Ir("Menu", "menu").Get() : nullptr, c.slot2 ? Ir("Dvr", "dvr").Get() : nullptr,
                                    false);
    const std::vector<PL::Button*> placed = bar->PlacedButtons();
    std::vector<int32_t> tags;
    for (PL::Button* b : placed) tags.push_back(b->Tag());
    EXPECT_EQ(tags, c.order);
    // The pitch comes from the expected number of buttons, not the placed one, so a wrong count
    // also shows up as wrong frames.
    const double pitch = NUIStreamingBarView::PitchForWidth(c.width, static_cast<int32_t>(c.order.size()));
    for (size_t i = 0; i < placed.size(); ++i) {
      const double x = 15 + pitch * static_cast<double>(i);
      EXPECT_EQ(placed[i]->Frame(), Rect(x, -7, 60, 60)) << i;
    }
    // The last button ends 15 before the right edge. The tolerance is there because the pitch
    // contains a quotient rounded to a float, and that error is multiplied by the button's index.
    EXPECT_NEAR(placed.back()->Frame().MaxX(), c.width - 15, 1e-3);
    // Captions under their buttons, on the bar exactly with them.
    const std::pair<PL::Button*, PL::Label*> pairs[] = {
        {bar->mFavButton.Get(), bar->mFavLabel.Get()},           {bar->mRemoteButton.Get(), bar->mRemoteLabel.Get()},
        {bar->mItemSlot1Button.Get(), bar->mItemSlot1Label.Get()}, {bar->mItemSlot2Button.Get(), bar->mItemSlot2Label.Get()},
        {bar->mVidQualityButton.Get(), bar->mVidQualityLabel.Get()}, {bar->mOptionsButton.Get(), bar->mOptionsLabel.Get()},
    };
    for (auto [b, l] : pairs) {
      EXPECT_EQ(l->Superview() == bar.Get(), b->Superview() == bar.Get());
      if (b->Superview() == bar.Get()) {
        // The caption shares its button's x and starts at 38, inside the button's frame, which
        // runs from -7 to 53.
        EXPECT_EQ(l->Frame(), Rect(b->Frame().X(), 38, 60, 20));
      }
    }
  }
  // Slots emptied again leave the bar.
  PL::Ref<NUIStreamingBarView> bar = Bar(480, false);
  bar->setSlot1AndSlot2AndIsTuner(Ir("Menu", "menu").Get(), Ir("Dvr", "dvr").Get(), false);
  bar->setSlot1AndSlot2AndIsTuner(nullptr, nullptr, false);
  // Logged out and with both slots empty, the remote, quality and options buttons remain.
  EXPECT_EQ(bar->PlacedButtons().size(), 3u);
  EXPECT_EQ(bar->mItemSlot1Label->Superview(), nullptr);
}

TEST_F(StreamingBar, SlotItemsShowTheirPicturesAndCaptions) {
  struct Case {
    const char* name;
    PL::Ref<PL::Object> slot1, slot2;
    bool tuner;
    // The caption is the text of the label under the button; the title is text on the button
    // itself. The title is the first five characters of the caption and appears only when there is
    // no picture: "Channel List" gives "Chann", while "Dvr" with its picture gives "".
    std::string picture1, caption1, title1;
    int32_t tag1;
    std::string picture2, caption2, title2;
  };
  // One guide item serves both slot 1 and slot 2 in different cases. It has a caption, yet in slot
  // 2 neither that nor a picture is shown.
  auto guide = PL::Make<NUIGuideRemoteItem>();
  guide->setMCommandName("Guide");
  // In the first case the icon "x" has no part in the result: the item's own picture name,
  // RMTMENU.png, is what shows. Items without one get the picture that belongs to their icon, such
  // as RMTDVR.png for "dvr".
  const Case cases[] = {
      {"guide and an IR key with its own picture", guide, Ir("Menu", "x", "Menu!", "RMTMENU.png"), false, "RMTGUIDE.png",
       "Guide", "", EStreamingGuideCmd, "RMTMENU.png", "Menu!", ""},
      {"IR keys: the icon's picture, then none with a long caption", Ir("Dvr", "dvr"), Ir("Channel List", ""), false,
       "RMTDVR.png", "Dvr", "", EStreamingBarSlot1Cmd, "", "Channel List", "Chann"},
      {"a caption of five characters shows whole; a blank own caption gives the command's name",
       Ir("Abcde", "", "Abcde"), Ir("Record", "", " "), false, "", "Abcde", "Abcde", EStreamingBarSlot1Cmd, "", "Record",
       "Recor"},
      {"the tuner's keys", PL::Make<NUITunerRemoteItem>("Keypad", "RMTKEYPAD.png", ETunerRemoteKeypad),
       PL::Make<NUITunerRemoteItem>("Last channel", "", ETunerRemoteLastChannel), true, "RMTKEYPAD.png", "Keypad", "",
       EStreamingBarSlot1Cmd, "", "Last channel", "Last "},
      {"a guide item in slot 2 keeps tag 41 and shows nothing", Ir("Menu", "menu"), guide, false, "RMTMENU.png", "Menu",
       "", EStreamingBarSlot1Cmd, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PL::Ref<NUIStreamingBarView> bar = Bar(480, true);
    bar->setSlot1AndSlot2AndIsTuner(c.slot1.Get(), c.slot2.Get(), c.tuner);
    EXPECT_EQ(PictureOf(bar->mItemSlot1Button.Get()), c.picture1);
    EXPECT_EQ(bar->mItemSlot1Label->Text(), c.caption1);
    EXPECT_EQ(bar->mItemSlot1Button->Title(), c.title1);
    EXPECT_EQ(bar->mItemSlot1Button->Tag(), c.tag1);
    EXPECT_EQ(PictureOf(bar->mItemSlot2Button.Get()), c.picture2);
    EXPECT_EQ(bar->mItemSlot2Label->Text(), c.caption2);
    EXPECT_EQ(bar->mItemSlot2Button->Title(), c.title2);
    EXPECT_EQ(bar->mItemSlot2Button->Tag(), EStreamingBarSlot2Cmd);
    EXPECT_EQ(bar->mItemSlot1Label->NumberOfLines(), 1);
  }
  // A guide slot replaced by an IR key goes back to tag 40.
  PL::Ref<NUIStreamingBarView> bar = Bar(480, true);
  // The guide changes the tag of the slot 1 button itself, so the tag must be set again when
  // another item takes the slot; otherwise the lookup by EStreamingGuideCmd would still find that
  // button.
  bar->setSlot1AndSlot2AndIsTuner(guide.Get(), nullptr, false);
  bar->setSlot1AndSlot2AndIsTuner(Ir("Menu", "menu").Get(), nullptr, false);
  EXPECT_EQ(bar->mItemSlot1Button->Tag(), EStreamingBarSlot1Cmd);
  EXPECT_EQ(bar->ButtonWithTag(EStreamingGuideCmd), nullptr);
}

TEST_F(StreamingBar, EnablingSets) {
  PL::Ref<NUIStreamingBarView> bar = Bar(480, true);
  bar->setSlot1AndSlot2AndIsTuner(Ir("Menu", "menu").Get(), Ir("Dvr", "dvr").Get(), false);
  // What is enabled, in the order favourites, remote, slot 1, slot 2, quality, options (buttons and captions).
  auto state = [&] {
    std::string s;
    const std::pair<PL::Button*, PL::Label*> pairs[] = {
        {bar->mFavButton.Get(), bar->mFavLabel.Get()},           {bar->mRemoteButton.Get(), bar->mRemoteLabel.Get()},
        {bar->mItemSlot1Button.Get(), bar->mItemSlot1Label.Get()}, {bar->mItemSlot2Button.Get(), bar->mItemSlot2Label.Get()},
        {bar->mVidQualityButton.Get(), bar->mVidQualityLabel.Get()}, {bar->mOptionsButton.Get(), bar->mOptionsLabel.Get()},
    };
    for (auto [b, l] : pairs) {
      // A caption must follow its button, so one digit can stand for both.
      EXPECT_EQ(b->IsEnabled(), l->IsEnabled());
      s += b->IsEnabled() ? '1' : '0';
    }
    return s;
  };
  EXPECT_EQ(state(), "001100");  // a new bar
  // The steps run on one bar and build on each other, so each expected string depends on the rows
  // before it and the order can't be changed. setDefaultBtnsDisabled switches everything but the
  // two slots. setAllBtnDisabled leaves the remote as it was: it stays on in "010000" and off in
  // "101111".
  struct Step {
    void (NUIStreamingBarView::*op)(bool);
    bool arg;
    const char* after;
  } steps[] = {
      {&NUIStreamingBarView::setDefaultBtnsDisabled, false, "111111"},
      {&NUIStreamingBarView::setAllBtnDisabled, true, "010000"},
      {&NUIStreamingBarView::setRemoteBtnDisabled, true, "000000"},
      {&NUIStreamingBarView::setAllBtnDisabled, false, "101111"},
      {&NUIStreamingBarView::setFavoriteButtonDimmed, true, "001111"},
      {&NUIStreamingBarView::setVideoQualityBtnDisabled, true, "001101"},
      {&NUIStreamingBarView::setRemoteBtnDisabled, false, "011101"},
      {&NUIStreamingBarView::setDefaultBtnsDisabled, true, "001100"},
  };
  for (const Step& s : steps) {
    (bar.Get()->*s.op)(s.arg);
    EXPECT_EQ(state(), s.after);
  }
}

TEST_F(StreamingBar, QualityPictureAndLoginSwitch) {
  PL::Ref<NUIStreamingBarView> bar = Bar(480, false);
  EXPECT_EQ(PictureOf(bar->mVidQualityButton.Get()), "video_quality_high_button.png");
  // 0 and 5 show the auto picture, 2 and -1 the standard one, 1 and 3 the high one, which is also
  // what a new bar shows.
  const std::pair<int32_t, const char*> steps[] = {
      {0, "video_quality_auto_button.png"},     {5, "video_quality_auto_button.png"},
      {2, "video_quality_standard_button.png"}, {-1, "video_quality_standard_button.png"},
      {1, "video_quality_high_button.png"},     {3, "video_quality_high_button.png"},
  };
  for (auto [quality, picture] : steps) {
    bar->setVideoQuality(quality);
    EXPECT_EQ(PictureOf(bar->mVidQualityButton.Get()), picture) << quality;
  }

  // The same login state changes nothing; the other adds or removes favourites and spaces the rest again.
  const Rect remote = bar->mRemoteButton->Frame();
  bar->setTACLoggedIn(false);
  EXPECT_EQ(bar->mFavButton->Superview(), nullptr);
  EXPECT_EQ(bar->mRemoteButton->Frame(), remote);
  bar->setTACLoggedIn(true);
  EXPECT_EQ(bar->mFavButton->Superview(), bar.Get());
  EXPECT_EQ(bar->mFavLabel->Superview(), bar.Get());
  EXPECT_EQ(bar->mFavButton->Frame(), Rect(15, -7, 60, 60));
  // With favourites in front there are four buttons, so the pitch drops from 195 to 130 and the
  // remote moves from 15 to 15 + 130 = 145.
  EXPECT_EQ(bar->mRemoteButton->Frame(), Rect(145, -7, 60, 60));
  bar->setTACLoggedIn(false);
  EXPECT_EQ(bar->mFavButton->Superview(), nullptr);
  EXPECT_EQ(bar->mRemoteButton->Frame(), remote);
  // The logo above the left end and the slider.
  EXPECT_EQ(bar->mLogoView->Frame(), Rect(5, -15, 120, 14));
  ASSERT_TRUE(bar->mVolumeview);
  EXPECT_EQ(bar->mVolumeview->Frame(), Rect(140, 56, 200, 14));
}

TEST_F(StreamingBar, VolumeChangesAndRestingFingersKeepTheBarUp) {
  PL::View* root = ShowRootWindow();
  m_view = PL::Make<NUIStreamingView>(&m_commands, false);
  root->AddSubview(m_view.Get());
  Advance(400ms);  // the first fade in
  ASSERT_TRUE(m_view->mBarPresenter->mIsBarVisible);
  // 4500 ms is just short of the time after which the bar hides. The volume change starts that
  // time anew, so the bar is still up after another 4500 ms, about 9 seconds in all.
  Advance(4500ms);
  PL::SystemVolume::Set(0.9);
  Advance(10ms);  // the notification arrives on the main loop
  Advance(4500ms);
  EXPECT_TRUE(m_view->mBarPresenter->mIsBarVisible);
  PL::SystemVolume::Set(0.9);  // no change, no notification
  // Brings the wait since the first volume change to about 5100 ms, past the hiding time. Had
  // setting the same volume restarted the timer, the bar would still be up here.
  Advance(600ms);
  EXPECT_FALSE(m_view->mBarPresenter->mIsBarVisible);
  Advance(400ms);

  // A finger on the bar stops the timer until it lifts.
  m_view->hideBarViewAndSliderControlWithAnimation(false);
  Advance(400ms);
  // y 30 is above the slider, which starts at 56. With three buttons on a width of 480, x 300
  // falls in the gap between 270 and 405, so the bar itself takes the touch, as the next line
  // requires.
  const PL::Point onBar = m_view->mBarView->ConvertToWindow({300, 30});
  ASSERT_EQ(GetWindow()->TouchDown(onBar).Get(), m_view->mBarView.Get());
  EXPECT_FALSE(m_view->mBarPresenter->mBarViewTimer);
  // About twice the usual hiding time, with no timer running while the finger rests.
  Advance(10s);
  EXPECT_TRUE(m_view->mBarPresenter->mIsBarVisible);
  GetWindow()->TouchUp(onBar);
  EXPECT_TRUE(m_view->mBarPresenter->mBarViewTimer);
  // Lifting the finger starts a full new wait rather than resuming the old one.
  Advance(5100ms);
  EXPECT_FALSE(m_view->mBarPresenter->mIsBarVisible);
  // The touch reached the bar and not a button, so no command was sent.
  EXPECT_TRUE(m_commands.commands.empty());

  // A bar that is gone hears no more.
  m_view->RemoveFromSuperview();
  m_view.Reset();
  PL::SystemVolume::Set(0.1);
  // The main loop runs once more to deliver the volume notification. There is no expectation: the
  // test passes if nothing reaches the bar that was destroyed.
  Advance(10ms);
}

}  // namespace
}  // namespace Streaming_Test
