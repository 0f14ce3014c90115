// The remote bar over a running stream: the real view manager connected to the device simulator, its
// remote-control records built by the view manager's own code from a key map loaded into the connected
// device's remote control, and every tab opened through the view manager; the keys pressed on each tab
// (DVR key, D-pad held up through three repeats, keypad number, full-remote key) are read back from the
// simulator's log of key messages. Also over the running stream: the remote-bar record per input kind,
// the options bar and display modes, the input switch (also chosen through its view command) and several IR
// keys at once.
#include <string>
#include <thread>
#include <utility>

#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "Remote/NUIChannelEntryView.h"
#include "Remote/NUIDVRBarView.h"
#include "Remote/NUIOSDView.h"
#include "Remote/NUIRCContainerView.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIChannelUpDownView.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "ViewManager/SDKEventHandler.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIGestureView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "app/ViewManager/SimStreamFixture.h"
#include "platform/ui/Window.h"

namespace NUI_Test {
namespace {

using SE_RemoteTest::KeyMapJson;
using SE_RemoteTest::KmEntry;
using SE_RemoteTest::S;

// The set-top box keys of the remote-control fixtures, the D-pad's select, up and menu (no exit), and two
// recorder keys.
constexpr uint8_t kSelectCode = 20, kUpCode = 21, kMenuCode = 23, kPlayCode = 25, kPauseCode = 26, kFormatCode = 27;
std::vector<KmEntry> Keys() {
  std::vector<KmEntry> keys = SE_RemoteTest::SetTopBoxKeys();
  keys.push_back({kSelectCode, "Select", "Navigation", "", "", "F_SELECT", ""});
  keys.push_back({kUpCode, "Up", "Navigation", "", "", "F_CURSOR_UP", ""});
  keys.push_back({22, "Info", "General", "", "", "F_INFO", ""});
  keys.push_back({kMenuCode, "Menu", "Menus", "", "", "F_MENU", ""});
  keys.push_back({24, "Record", "DVR", "", "", "F_RECORD", ""});
  keys.push_back({kPlayCode, "Play", "DVR", "", "play", "F_PLAY", ""});
  keys.push_back({kPauseCode, "Pause", "DVR", "", "pause", "F_PAUSE", ""});
  keys.push_back({kFormatCode, "Format", "General", "", "format", "F_FORMAT", ""});
  return keys;
}

// Whether a record is the tuner's and the tabs it offers, in the words "tuner keypad all dvr dpad" (in
// that order, each only when set).
std::string Offered(const NUIRemoteBarData& d) {
  std::string out;
  for (const auto& [on, word] : {std::pair{d.mIsTunerRemote, "tuner"}, std::pair{d.mShowKeypadTab, "keypad"},
                                 std::pair{d.mShowAllTab, "all"}, std::pair{d.mShowDvrTab, "dvr"},
                                 std::pair{d.mShowDPadTab, "dpad"}})
    if (on) out += std::string(out.empty() ? "" : " ") + word;
  return out;
}

class RemoteBarOverStreamTest : public SimStreamTest {
 protected:
  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      vm->mHandles.mSDK_RemoteControl.Reset();
      vm->mRemote->cleanRemoteUIArray();
    }
    AppTest::TearDown();
  }

