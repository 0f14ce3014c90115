// The remote bar and its parts over a recording view manager: the tab row (segment control), tabs from the
// record, tab views built on selection, the fade and slide order around the full remote, switchToTab,
// close commands, the DVR bar (keys, dimmed slots, refusal of other than six keys, grip drag kept in the
// user defaults, touches outside it) and the D-pad (keys from the visibility record, repeat counts).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Remote/NUIChannelEntryView.h"
#include "Remote/NUICustomSegmentControl.h"
#include "Remote/NUIDVRBarView.h"
#include "Remote/NUIOSDView.h"
#include "Remote/NUIRCContainerView.h"
#include "Remote/NUIRemoteBarView.h"
#include "Remote/NUIRemoteItems.h"
#include "app/Remote/RemoteFixture.h"
#include "platform/ui/UserDefaults.h"

namespace UI_Test {
namespace {

using namespace std::chrono_literals;
using Cmd = RecordingViewSwitching;
using PL::Point;
using PL::Rect;

// Keeps the index of every report in order, so a test can check both that a report came and that
// none did. A cleared selection arrives as -1 like any other index.
class SegmentDelegate : public NUICustomSegmentControlProtocol {
 public:
  void segmentClicked(int32_t index) override { clicked.push_back(index); }
  std::vector<int32_t> clicked;
};

// A record's tab switches: D DVR, P D-pad, K keypad, A full remote.
PL::Ref<NUIRemoteBarData> Record(const std::string& tabs, size_t dvrKeys = 6) {
  // Each letter is looked up by itself, so the order of the letters does not matter here: "KA"
  // gives a record with the keypad and full remote switched on and the other two off. The D-pad's
  // visibility record is left as the data object made it.
  auto data = PL::Make<NUIRemoteBarData>();
  data->mShowDvrTab = tabs.find('D') != std::string::npos;
  data->mShowDPadTab = tabs.find('P') != std::string::npos;
  data->mShowKeypadTab = tabs.find('K') != std::string::npos;
  data->mShowAllTab = tabs.find('A') != std::string::npos;
  // Six keys is the count the DVR bar accepts, hence the default; the refusal test passes 0, 5 and
  // 7 instead.
  for (size_t i = 0; i < dvrKeys; ++i) {
    auto item = PL::Make<NUIDVRBarBtnItem>();
    item->setMImageName("RMTPLAY.png");
    item->setMDisplayName("key" + std::to_string(i));
    item->setMEnabled(i != 1);  // slot 1 has no command
    data->mDVRTabArray.push_back(item);
  }
  // These three values travel through the bar into the keypad view, where
  // OtherTabsFadeAndAreBuiltAfreshEachTime reads them back as the dot switch, 3 and 2.
  data->mKeypadTabData->mDotDashEnabled = true;
  data->mKeypadTabData->mMajorCount = 3;
  data->mKeypadTabData->mMinorCount = 2;
  return data;
}

// Fixture that holds one bar at a time, together with the layouts and key list its record points
// to. The segment control tests use it just for the pictures and leave the bar null.
class RemoteBarTest : public RemoteTest {
 protected:
  // Layout, strings and pictures are written before any view is made, because the views take their
  // frames, captions and images from them. Most expected numbers below derive from these
  // rectangles, for example the SegmentRect width of 80, which is the width of one segment and not
  // of the row.
  void SetUp() override {
    RemoteTest::SetUp();
    WriteLayout({
        {"NUIRemoteBarView",
         {{"ViewRect", 0, 0, 480, 320}, {"BackgroundViewRect", 0, 0, 480, 44}, {"CloseBtnRect", 410, 7, 64, 30},
          {"SegmentRect", 0, 7, 80, 30}}},
        {"NUIDVRBarView",
         {{"ViewRect", 5, 110, 470, 100}, {"GripViewRect", 430, 0, 40, 100}, {"VolumeViewRect", 20, 78, 360, 20}}},
        {"NUIOSDView", {{"ViewRect", 0, 44, 480, 276}}},
    });
    WriteStrings({{"RemoteBarDVRTabTitle", "DVR"}, {"RemoteBarDPadTabTitle", "D-Pad"}, {"RemoteBarKeypadTabTitle", "Keypad"},
                  {"RemoteBarAllTabTitle", "All"}, {"CloseText", "Close"}, {"OSDMenuText", "Menu"}});
    WritePictures({"leftnormal.png", "leftfocused.png", "rightnormal.png", "rightfocused.png", "middlenormal.png",
                   "middlefocused.png", "Tri-Button_Lft.png", "Tri-Button_Lft_SELECTED.png", "Tri-Button_Rgt.png",
                   "Tri-Button_Rgt_SELECTED.png", "Tri-Button_Ctr.png", "Tri-Button_Ctr_SELECTED.png",
                   "Tri_Button_Divider.png", "RMTPLAY.png", "DVRTabBG.png", "DVRTabGrip.png", "OSDUp.png"});
    // The full remote and the keypad get their layouts through the record rather than from the
    // layout file. Both fill the area under the 44 point tab row: 44 + 276 = 320, the height of
    // the bar.
    remoteLayout = PL::Value(PL::Value::DictType{});
    remoteLayout.Set("FrameBounds", Entry(0, 44, 480, 276));
    keypadLayout = PL::Value(PL::Value::DictType{});
    keypadLayout.Set("StreamingFrameBounds", Entry(0, 44, 480, 276));
    // A height kept by an earlier drag would move the DVR bar away from its default centre of 235,
    // so the key is removed before and after each test.
    PL::UserDefaults::Standard().Remove(NUIDVRBarView::kViewCenterYKey);
    ShowRootWindow();
  }
  // The bar leaves the window and is released while the fixture's layouts still exist, before the
  // base class takes its own things down. The check is needed because some tests open no bar.
  void TearDown() override {
    if (bar) bar->RemoveFromSuperview();
    bar.Reset();
    PL::UserDefaults::Standard().Remove(NUIDVRBarView::kViewCenterYKey);
    RemoteTest::TearDown();
  }

  // Replaces any bar already open. The record receives the address of remoteKeys, so that list has
  // to outlive the bar. The returned pointer is not an owner: it is good until the next Open or
  // until the fixture's reference is reset.
  NUIRemoteBarView* Open(const PL::Ref<NUIRemoteBarData>& data, int32_t tab) {
    if (bar) bar->RemoveFromSuperview();
    data->mRemoteArray = &remoteKeys;
    data->mRemoteSizeDict = remoteLayout;
    data->mKeypadSizeDict = keypadLayout;
    bar = PL::Make<NUIRemoteBarView>(data, &manager, tab);
    RootView()->AddSubview(bar);
    return bar.Get();
  }
  // Taps the middle of a view through the window.
  void TapView(PL::View* v) { GetWindow()->Tap(v->ConvertToWindow({v->Frame().Width() / 2, v->Frame().Height() / 2})); }
  // The segment titled title.
  NUICustomButtonView* Segment(const std::string& title) {
    // Searches by caption, so callers need not know which index a tab has in a shortened row. The
    // result is null when no segment has the title, and TapView does not check for that.
    for (const auto& s : bar->mSegmentControl()->mViewArray())
      if (s->mLabel()->Text() == title) return s.Get();
    return nullptr;
  }
  // All three conditions matter: a remote that is sliding out is hidden though the bar still has
  // it, and a view waiting for its turn exists without a superview.
  bool Shows(PL::View* v) const { return v && v->Superview() == bar.Get() && !v->IsHidden(); }