  // Connects a launched application to the simulator with its current input given (1 a set-top box behind
  // an IR blaster, 0 the tuner); for the set-top box the key map is loaded into the connected device's
  // remote control (the tuner's keys are fixed).
  NUIViewManager* Connected(int input, bool loadKeys = true) {
    NUIViewManager* vm = LaunchWithSimStream(input);
    if (!vm) return nullptr;
    vm->mHandles.mDataArchiver->mSettingsViewData->mHomeChannelNumber = "";
    // The streaming state from the start on, so the start's success (whenever the player reports it) is
    // handled the one way, over the stream.
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, ETransitionStateNone);
    SE_RCIL::ISE_TB_RemoteControlEx* remote = ConnectToSim(vm);
    if (!remote) return nullptr;
    if (input == 0 || !loadKeys) return OnScreen(vm);
    const std::string name = LoadSimKeyMap(vm, remote, Keys());
    if (name.empty()) return nullptr;
    // Loaded once the map's own keys are there (an earlier map of the input may show first).
    if (!Poll(
            [&] {
              SE_Ref<SE_RCIL::ISE_RemoteCommand> pause =
                  SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByFunction(CSE_UAL_Desc8("F_PAUSE")));
              return static_cast<bool>(pause);
            },
            10s)) {
      std::string names;
      for (uint16_t i = 0; i < remote->GetCommandCount(); ++i) {
        SE_Ref<SE_RCIL::ISE_RemoteCommand> c = SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(remote->GetCommandByIndex(i));
        if (c) names += S(c->GetName()) + ",";
      }
      ADD_FAILURE() << "the key map did not load: " << names << " from " << name;
      return nullptr;
    }
    return OnScreen(vm);
  }

  // The stream plays: the streaming view goes on screen as the stream's ready status puts it there.
  NUIViewManager* OnScreen(NUIViewManager* vm) {
    if (!vm->mStreamingView) return nullptr;
    // The start's success has been handled (its notices are closed below), so nothing of it comes later
    // over the bar.
    const bool started = Poll(StartReported);
    if (!started) {
      ADD_FAILURE() << "the start's success was not handled";
      return nullptr;
    }
    vm->switchToView(vm->mStreamingView.Get(), NUIViewFieldAddress(), EViewTransitionFadeIn, false);
    Settle();
    // The simulator's model is an old one: its notice is acknowledged.
    CloseAlerts();
    return vm;
  }

  // The remote-bar record rebuilt for the key map loaded after the start, as the completion of a
  // remote-description refresh (operation 20) has the view manager do.
  void BuildRecords(NUIViewManager* vm) { vm->mStreaming->loadRemoteControlArray(); }

  // Lets the view switches and tab animations end.
  void Settle() {
    for (int i = 0; i < 3; ++i) Advance(600ms);
  }

  // Waits for the next key message and answers its codes (empty when none came in time). The activity
  // indicator a sent request shows is taken down, as the device's next status would.
  std::vector<int> NextKeys(size_t& seen) {
    if (!SimSaw(R"({"what":"message","dir":"in","type":135})", static_cast<int>(seen + 1))) return {};
    VM()->showAcitivityIndicator(false);
    const std::vector<std::vector<int>> all = KeyMessages();
    if (all.size() <= seen) return {};
    return all[seen++];
  }
  // For a failure's message: the view a tap on v's centre reaches, and the screen's views from the bottom.
  static std::string WhatTakesTheTouch(PL::View* v) {
    PL::Window* window = PL::Window::KeyWindow();
    if (!v || !window) return "no view or window";
    const PL::Point p = v->ConvertToWindow({v->Frame().Width() / 2, v->Frame().Height() / 2});
    PL::View* hit = window->HitTest(p);
    std::string out = "the touch reaches " + (hit ? hit->ClassName() : std::string("nothing")) + "; on screen:";
    for (const auto& s : window->Subviews())
      for (const auto& t : s->Subviews()) out += " " + t->ClassName() + (t->IsHidden() ? "(hidden)" : "");
    return out;
  }
  // Taps a view through the key window. The application's window keeps the portrait screen's frame, so a
  // control lying beyond its width gets the touch's actions directly.
  static void TapView(PL::View* v) {
    ASSERT_TRUE(v);
    PL::Window* window = PL::Window::KeyWindow();
    ASSERT_TRUE(window);
    const PL::Point p = v->ConvertToWindow({v->Frame().Width() / 2, v->Frame().Height() / 2});
    if (window->Bounds().Contains(p)) {
      window->Tap(p);
      return;
    }
    auto* control = dynamic_cast<PL::Control*>(v);
    ASSERT_TRUE(control) << v->ClassName() << " lies outside the window";
    control->SendActions(PL::ControlEvent::kTouchDown);
    control->SendActions(PL::ControlEvent::kTouchUpInside);
  }
  static NUIRemoteBarView* Bar(NUIViewManager* vm) {
    return dynamic_cast<NUIRemoteBarView*>(vm->mBars->mRemoteBarView.Get());
  }
};

TEST_F(RemoteBarOverStreamTest, EveryTabOpensOverTheStreamAndItsKeysReachTheDevice) {
  NUIViewManager* vm = Connected(1);
  ASSERT_TRUE(vm);
  BuildRecords(vm);
  NUIRemoteBarData& data = *vm->mRemote->mRemoteBarData;
  ASSERT_EQ(data.mDVRTabArray.size(), 6u);
  EXPECT_TRUE(data.mShowDvrTab);
  EXPECT_TRUE(data.mShowAllTab);
  // Menu takes the exit key's place: the remote has "F_MENU" and no "F_EXIT".
  EXPECT_FALSE(data.mDPadTabData->mExitButtonVisible);
  EXPECT_TRUE(data.mDPadTabData->mShowMenuIfNoExit);
  EXPECT_TRUE(data.mDPadTabData->mCursorUpVisible);
  EXPECT_TRUE(data.mShowDPadTab);
  size_t seen = KeyMessages().size();

  // The streaming bar's slots show the first two keys of the list with the view manager's labels; a press
  // on slot 2 fades the bar and then sends the Menu key.
  vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  vm->mBars->setStreamingBarItems();
  auto* streaming = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(streaming);
  NUIStreamingBarView* strip = streaming->mBarView.Get();
  EXPECT_EQ(strip->PlacedButtons().size(), 5u);
  const std::string guide = UILocalizedString("GuideRemoteText");
  EXPECT_EQ(strip->mItemSlot1Label->Text(), guide);
  // The bundle has the key's picture: the button shows it, untitled (the caption's first five characters
  // stand in only for a key without a picture).
  ASSERT_TRUE(strip->mItemSlot1Button->GetImage());
  EXPECT_FALSE(strip->mItemSlot1Button->GetImage()->Name().empty());
  EXPECT_EQ(strip->mItemSlot1Button->Title(), "");
  EXPECT_EQ(strip->mItemSlot2Label->Text(), UILocalizedString("MenuRemoteText"));
  EXPECT_EQ(strip->mItemSlot1Button->Tag(), EStreamingBarSlot1Cmd);
  strip->mItemSlot2Button->SendActions(PL::ControlEvent::kTouchUpInside);
  Advance(400ms);
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kMenuCode});

  // The streaming bar's remote button opens the bar on the full remote, over the video.
  vm->handleCommand(EStreamingBarRemoteCmd, nullptr);
  Settle();
  NUIRemoteBarView* bar = Bar(vm);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(vm->mStreamingView);
  EXPECT_TRUE(bar->IsDescendantOf(vm->mStreamingView.Get()));
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateRemoteBar);
  EXPECT_EQ(bar->mCurrentRemoteTab(), ERemoteBarTabAll);
  EXPECT_EQ(bar->mSegmentControl()->mTextArray().size(), 4u);

  // Full remote: the key view's Menu key (103 with its index).
  auto* all = dynamic_cast<NUIRCContainerView*>(bar->mRemoteView());
  ASSERT_TRUE(all);
  int32_t menuIndex = -1;
  for (size_t i = 0; i < vm->mRemote->mRemoteUIArray.size(); ++i) {
    auto* item = dynamic_cast<NUIIrRemoteItem*>(vm->mRemote->mRemoteUIArray[i].Get());
    if (item && item->mRemoteCommand() && S(item->mRemoteCommand()->GetName()) == "Menu") menuIndex = static_cast<int32_t>(i);
  }
  ASSERT_GE(menuIndex, 0);
  auto key = PL::Make<PL::Button>();
  key->SetTag(menuIndex);
  all->mRemoteControlView()->onCarouselButtonAction(key.Get());
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kMenuCode});

  // DVR: the slide out ends before the DVR bar fades in; its Play key (slot 2) goes to the device, and
  // the slot without a key is dimmed.
  TapView(bar->mSegmentControl()->mViewArray()[0].Get());
  EXPECT_EQ(bar->mCurrentRemoteTab(), ERemoteBarTabDVR);
  EXPECT_TRUE(bar->mRemoteView());
  Settle();
  EXPECT_FALSE(bar->mRemoteView());
  auto* dvr = dynamic_cast<NUIDVRBarView*>(bar->mDVRView());
  ASSERT_TRUE(dvr);
  EXPECT_FALSE(dvr->Buttons()[0]->IsUserInteractionEnabled());  // no rewind key
  TapView(dvr->Buttons()[2].Get());
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kPlayCode});
  TapView(dvr->Buttons()[3].Get());
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kPauseCode});

  // D-pad: up held through three repeats goes out as one message of three codes; select once; the menu key.
  bar->switchToTab(ERemoteBarTabDPad);
  Settle();
  auto* pad = dynamic_cast<NUIOSDView*>(bar->mDPadView());
  ASSERT_TRUE(pad);
  ASSERT_TRUE(pad->mExitButton());
  EXPECT_EQ(pad->mExitButton()->mButton()->Tag(), EOSDViewMenuCmd);
  const PL::Point up = pad->mUpArrow()->ConvertToWindow({30, 22});
  ASSERT_EQ(PL::Window::KeyWindow()->TouchDown(up).Get(), pad->mUpArrow());
  Advance(1700ms);
  PL::Window::KeyWindow()->TouchUp(up);
  EXPECT_EQ(NextKeys(seen), (std::vector<int>{kUpCode, kUpCode, kUpCode}));
  TapView(pad->mSelectButton());
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kSelectCode});
  TapView(pad->mExitButton()->mButton());
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kMenuCode});

  // Keypad: 5 then Go; the number is padded to the input's three digits (0 0 5).
  bar->switchToTab(ERemoteBarTabKeypad);
  Settle();
  auto* keypad = dynamic_cast<NUIChannelEntryView*>(bar->mKeypadView());
  ASSERT_TRUE(keypad);
  // A status of the stream may have brought the activity indicator back over the keypad's middle key on a
  // loaded machine; the next status would take it down, as here.
  VM()->showAcitivityIndicator(false);
  const std::string under = WhatTakesTheTouch(keypad->keyWithTag(5));
  TapView(keypad->keyWithTag(5));
  EXPECT_EQ(keypad->getLabelText(), "5") << under;
  TapView(keypad->mGoButton()->mButton());
  EXPECT_EQ(NextKeys(seen), (std::vector<int>{9, 9, 8}));
  // Go closes the bar.
  Settle();
  EXPECT_FALSE(vm->mBars->mRemoteBarView);
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);

  // Opened again on the full remote, close sends 85; a bar opened on the DVR tab by a double tap closes
  // with 84. Both leave the video alone.
  vm->handleCommand(EStreamingBarRemoteCmd, nullptr);
  Settle();
  ASSERT_TRUE(Bar(vm));
  TapView(Bar(vm)->mCloseButton()->mButton());
  Settle();
  EXPECT_FALSE(vm->mBars->mRemoteBarView);
  vm->handleCommand(EStreamingViewDoubleTapCmd, nullptr);
  Settle();
  ASSERT_TRUE(Bar(vm));
  EXPECT_EQ(Bar(vm)->mCurrentRemoteTab(), ERemoteBarTabDVR);
  TapView(Bar(vm)->mCloseButton()->mButton());
  Settle();
  EXPECT_FALSE(vm->mBars->mRemoteBarView);
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_EQ(KeyMessages().size(), seen);  // nothing more went to the device

  StopSimStream(vm);
}