  std::vector<PL::Ref<PL::Object>> remoteKeys;
  PL::Value remoteLayout, keypadLayout;
  PL::Ref<NUIRemoteBarView> bar;
};

// ---- Segment control

TEST_F(RemoteBarTest, SegmentTypesPicturesAndDividers) {
  // One control per case, 300 points wide. The pictures depend on the mode, the place in the row
  // (left, middle, right) and the selection.
  struct Case {
    int32_t mode;
    std::vector<std::string> titles;
    int32_t selected;
    std::vector<std::string> pictures;  // per segment
    std::vector<double> dividers;       // x of each divider
  };
  // Dividers are one point wide and centred on the border between two segments. Three segments of
  // 100 have borders at 100 and 200, giving 99.5 and 199.5; two of 150 give 149.5. A lone segment
  // takes the left picture, selection -1 leaves all normal, and mode 7 has neither pictures nor
  // dividers.
  const Case cases[] = {
      {0, {"a", "b", "c", "d"}, 1, {"leftnormal.png", "middlefocused.png", "middlenormal.png", "rightnormal.png"}, {}},
      {1, {"a", "b", "c"}, 2, {"Tri-Button_Lft.png", "Tri-Button_Ctr.png", "Tri-Button_Rgt_SELECTED.png"}, {99.5, 199.5}},
      {0, {"only"}, 0, {"leftfocused.png"}, {}},
      {1, {"x", "y"}, -1, {"Tri-Button_Lft.png", "Tri-Button_Rgt.png"}, {149.5}},
      {7, {"a", "b"}, 0, {"", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto control = PL::Make<NUICustomSegmentControl>(Rect(0, 0, 300, 30), c.titles, c.selected, c.mode);
    const double w = 300.0 / static_cast<double>(c.titles.size());
    EXPECT_DOUBLE_EQ(control->mButtonWidth(), w);
    ASSERT_EQ(control->mViewArray().size(), c.titles.size());
    for (size_t i = 0; i < c.titles.size(); ++i) {
      NUICustomButtonView* s = control->mViewArray()[i].Get();
      EXPECT_EQ(s->Frame(), Rect(w * static_cast<double>(i), 0, w, 30));
      EXPECT_EQ(s->mButton()->Tag(), static_cast<int32_t>(i));
      EXPECT_EQ(s->mLabel()->Text(), c.titles[i]);
      // A segment without a background image is compared as an empty name, which is what the mode
      // 7 case expects.
      PL::Image* image = s->mButton()->BackgroundImage();
      EXPECT_EQ(image ? image->Name() : std::string(), c.pictures[i]) << i;
    }
    ASSERT_EQ(control->Dividers().size(), c.dividers.size());
    for (size_t i = 0; i < c.dividers.size(); ++i)
      EXPECT_EQ(control->Dividers()[i]->Frame(), Rect(c.dividers[i], 1, 1, 28));
    EXPECT_EQ(control->getCurrentIndex(), c.selected);
  }
}

// The control starts at 0, so setting or pressing 0 is no change and stays silent. Pressing the
// third segment reports 2, and clearing reports -1, which gives the list {2, -1} at the end.
TEST_F(RemoteBarTest, SetIndexReportsOnlyAChangeAndMinusOneClearsTheSelection) {
  auto control = PL::Make<NUICustomSegmentControl>(Rect(0, 0, 300, 30), std::vector<std::string>{"a", "b", "c"}, 0, 0);
  SegmentDelegate delegate;
  control->setDelegate(&delegate);
  control->setIndex(0);
  control->buttonClicked(control->mViewArray()[0]->mButton());
  EXPECT_TRUE(delegate.clicked.empty());
  control->buttonClicked(control->mViewArray()[2]->mButton());
  EXPECT_EQ(control->mViewArray()[2]->mButton()->BackgroundImage()->Name(), "rightfocused.png");
  EXPECT_EQ(control->mViewArray()[0]->mButton()->BackgroundImage()->Name(), "leftnormal.png");
  control->setIndex(-1);
  EXPECT_EQ(control->getCurrentIndex(), -1);
  // The picture of a selected segment has "focused" in its name, so finding it nowhere shows that
  // no segment still looks selected.
  for (const auto& s : control->mViewArray())
    EXPECT_EQ(s->mButton()->BackgroundImage()->Name().find("focused"), std::string::npos);
  EXPECT_EQ(delegate.clicked, (std::vector<int32_t>{2, -1}));
  // An index beyond either end of the row, here 3 and -1 for three titles, gives an empty title
  // instead of an error.
  EXPECT_EQ(control->titleForSegmentAtIndex(1), "b");
  EXPECT_EQ(control->titleForSegmentAtIndex(3), "");
  EXPECT_EQ(control->titleForSegmentAtIndex(-1), "");
}

// ---- Remote bar

TEST_F(RemoteBarTest, TabsComeFromTheRecordAndTheRowIsCentred) {
  // Two numberings are kept apart here. A tab number is fixed (0 DVR, 1 D-pad, 2 keypad, 3 full
  // remote), while a segment index counts just the tabs the record switches on. With "KA", tab 2
  // is therefore segment 0. A current tab of 4 means that no tab is shown.
  struct Case {
    std::string tabs;
    int32_t open;
    std::vector<std::string> titles;
    int32_t selected, current;
  };
  const Case cases[] = {
      {"DPKA", 0, {"DVR", "D-Pad", "Keypad", "All"}, 0, 0},
      {"DPKA", 3, {"DVR", "D-Pad", "Keypad", "All"}, 3, 3},
      {"KA", 2, {"Keypad", "All"}, 0, 2},
      {"KA", 0, {"Keypad", "All"}, -1, 4},  // a tab the bar lacks: none selected, no view
      {"DKA", 1, {"DVR", "Keypad", "All"}, -1, 4},
      {"DPKA", 4, {"DVR", "D-Pad", "Keypad", "All"}, -1, 4},
      {"DPKA", 9, {"DVR", "D-Pad", "Keypad", "All"}, -1, 4},
      {"", 0, {}, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabs + " open " + std::to_string(c.open));
    NUIRemoteBarView* b = Open(Record(c.tabs), c.open);
    EXPECT_EQ(b->mSegmentControl()->mTextArray(), c.titles);
    EXPECT_EQ(b->mNoOfSegments(), static_cast<int32_t>(c.titles.size()));
    // The row grows by 80 points per tab and stays centred: two tabs make 160 points starting at x
    // 160, four make 320 starting at x 80. With no tabs the width is 0 at x 240.
    const double width = 80.0 * static_cast<double>(c.titles.size());
    EXPECT_EQ(b->mSegmentControl()->Frame(), Rect((480 - width) / 2, 7, width, 30));
    EXPECT_EQ(b->mSegmentControl()->getCurrentIndex(), c.selected);
    EXPECT_EQ(b->mCurrentRemoteTab(), c.current);
    // The requested tab is kept as given even when the bar lacks it, so 9 stays 9 here while the
    // current tab becomes 4.
    EXPECT_EQ(b->mTab, c.open);
    // Listed in the order of the tab numbers, so the loop index can be compared with the current
    // tab. When that is 4, none of the four views may show.
    PL::View* views[] = {b->mDVRView(), b->mDPadView(), b->mKeypadView(), b->mRemoteView()};
    for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(Shows(views[t]), t == c.current) << t;
    // Shown at once, without animation.
    EXPECT_TRUE(b->GetLayer()->Animations().empty());
  }
}

TEST_F(RemoteBarTest, SwitchToTabMapsTabsToSegments) {
  // The marker for "nothing happened" is -2 because -1 is a real result: it is the index after the
  // selection has been cleared.
  struct Case {
    std::string tabs;
    int32_t tab;
    int32_t index;  // the segment selected afterwards; -2: nothing happened
  };
  // The index moves with the tabs present: tab 2 is segment 2 in "DPKA" but segment 1 in "PKA" and
  // "DKA". Tab 4 clears the selection, whereas 5, -1 and tabs missing from the row leave
  // everything as it was.
  const Case cases[] = {
      {"KA", 2, 0}, {"KA", 3, 1}, {"KA", 1, -2}, {"KA", 0, -2},  {"DPKA", 0, -2}, {"DPKA", 1, 1},
      {"DPKA", 2, 2}, {"DPKA", 3, 3}, {"PKA", 1, 0}, {"PKA", 2, 1}, {"DKA", 1, -2}, {"DKA", 2, 1},
      {"DKA", 3, 2}, {"DPKA", 4, -1}, {"DPKA", 5, -2}, {"DPKA", -1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabs + " tab " + std::to_string(c.tab));
    Instant();
    // Open on the first tab the bar has.
    const int32_t first = c.tabs[0] == 'D' ? 0 : c.tabs[0] == 'P' ? 1 : 2;
    // The first tab present is segment 0, so each case starts from a selected segment and a
    // refused switch can be told from one that clears the selection.
    NUIRemoteBarView* b = Open(Record(c.tabs), first);
    const int32_t before = b->mSegmentControl()->getCurrentIndex();
    b->switchToTab(c.tab);
    Turn();
    Turn();
    const int32_t after = b->mSegmentControl()->getCurrentIndex();
    if (c.index == -2) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(b->mCurrentRemoteTab(), first);
    } else {
      EXPECT_EQ(after, c.index);
      // After the selection is cleared there is no segment to match a tab with, so the current tab
      // is compared just for real indexes.
      if (c.index >= 0) {
        EXPECT_EQ(b->mCurrentRemoteTab(), c.tab);
      }
    }
  }
}

TEST_F(RemoteBarTest, LeavingTheFullRemoteSlidesItOutBeforeTheNewTabFadesIn) {
  NUIRemoteBarView* b = Open(Record("DPKA"), 3);
  // This reference keeps the old remote alive after the bar drops it. The test can then still ask
  // for its superview, and the later check that the new remote is a different object is sound,
  // since the old address cannot be reused.
  PL::Ref<PL::View> remote(b->mRemoteView());
  ASSERT_TRUE(Shows(remote.Get()));
  ASSERT_TRUE(b->GetLayer()->Animations().empty());

  TapView(Segment("DVR"));
  // The current tab and the DVR view are set at once on the tap, long before the new view appears.
  // Code that reads the current tab during the slide sees the target, not the tab being left.
  EXPECT_EQ(b->mCurrentRemoteTab(), 0);
  ASSERT_TRUE(b->mDVRView());
  PL::Ref<PL::View> dvr(b->mDVRView());
  // The slide out runs first: the remote is hidden under its slide, the DVR bar waits.
  auto* slide = dynamic_cast<PL::Transition*>(remote->GetLayer()->AnimationForKey(NUIRemoteBarView::kSlideOutKey));
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->GetType(), PL::Transition::Type::Push);
  EXPECT_EQ(slide->GetSubtype(), PL::Transition::Subtype::FromRight);
  EXPECT_DOUBLE_EQ(slide->Duration(), 0.5);
  EXPECT_TRUE(remote->IsHidden());
  EXPECT_EQ(dvr->Superview(), nullptr);
  EXPECT_EQ(b->mViewToAddAfterRemovingAllTab(), dvr.Get());
  // The slide runs on the remote's own layer and the fade on the bar's layer. The fade must not
  // start until the slide has ended.
  EXPECT_EQ(b->GetLayer()->AnimationForKey(NUIRemoteBarView::kFadeKey), nullptr);
  // Stops 10 ms short of the 0.5 s slide; the next step of 20 ms passes its end. The two checks
  // thus pin the hand-over to the end of the slide.
  Advance(490ms);
  EXPECT_EQ(dvr->Superview(), nullptr);
  // When it ends the remote goes and the DVR bar fades in.
  Advance(20ms);
  EXPECT_EQ(b->mRemoteView(), nullptr);
  EXPECT_EQ(remote->Superview(), nullptr);
  EXPECT_TRUE(Shows(dvr.Get()));
  auto* fade = dynamic_cast<PL::Transition*>(b->GetLayer()->AnimationForKey(NUIRemoteBarView::kFadeKey));
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->GetType(), PL::Transition::Type::Fade);
  EXPECT_EQ(fade->Timing(), PL::TimingFunction::EaseIn);
  Advance(510ms);
  EXPECT_TRUE(b->GetLayer()->Animations().empty());
  EXPECT_FALSE(b->mRemovingAllTab());

  // Entering it again: the DVR bar fades out first, then the new full remote slides in from the left.
  TapView(Segment("All"));
  EXPECT_EQ(b->mCurrentRemoteTab(), 3);
  // The order is now reversed: the DVR bar leaves at once under the fade, while the new remote is
  // built but held back until that fade is over.
  EXPECT_EQ(b->mDVRView(), nullptr);
  EXPECT_EQ(dvr->Superview(), nullptr);
  ASSERT_TRUE(b->mRemoteView());
  EXPECT_NE(b->mRemoteView(), remote.Get());  // built afresh
  EXPECT_FALSE(Shows(b->mRemoteView()));
  EXPECT_TRUE(b->mAddingAllTab());
  Advance(510ms);
  EXPECT_TRUE(Shows(b->mRemoteView()));
  slide = dynamic_cast<PL::Transition*>(b->mRemoteView()->GetLayer()->AnimationForKey(NUIRemoteBarView::kSlideInKey));
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->GetSubtype(), PL::Transition::Subtype::FromLeft);
  EXPECT_EQ(slide->Timing(), PL::TimingFunction::EaseInEaseOut);
  Advance(510ms);
  EXPECT_FALSE(b->mAddingAllTab());
  // Changing tabs is the bar's own affair and sends the view manager nothing.
  EXPECT_TRUE(manager.commands.empty());
}