// The tuner's full remote: channel up and last channel go to the tuner (104 with the kind of key), and its
// keypad key moves the bar to the keypad tab, whose number switches the tuner.
TEST_F(RemoteBarOverStreamTest, TheTunersFullRemoteAndKeypad) {
  NUIViewManager* vm = Connected(0);
  ASSERT_TRUE(vm);
  BuildRecords(vm);
  ASSERT_TRUE(vm->mRemote->mRemoteTypeTuner);
  ASSERT_TRUE(vm->mRemote->mRemoteBarData->mIsTunerRemote);
  EXPECT_FALSE(vm->mRemote->mRemoteBarData->mShowDvrTab);
  EXPECT_FALSE(vm->mRemote->mRemoteBarData->mShowDPadTab);
  const std::string switchMessage = R"({"what":"message","dir":"in","type":137})";
  // The tuner's keys by their string-table keys, in the full remote's order.
  const std::vector<std::string> keyNames = {"TunerRemoteKeypadText", "TunerRemoteLastChannelText",
                                             "TunerRemoteChannelUpText", "TunerRemoteChannelDownText"};
  std::vector<std::string> texts;
  for (const std::string& k : keyNames) {
    texts.push_back(PL::Bundle::Main().LocalizedString(k));
    EXPECT_NE(texts.back(), k) << "the string table has no text for " << k;
  }

  // The streaming bar's two remote slots show the first two tuner keys by their texts.
  vm->mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  vm->mBars->setStreamingBarItems();
  auto* streaming = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(streaming);
  EXPECT_EQ(streaming->mBarView->mItemSlot1Label->Text(), texts[0]);
  EXPECT_EQ(streaming->mBarView->mItemSlot2Label->Text(), texts[1]);

  vm->handleCommand(EStreamingBarRemoteCmd, nullptr);
  Settle();
  NUIRemoteBarView* bar = Bar(vm);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->mSegmentControl()->mTextArray().size(), 2u);  // keypad and full remote
  EXPECT_EQ(bar->mCurrentRemoteTab(), ERemoteBarTabAll);
  auto* all = dynamic_cast<NUIRCContainerView*>(bar->mRemoteView());
  ASSERT_TRUE(all);
  ASSERT_TRUE(all->mRemoteControlView()->mIsTuner());
  // Every key of the full remote is titled with its text, never with its key.
  std::vector<std::string> titles;
  for (const PL::Ref<PL::Label>& l : all->mRemoteControlView()->mCarouselView()->mLables()) titles.push_back(l->Text());
  EXPECT_EQ(titles, texts);
  int switches = 0;
  for (int32_t kind : {ETunerRemoteChannelUp, ETunerRemoteLastChannel}) {
    SCOPED_TRACE(kind);
    auto key = PL::Make<PL::Button>();
    key->SetTag(kind);
    all->mRemoteControlView()->onCarouselButtonAction(key.Get());
    EXPECT_TRUE(SimSaw(switchMessage, ++switches));
    vm->showAcitivityIndicator(false);
  }

  auto key = PL::Make<PL::Button>();
  key->SetTag(ETunerRemoteKeypad);
  all->mRemoteControlView()->onCarouselButtonAction(key.Get());
  EXPECT_EQ(bar->mCurrentRemoteTab(), ERemoteBarTabKeypad);
  Settle();
  EXPECT_FALSE(bar->mRemoteView());
  auto* keypad = dynamic_cast<NUIChannelEntryView*>(bar->mKeypadView());
  ASSERT_TRUE(keypad);
  // Go without a number only warns.
  TapView(keypad->mGoButton()->mButton());
  EXPECT_EQ(CloseAlerts(), std::vector<std::string>{UILocalizedString("InvalidInputAlertMsgForDefaultEntry")});
  TapView(keypad->keyWithTag(7));
  TapView(keypad->mGoButton()->mButton());
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137,"fields":{"op":2,"value":7}})"));
  vm->showAcitivityIndicator(false);
  Settle();
  EXPECT_FALSE(vm->mBars->mRemoteBarView);

  StopSimStream(vm);
  // The device has the messages in the order they went: no second switch came before the stop.
  EXPECT_FALSE(SimSaw(switchMessage, switches + 2, 0));
}