TEST_F(RemoteBarTest, OtherTabsFadeAndAreBuiltAfreshEachTime) {
  NUIRemoteBarView* b = Open(Record("DPKA"), 2);
  // Held for the same reason as in the slide test: the first keypad must stay alive to be compared
  // with the second.
  PL::Ref<PL::View> firstKeypad(b->mKeypadView());
  auto* keypad = dynamic_cast<NUIChannelEntryView*>(firstKeypad.Get());
  ASSERT_TRUE(keypad);
  EXPECT_EQ(keypad->mCurrentDisplayMode(), EChannelEntryRemoteBar);
  EXPECT_TRUE(keypad->mDotEnabled());
  EXPECT_EQ(keypad->mMajorCount(), 3);
  EXPECT_EQ(keypad->mMinorCount(), 2);
  // Types a digit into the first keypad. The empty label checked on the second one then shows that
  // no entry is carried over.
  keypad->onKeyboardAction(5);

  TapView(Segment("D-Pad"));
  EXPECT_EQ(firstKeypad->Superview(), nullptr);
  EXPECT_EQ(b->mKeypadView(), nullptr);
  EXPECT_TRUE(Shows(b->mDPadView()));
  EXPECT_TRUE(dynamic_cast<NUIOSDView*>(b->mDPadView()));
  // The old view has already gone from the bar at this point; the fade is a transition on the
  // bar's layer, not on either of the two views.
  EXPECT_TRUE(b->GetLayer()->AnimationForKey(NUIRemoteBarView::kFadeKey));
  Advance(510ms);
  // Pressing the selected segment changes nothing.
  PL::View* dpad = b->mDPadView();
  TapView(Segment("D-Pad"));
  EXPECT_EQ(b->mDPadView(), dpad);
  EXPECT_TRUE(b->GetLayer()->Animations().empty());
  TapView(Segment("Keypad"));
  Advance(510ms);
  auto* second = dynamic_cast<NUIChannelEntryView*>(b->mKeypadView());
  ASSERT_TRUE(second);
  EXPECT_NE(second, firstKeypad.Get());
  EXPECT_EQ(second->getLabelText(), "");
  EXPECT_TRUE(manager.commands.empty());
}

TEST_F(RemoteBarTest, AChoiceDuringTheSlideOutTakesItsPlace) {
  NUIRemoteBarView* b = Open(Record("DPKA"), 3);
  PL::Ref<PL::View> remote(b->mRemoteView());
  TapView(Segment("DVR"));
  PL::Ref<PL::View> dvr(b->mDVRView());
  // 200 ms into a slide of 500 ms, so the DVR bar is still waiting to be added when the next
  // choice comes.
  Advance(200ms);
  b->switchToTab(ERemoteBarTabKeypad);  // the slide out still runs
  EXPECT_EQ(b->mCurrentRemoteTab(), ERemoteBarTabKeypad);
  EXPECT_EQ(b->mRemoteView(), nullptr);
  EXPECT_EQ(remote->Superview(), nullptr);
  // The waiting view has to be dropped together with the slide. If it stayed, the end of the slide
  // could still bring up the DVR bar over the keypad.
  EXPECT_EQ(b->mViewToAddAfterRemovingAllTab(), nullptr);
  EXPECT_TRUE(Shows(b->mKeypadView()));
  // Long enough for both the cut-off slide and the keypad's fade to have run out, so a late report
  // would show up in the checks below.
  Advance(2s);
  // Only the keypad is left; the DVR bar never came.
  EXPECT_EQ(dvr->Superview(), nullptr);
  EXPECT_EQ(b->mDVRView(), nullptr);
  EXPECT_TRUE(Shows(b->mKeypadView()));
  EXPECT_TRUE(b->GetLayer()->Animations().empty());
}