// The record the start builds for a tuner input, and the input switch: refused (no such input, or the
// current one) it changes nothing; accepted it reaches the device, holds the controls until the device
// reports the change, then rebuilds the record for the new input (an IR-blast input).
TEST_F(RemoteBarOverStreamTest, TunerRecordAndInputSwitch) {
  NUIViewManager* vm = Connected(0);
  ASSERT_TRUE(vm);
  ASSERT_TRUE(vm->mRemote->mRemoteBarData);
  {
    const NUIRemoteBarData& data = *vm->mRemote->mRemoteBarData;
    EXPECT_EQ(Offered(data), "tuner keypad all");
    EXPECT_EQ(data.mRemoteArray, &vm->mRemote->mRemoteUIArray);
    EXPECT_EQ(vm->mRemote->mRemoteUIArray.size(), 4u);
    EXPECT_EQ(data.mKeypadTabData->mMajorCount, 4u);
    EXPECT_EQ(data.mKeypadTabData->mMinorCount, 3u);
    EXPECT_TRUE(data.mKeypadSizeDict.Find("StreamingFrameBounds"));
    EXPECT_TRUE(data.mRemoteSizeDict.Find("FrameBounds"));
  }
  auto* streaming = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(streaming);
  const std::string setInput = R"({"what":"message","dir":"in","type":133})";

  for (int32_t index : {9, 0}) {
    SCOPED_TRACE(index);
    vm->setBooleanState(EBooleanStateFavoritesAvailable, true);
    vm->mStreaming->switchInputWithIndex(index);
    EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateNone);
    EXPECT_FALSE(vm->mSession.mIsInputChanged);
    EXPECT_FALSE(streaming->mBtnAndSwipeDisabled);
    EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateFavoritesAvailable));
    EXPECT_EQ(vm->mRemote->mRemoteUIArray.size(), 4u);
  }

  // The favourites strip holds the list by a plain pointer: it lets go of it before the list goes.
  vm->mHandles.mUserFavoriteList = SE_Ref<SE::ISE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, nullptr, SE::kFavListPropIdRows));
  vm->mFavorites->createFavoriteView();
  auto* strip = dynamic_cast<NUIFavoriteView*>(vm->mFavoriteView.Get());
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->mFavoriteList, vm->mHandles.mUserFavoriteList.Get());
  EXPECT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"script","type":133,"hold":true})")));
  vm->mStreaming->switchInputWithIndex(1);
  EXPECT_EQ(strip->mFavoriteList, nullptr);
  EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateInputChange);
  EXPECT_TRUE(vm->mSession.mIsInputChanged);
  EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateFavoritesAvailable));
  EXPECT_FALSE(vm->mHandles.mUserFavoriteList);
  EXPECT_TRUE(vm->mRemote->mRemoteUIArray.empty());
  EXPECT_TRUE(streaming->mBtnAndSwipeDisabled);
  auto* indicator = dynamic_cast<PL::ActivityIndicatorView*>(vm->mActivityIndicatorView.Get());
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(indicator->IsAnimating());
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":133,"fields":{"index":1}})"));
  // The device has the messages in the order they went: the refused switches sent nothing before this one.
  EXPECT_FALSE(SimSaw(setInput, 2, 0));
  // A slow device, which holds its answer until released: until it reports the change, the controls stay off.
  ASSERT_TRUE(SimSaw(R"({"what":"scripted_hold","type":133})"));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Turn();
    EXPECT_EQ(vm->mStage->mTransitionState, ETransitionStateInputChange);
    EXPECT_TRUE(streaming->mBtnAndSwipeDisabled);
  }
  ASSERT_TRUE(SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"release"})")));
  ASSERT_TRUE(Poll([&] { return vm->mStage->mTransitionState == ETransitionStateNone; }));
  EXPECT_FALSE(streaming->mBtnAndSwipeDisabled);
  ASSERT_TRUE(vm->mRemote->mRemoteBarData);
  EXPECT_FALSE(vm->mRemote->mRemoteBarData->mIsTunerRemote);
  EXPECT_TRUE(vm->mRemote->mRemoteBarData->mShowKeypadTab);
  CloseAlerts();

  StopSimStream(vm);
}