TEST_F(RemoteBarTest, CloseSendsTheAllTabCommandOnlyOnTheFullRemote) {
  Instant();
  // Tab 4 opens the bar with no view at all, and its close button still sends the ordinary close
  // command.
  struct Case {
    int32_t tab;
    int32_t command;
  } cases[] = {{3, ERemoteBarAllTabCloseCmd}, {0, ERemoteBarCloseCmd}, {1, ERemoteBarCloseCmd},
               {2, ERemoteBarCloseCmd},       {4, ERemoteBarCloseCmd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    // The manager is shared by all cases, so its list is emptied first. Comparing the whole list
    // then also catches a command sent twice.
    manager.commands.clear();
    NUIRemoteBarView* b = Open(Record("DPKA"), c.tab);
    EXPECT_EQ(b->mCloseButton()->Frame(), Rect(410, 7, 64, 30));
    TapView(b->mCloseButton());
    EXPECT_EQ(manager.commands, std::vector<Cmd::Command>{Cmd::Plain(c.command)});
  }
  // After moving to the full remote by touch, close sends 85 again.
  manager.commands.clear();
  // This bar was opened on the DVR tab, so the result shows that the close command follows the
  // current tab and not the one the bar was opened on.
  NUIRemoteBarView* b = Open(Record("DPKA"), 0);
  TapView(Segment("All"));
  Turn();
  Turn();
  b->closeBtnClicked();
  EXPECT_EQ(manager.commands, std::vector<Cmd::Command>{Cmd::Plain(ERemoteBarAllTabCloseCmd)});
}

TEST_F(RemoteBarTest, ABarFreedDuringItsAnimationsHearsNothing) {
  NUIRemoteBarView* b = Open(Record("DPKA"), 3);
  TapView(Segment("Keypad"));
  // Removing the bar from its superview and then resetting the fixture's reference lets it go in
  // the middle of the slide. The pointer b must not be used after this.
  b->RemoveFromSuperview();
  bar.Reset();
  Advance(2s);  // the slide's report must not reach the freed bar
  SUCCEED();
}

// ---- DVR bar

TEST_F(RemoteBarTest, DVRKeysLayoutAndPresses) {
  // Six keys of 60 points take 360 of the 470 and the grip takes 40. The 70 left over make seven
  // gaps of 10: one before each key and one between the last key and the grip at x 430.
  EXPECT_DOUBLE_EQ(NUIDVRBarView::KeyGap(470, 6), 10);
  NUIRemoteBarView* b = Open(Record("DPKA"), 0);
  auto* dvr = dynamic_cast<NUIDVRBarView*>(b->mDVRView());
  ASSERT_TRUE(dvr);
  // Centred 20 points right of its layout rectangle, at half its width without a kept height.
  EXPECT_EQ(dvr->Frame().size, (PL::Size{470, 100}));
  EXPECT_DOUBLE_EQ(dvr->Center().x, 5 + 235 + 20);
  // The default centre is half the width, 470 / 2 = 235, and does not come from the layout
  // rectangle, whose own centre would be 110 + 50 = 160. The bar thus covers y 185 to 285.
  EXPECT_DOUBLE_EQ(dvr->Center().y, 235);
  EXPECT_EQ(dvr->mBGView()->Frame(), Rect(0, 0, 470, 100));
  EXPECT_EQ(dvr->mGripView()->Frame(), Rect(430, 0, 40, 100));
  EXPECT_EQ(dvr->mVolumeView()->Frame(), Rect(20, 78, 360, 20));
  ASSERT_EQ(dvr->Buttons().size(), 6u);
  // Key width plus gap makes a step of 70 points.
  const double xs[] = {10, 80, 150, 220, 290, 360};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    PL::Button* key = dvr->Buttons()[i].Get();
    PL::Label* label = dvr->Labels()[i].Get();
    EXPECT_EQ(key->Frame(), Rect(xs[i], 8, 60, 60));
    // Each label sticks out 5 points on both sides of its key, so labels 70 points wide meet
    // exactly without overlapping.
    EXPECT_EQ(label->Frame(), Rect(xs[i] - 5, 60, 70, 15));
    EXPECT_EQ(label->Text(), "key" + std::to_string(i));
    EXPECT_EQ(key->GetImage()->Name(), "RMTPLAY.png");
    const bool enabled = i != 1;
    EXPECT_EQ(key->IsUserInteractionEnabled(), enabled);
    EXPECT_DOUBLE_EQ(key->Alpha(), enabled ? 1 : 0.5);
    EXPECT_DOUBLE_EQ(label->Alpha(), enabled ? 1 : 0.5);
  }
  // The number sent is the slot and not a count of the enabled keys: the last key reports 5
  // although slot 1 is dimmed.
  for (size_t i : {0u, 1u, 5u}) TapView(dvr->Buttons()[i].Get());  // the dimmed key takes no touch
  EXPECT_EQ(manager.commands,
            (std::vector<Cmd::Command>{Cmd::Number(EDVRBarButtonCmd, 0), Cmd::Number(EDVRBarButtonCmd, 5)}));
}

TEST_F(RemoteBarTest, ADVRBarOfOtherThanSixKeysIsRefused) {
  for (size_t n : {0u, 5u, 7u}) {
    SCOPED_TRACE(n);
    // Creation gives back an empty reference for a wrong count, and callers have to check for it.
    EXPECT_FALSE(NUIDVRBarView::Create(&manager, Record("D", n)->mDVRTabArray));
    // The record still switches the DVR tab on, so its segment is selected and the current tab is
    // 0, just without a view. This differs from a tab missing from the row, where the current tab
    // becomes 4.
    NUIRemoteBarView* b = Open(Record("DK", n), 0);
    EXPECT_EQ(b->mCurrentRemoteTab(), 0);
    EXPECT_EQ(b->mSegmentControl()->getCurrentIndex(), 0);
    EXPECT_EQ(b->mDVRView(), nullptr);
    // The other tabs still work, and coming back shows nothing again.
    TapView(Segment("Keypad"));
    EXPECT_TRUE(b->mKeypadView());
    Advance(510ms);
    TapView(Segment("DVR"));
    EXPECT_EQ(b->mDVRView(), nullptr);
    // The keypad leaves even though no view takes its place.
    EXPECT_EQ(b->mKeypadView(), nullptr);
    Advance(510ms);
  }
}