// The input list's choice through the view manager's command: the list sends its row as a 32-bit number,
// of which the command takes the first byte, so 257 chooses input 1 at the device.
TEST_F(RemoteBarOverStreamTest, InputChoiceCommandTakesTheRowsFirstByte) {
  NUIViewManager* vm = Connected(0);
  ASSERT_TRUE(vm);
  vm->mStage->mSubState = EStreamingSubStateInputs;
  uint32_t row = 0x101;
  vm->handleCommand(EWhatsConnectedViewSelectInputCmd, &row);
  EXPECT_EQ(vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_TRUE(vm->mSession.mIsInputChanged);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":133,"fields":{"index":1}})"));
  EXPECT_TRUE(Poll([&] { return vm->mStage->mTransitionState == ETransitionStateNone; }));
  CloseAlerts();

  StopSimStream(vm);
}

// An IR-blast input whose remote has no keys offers the keypad tab only, and the streaming bar's remote
// button is off.
TEST_F(RemoteBarOverStreamTest, IrInputWithoutKeysOffersTheKeypadOnly) {
  NUIViewManager* vm = Connected(1, false);
  ASSERT_TRUE(vm);
  auto* remote = dynamic_cast<SE_RCIL::ISE_TB_RemoteControlEx*>(vm->mHandles.mSDK_RemoteControl.Get());
  ASSERT_TRUE(remote);
  remote->CleanUp();
  ASSERT_EQ(remote->GetCommandCount(), 0);
  vm->mStreaming->loadRemoteControlArray();
  ASSERT_TRUE(vm->mRemote->mRemoteBarData);
  const NUIRemoteBarData& data = *vm->mRemote->mRemoteBarData;
  EXPECT_EQ(Offered(data), "keypad");
  EXPECT_TRUE(data.mKeypadTabData->mDotDashEnabled);
  auto* streaming = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(streaming);
  for (const auto& b : streaming->mBarView->mButtons)
    if (b->Tag() == EStreamingBarRemoteCmd) {
      EXPECT_FALSE(b->IsEnabled());
    }

  StopSimStream(vm);
}

// Over a native stream on an IR-blast input with keys: several IR keys go out as one message; the options
// bar is made with the bit-rate line, its one-second refresh, one green dot and the remote's format key;
// zoom leaves the archived mode and flips the zoom bit, letterbox is archived.
TEST_F(RemoteBarOverStreamTest, IrKeysOptionsBarAndDisplayModes) {
  NUIViewManager* vm = Connected(1);
  ASSERT_TRUE(vm);
  // The bundle's pictures the bar looks for (the header of a 6 x 6 PNG is enough).
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x06\0\0\0\x06\x08\x06\0\0\0", 29);
  WriteFile(Resource("green_light.png"), png);
  BuildRecords(vm);
  const NUIRemoteBarData& data = *vm->mRemote->mRemoteBarData;
  EXPECT_TRUE(data.mShowKeypadTab && data.mShowAllTab && data.mShowDvrTab && data.mShowDPadTab);
  EXPECT_TRUE(data.mKeypadTabData->mDotDashEnabled);
  size_t seen = KeyMessages().size();

  vm->mStreaming->sendIrCommandArrayWithCount({kPlayCode, kPauseCode, kPlayCode}, 2);
  EXPECT_EQ(NextKeys(seen), (std::vector<int>{kPlayCode, kPauseCode}));
  vm->mStreaming->sendIrCommandArrayWithCount({}, 2);
  vm->mStreaming->sendIrCommandArrayWithCount({kPlayCode}, 0);

  vm->mHandles.mDataArchiver->mSettingsViewData->mIsPrivacyPolicyEnabled = true;
  vm->mHandles.mDataArchiver->mMiscData->mStartVideoMode = 3;
  vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  Settle();
  auto* bar = dynamic_cast<NUIOptionsBar*>(vm->mOptions->mOptionsView.Get());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->mGreenLights.size(), 1u);
  ASSERT_TRUE(bar->mBitrateField);
  ASSERT_TRUE(bar->mBitrateTimer);
  PL::Button* format = bar->mCarouselView->btnWithTag(EOptionsBarFormatCmd);
  ASSERT_TRUE(format);
  EXPECT_EQ(bar->mCarouselView->lblWithTag(EOptionsBarFormatCmd)->Text(), "Format");
  EXPECT_FALSE(bar->mCarouselView->btnWithTag(EOptionsBarAutoCmd)->IsEnabled());  // the archived mode
  Advance(1100ms);
  EXPECT_NE(bar->mBitrateField->Text().find(" kbps"), std::string::npos) << bar->mBitrateField->Text();
  // The format item sends the remote's format key.
  bar->onCarouselButtonAction(format);
  EXPECT_EQ(NextKeys(seen), std::vector<int>{kFormatCode});

  // Making the bar sets the zoom bit from the archived mode (on only for letterbox); each mode change
  // flips it.
  const uint32_t zoomBit = EBooleanStateZoom;
  EXPECT_FALSE(vm->getBoolFlagValue(zoomBit));
  const int32_t counted =
      vm->analyticsRecorder()->mReporterCount ? vm->analyticsRecorder()->mReporterCount->mIntPropArray[14] : 0;
  vm->handleCommand(EOptionsBarZoomCmd, nullptr);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mStartVideoMode, 3);
  EXPECT_TRUE(vm->getBoolFlagValue(zoomBit));
  if (vm->analyticsRecorder()->mReporterCount) {
    EXPECT_EQ(vm->analyticsRecorder()->mReporterCount->mIntPropArray[14], counted + 1);
  }
  vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  Settle();
  vm->handleCommand(EOptionsBarLetterboxCmd, nullptr);
  EXPECT_EQ(vm->mHandles.mDataArchiver->mMiscData->mStartVideoMode, 1);
  EXPECT_TRUE(vm->getBoolFlagValue(zoomBit));
  EXPECT_EQ(dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get())->mOptionsDisplayMode(), 1);
  Settle();

  StopSimStream(vm);
}