TEST_F(RemoteBarTest, DraggingTheGripMovesTheBarWithinItsBoundsAndKeepsTheHeight) {
  NUIRemoteBarView* b = Open(Record("DK"), 0);
  auto* dvr = dynamic_cast<NUIDVRBarView*>(b->mDVRView());
  ASSERT_TRUE(dvr);
  // Kept to show that a drag changes the height alone.
  const double x = dvr->Center().x;
  const Point grip = dvr->mGripView()->ConvertToWindow({20, 50});  // window (455, 235)
  // Movements are measured from the start of the touch, not from the step before, so the order
  // matters just where a step is refused.
  struct Step {
    double dy;     // finger movement from the touch's start (window points)
    double centre;  // the bar's centre y afterwards
  };
  // A drag step works from where the finger is in the bar, so moving with the bar keeps the offset.
  ASSERT_EQ(GetWindow()->TouchDown(grip).Get(), dvr);
  EXPECT_TRUE(dvr->mMoveView());
  // The centre may lie from 110 to 260, both included. A step beyond that is refused, not clamped:
  // from 155, a movement of -130 would give 105, so the bar stays at 155 instead of going to 110.
  // Likewise -126 (109) stays at 110 and 26 (261) stays at 260.
  const Step steps[] = {{-40, 195}, {-80, 155}, {-130, 155}, {-125, 110}, {-126, 110}, {25, 260}, {26, 260}, {0, 235}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.dy);
    GetWindow()->TouchMove({grip.x, grip.y + s.dy});
    EXPECT_DOUBLE_EQ(dvr->Center().y, s.centre);
    EXPECT_DOUBLE_EQ(dvr->Center().x, x);
  }
  // 235 - 60 = 175. Lifting the finger is what writes the height to the user defaults.
  GetWindow()->TouchMove({grip.x, grip.y - 60});
  GetWindow()->TouchUp({grip.x, grip.y - 60});
  EXPECT_DOUBLE_EQ(dvr->Center().y, 175);
  EXPECT_DOUBLE_EQ(PL::UserDefaults::Standard().Double(NUIDVRBarView::kViewCenterYKey), 175);
  EXPECT_TRUE(manager.commands.empty());

  // A cancelled drag keeps nothing; a touch on the bar outside the grip (left of its volume slider, which
  // takes its own touches) does not drag.
  GetWindow()->TouchDown(dvr->mGripView()->ConvertToWindow({20, 50}));
  // Moves the bar down by 20, to a centre of 195, before the touch is cancelled. The kept value
  // must remain 175.
  GetWindow()->TouchMove(dvr->mGripView()->ConvertToWindow({20, 70}));
  GetWindow()->TouchCancel();
  EXPECT_DOUBLE_EQ(PL::UserDefaults::Standard().Double(NUIDVRBarView::kViewCenterYKey), 175);
  // The point lies below the keys, which end at y 68, and left of the slider, which starts at x
  // 20, so the bar itself gets the touch.
  GetWindow()->TouchDown(dvr->ConvertToWindow({10, 90}));
  EXPECT_FALSE(dvr->mMoveView());
  GetWindow()->TouchUp(dvr->ConvertToWindow({10, 90}));

  // The next DVR bar opens at the kept height.
  TapView(Segment("Keypad"));
  Advance(510ms);
  TapView(Segment("DVR"));
  ASSERT_TRUE(b->mDVRView());
  // 175 is the height of the finished drag, neither the default 235 nor the 195 of the cancelled
  // one.
  EXPECT_DOUBLE_EQ(b->mDVRView()->Center().y, 175);
}

TEST_F(RemoteBarTest, TouchesOutsideTheDVRBar) {
  NUIRemoteBarView* b = Open(Record("DK"), 0);
  auto* dvr = dynamic_cast<NUIDVRBarView*>(b->mDVRView());
  ASSERT_TRUE(dvr);
  // The top band of 50 points is left to the tab row and the close button.
  EXPECT_EQ(GetWindow()->Tap({100, 20}).Get(), b);
  // Still inside the band, though already below the 44 point background of the tab row.
  EXPECT_EQ(GetWindow()->Tap({100, 45}).Get(), b);
  EXPECT_EQ(GetWindow()->Tap(b->mCloseButton()->ConvertToWindow({30, 15})).Get(), b->mCloseButton()->mButton());
  // The close command is the sole entry, so the two taps in the band before it sent nothing.
  EXPECT_EQ(manager.commands, std::vector<Cmd::Command>{Cmd::Plain(ERemoteBarCloseCmd)});
  manager.commands.clear();
  // Lower down the bar takes the touch and reports it.
  EXPECT_EQ(GetWindow()->Tap({240, 300}).Get(), dvr);
  // The DVR bar covers y 185 to 285, so this tap above it and the one before at 300 are both
  // outside its frame. It has to claim touches beyond its own bounds to report them.
  EXPECT_EQ(GetWindow()->Tap({240, 60}).Get(), dvr);
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Plain(EDVRBarTouchOutsideCmd), Cmd::Plain(EDVRBarTouchOutsideCmd)}));
}

// ---- D-pad

TEST_F(RemoteBarTest, DPadKeysFollowTheVisibilityRecord) {
  // The flags to switch on are given as pointers to members, so a case names exactly the fields it
  // sets and the loop needs no code of its own for each flag.
  struct Case {
    const char* name;
    std::vector<bool NUIOSDViewVisibility::*> on;
    std::vector<int32_t> functionKeys;  // tags of the function keys made
    std::vector<int32_t> usable;        // arrow and page keys that take touches
  };
  using V = NUIOSDViewVisibility;
  // Exit and menu share one place on the pad. With both flags set the exit key is made; the menu
  // key appears when its flag is set and the exit flag is not.
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"menu without exit", {&V::mShowMenuIfNoExit, &V::mCursorUpVisible}, {EOSDViewMenuCmd}, {EOSDViewCursorUpCmd}},
      {"exit wins over menu", {&V::mExitButtonVisible, &V::mShowMenuIfNoExit}, {EOSDViewExitCmd}, {}},
      {"everything",
       {&V::mRecordButtonVisible, &V::mCursorUpVisible, &V::mCursorDownVisible, &V::mCursorLeftVisible,
        &V::mCursorRightVisible, &V::mPageUpVisible, &V::mPageDownVisible, &V::mLiveTVAvailable, &V::mExitButtonVisible,
        &V::mShowJumpButton},
       {EOSDViewRecordCmd, EOSDViewLiveTVCmd, EOSDViewExitCmd, EOSDViewJumpCmd},
       {EOSDViewCursorUpCmd, EOSDViewCursorDownCmd, EOSDViewCursorLeftCmd, EOSDViewCursorRightCmd, EOSDViewPageUpCmd,
        EOSDViewPageDownCmd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto visibility = PL::Make<NUIOSDViewVisibility>();
    // Flags that a case does not list keep their default, which the "nothing" case relies on being
    // off.
    for (auto f : c.on) visibility.Get()->*f = true;
    auto pad = PL::Make<NUIOSDView>(&manager, visibility);
    EXPECT_EQ(pad->Frame(), Rect(0, 44, 480, 276));
    std::vector<int32_t> made;
    // Function keys that are not wanted are not made at all, so their pointers are null. The arrow
    // and page keys below exist in every case and are merely dimmed.
    for (NUICustomButtonView* k : {pad->mRecordButton(), pad->mLiveTVButton(), pad->mExitButton(), pad->mJumpButton()})
      if (k) made.push_back(k->mButton()->Tag());
    EXPECT_EQ(made, c.functionKeys);
    std::vector<int32_t> usable;
    for (NUICustomTouchButton* k : {pad->mUpArrow(), pad->mDownArrow(), pad->mLeftArrow(), pad->mRightArrow(),
                                    pad->mPageUpArrow(), pad->mPageDownArrow()}) {
      EXPECT_EQ(k->Superview(), pad.Get());
      EXPECT_DOUBLE_EQ(k->Alpha(), k->IsUserInteractionEnabled() ? 1 : 0.5);
      if (k->IsUserInteractionEnabled()) usable.push_back(k->Tag());
    }
    // Both lists are sorted because the cases name the keys in no agreed order; what counts is
    // which keys are usable.
    std::sort(usable.begin(), usable.end());
    std::vector<int32_t> expected = c.usable;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(usable, expected);
    EXPECT_DOUBLE_EQ(pad->mPageUpLabel()->Alpha(), pad->mPageUpArrow()->IsUserInteractionEnabled() ? 1 : 0.5);
    EXPECT_EQ(pad->mPageUpLabel()->Frame(), Rect(283, 67, 54, 39));
    EXPECT_EQ(pad->mPageDownLabel()->Frame(), Rect(283, 164, 54, 39));
  }
  // The menu key sits in the exit key's place with its caption.
  auto visibility = PL::Make<NUIOSDViewVisibility>();
  visibility->mShowMenuIfNoExit = true;
  auto pad = PL::Make<NUIOSDView>(&manager, visibility);
  EXPECT_EQ(pad->mExitButton()->Frame(), Rect(390, 164, 70, 40));
  EXPECT_EQ(pad->mExitButton()->mLabel()->Text(), "Menu");
}

TEST_F(RemoteBarTest, DPadHoldCountsAndPlainKeys) {
  auto visibility = PL::Make<NUIOSDViewVisibility>();
  visibility->mCursorUpVisible = true;
  visibility->mExitButtonVisible = true;
  NUIRemoteBarView* b = Open(Record("DPKA"), 1);
  // The pad on show was built from the earlier record. Views are built when their tab is chosen,
  // so the new record takes effect after going to another tab and back.
  b->mData->mDPadTabData = visibility;
  TapView(Segment("DVR"));
  Advance(510ms);
  TapView(Segment("D-Pad"));
  Advance(510ms);
  auto* pad = dynamic_cast<NUIOSDView*>(b->mDPadView());
  ASSERT_TRUE(pad);
  EXPECT_EQ(pad->mVisibilityData(), visibility.Get());

  // Held through three repeats (0.8 s each after the first), then released: 94 with 3.
  const Point up = pad->mUpArrow()->ConvertToWindow({30, 22});
  GetWindow()->TouchDown(up);
  // Two intervals of 0.8 s after the first count end at 1.6 s, which makes three. A fourth would
  // need 2.4 s, so 1.7 s leaves room on both sides.
  Advance(1700ms);
  EXPECT_EQ(pad->mUpArrow()->mCount(), 3u);
  GetWindow()->TouchUp(up);
  // Select works although the record has no flag set for it; this record switches on just the up
  // arrow and exit.
  TapView(pad->mSelectButton());
  TapView(pad->mExitButton()->mButton());
  TapView(pad->mDownArrow());  // dimmed
  // Holding the arrow sends a single command on release, with the count as its number, and not one
  // command for each repeat.
  EXPECT_EQ(manager.commands, (std::vector<Cmd::Command>{Cmd::Number(EOSDViewCursorUpCmd, 3), Cmd::Plain(EOSDViewSelectCmd),
                                                         Cmd::Plain(EOSDViewExitCmd)}));
  // Counts outside 1-9 send nothing.
  manager.commands.clear();
  // The pad's handler is called directly, since holding a key up to a count of 10 would take over
  // seven seconds of test time. 0 lies just below the accepted range and 10 just above it.
  for (uint32_t count : {0u, 10u, 12u}) pad->TouchEndedInButton(pad->mUpArrow(), count);
  pad->TouchEndedInButton(pad->mUpArrow(), 9);
  EXPECT_EQ(manager.commands, std::vector<Cmd::Command>{Cmd::Number(EOSDViewCursorUpCmd, 9)});
}

}  // namespace
}  // namespace UI_Test