// Every overlay over the running stream opens through the dispatcher and closes again: the options bar,
// the favourites strip, the tips, the inputs overlay back to the options bar, the audio-only overlay, the
// channel up/down box and the swipe-error box (the last two on their timers).
TEST_F(RemoteBarOverStreamTest, EveryOverlayOpensAndClosesOverTheStream) {
  NUIViewManager* vm = Connected(0);
  ASSERT_TRUE(vm);
  auto* streaming = dynamic_cast<NUIStreamingView*>(vm->mStreamingView.Get());
  ASSERT_TRUE(streaming);
  vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = true;
  const auto onScreen = [](const PL::Ref<PL::View>& v) { return v && v->GetWindow(); };
  const auto onRoot = [&](const PL::Ref<PL::View>& v) { return v && v->Superview() && v->GetWindow(); };
  const auto sub = [&] { return vm->mStage->mSubState; };

  vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateOptionsBar);
  ASSERT_TRUE(onScreen(vm->mOptions->mOptionsView));
  PL::Ref<PL::View> bar = vm->mOptions->mOptionsView;
  vm->handleCommand(EOptionsBarBackCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateVideoOnly);
  EXPECT_FALSE(bar->Superview());

  vm->handleCommand(EStreamingBarFavoritesCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateFavorites);
  ASSERT_TRUE(onScreen(vm->mFavoriteView));
  auto* strip = dynamic_cast<NUIFavoriteView*>(vm->mFavoriteView.Get());
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->isNoFavoriteTextShown());  // no favourite list yet
  strip->mainFavViewBackButtonClicked();
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateVideoOnly);
  EXPECT_FALSE(vm->mFavoriteView && vm->mFavoriteView->Superview());

  vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  Settle();
  vm->handleCommand(EOptionsBarGestureHelpCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateGestureHelp);
  ASSERT_TRUE(vm->mGestureView && vm->mGestureView->GetWindow());
  static_cast<NUIGestureView*>(vm->mGestureView.Get())->closeButtonClicked();
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateOptionsBar);
  ASSERT_TRUE(onScreen(vm->mOptions->mOptionsView));
  vm->handleCommand(EOptionsBarWhatsConnectedCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateInputs);
  vm->handleCommand(EWhatsConnectedViewBackCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateOptionsBar);
  ASSERT_TRUE(onScreen(vm->mOptions->mOptionsView));
  vm->handleCommand(EOptionsBarTouchOutsideCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateVideoOnly);

  // Audio only: the player's mode is changed at the device, the overlay of the kind comes up (logged out:
  // kind 2, a back button), and back returns to the video.
  vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  Settle();
  vm->handleCommand(EOptionsBarAudioVideoModeCmd, nullptr);
  Settle();
  EXPECT_EQ(sub(), EStreamingSubStateListenOnly);
  auto* listen = dynamic_cast<NUIListenOnlyView*>(vm->mListenOnlyView.Get());
  ASSERT_TRUE(listen);
  EXPECT_TRUE(onScreen(vm->mListenOnlyView));
  EXPECT_EQ(listen->mType, 2);
  EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateAudioOnly));
  // Its back button waits for the report of the sound-only stream (given here from an engine thread).
  EXPECT_TRUE(listen->isBackButtonDimmed());
  std::thread([vm] { vm->mSDK_EventHandler->OnAsyncEvent(5); }).join();
  ASSERT_TRUE(Poll([&] { return !listen->isBackButtonDimmed(); }, 20s));
  vm->showAcitivityIndicator(false);
  // Back asks the player for audio and video again; the player takes the change once the device has
  // applied the last one.
  ASSERT_TRUE(Poll([&] {
    listen->backButtonClicked();
    return sub() == EStreamingSubStateVideoOnly;
  }, 20s));
  Settle();
  EXPECT_FALSE(vm->mListenOnlyView && vm->mListenOnlyView->Superview());
  vm->showAcitivityIndicator(false);
  CloseAlerts();

  // The channel up/down box after a swipe, the swipe-error box after a swipe through absent favourites;
  // each goes on its timer.
  vm->handleCommand(EStreamingViewSwipeUpCmd, nullptr);
  ASSERT_TRUE(onRoot(vm->mChannelOverlays->mChannelUpDownView));
  EXPECT_EQ(static_cast<NUIChannelUpDownView*>(vm->mChannelOverlays->mChannelUpDownView.Get())->mLabel2->Text(),
            UILocalizedString("ChannelUpDownViewUpText"));
  vm->showAcitivityIndicator(false);
  vm->handleCommand(EStreamingViewSwipeLeftCmd, nullptr);
  ASSERT_TRUE(onRoot(vm->mChannelOverlays->mFavoriteSwipeErrorView));
  Advance(2100ms);
  EXPECT_FALSE(vm->mChannelOverlays->mChannelUpDownView);
  EXPECT_FALSE(vm->mChannelOverlays->mFavoriteSwipeErrorView);

  StopSimStream(vm);
}

}  // namespace
}  // namespace NUI_Test
