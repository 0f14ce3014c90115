// The streaming commands and the stream status end to end: the real engine and player connected to the
// device simulator on loopback. The simulator's HTTP-stream event becomes the player's stream information,
// which the view manager turns into the switch to the streaming view; the overlays then open over the
// video; tuner keys, a favourite choice and an IR key from a key-map fixture reach the simulator, as its
// log shows. The simulator also runs at its worst: bursts of stream events and a stalled control channel.
#include <filesystem>
#include <fstream>

#include "Engine/StartParams.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControl.h"
#include "RCIL/RemoteDataContainer.h"
#include "RCIL/RefusingDevice.h"
#include "RCIL/RemoteFixtures.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIOptionsBar.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"
#include "app/ViewManager/FavoriteChannels.h"
#include "support/TempDir.h"
#include "app/ViewManager/StreamingFixture.h"
#include "platform/ui/UserDefaults.h"

namespace NUI_Test {
namespace {

// The device under the key-map remote control that only describes the keys: no property answers (its
// keys are sent through the connected device's own remote control).
using SilentDevice = SE_RemoteTest::RefusingDevice;

class StreamingDeviceTest : public StreamingTest {
 protected:
  void TearDown() override {
    m_box.Reset();
    StreamingTest::TearDown();
  }

  // Connects the player to the simulator (current input as given) and hands the device and its remote
  // control to the view manager, which waits in main state 5.
  void Connect(int input) {
    StartSim();
    if (HasFatalFailure()) return;
    SimControl(R"({"cmd":"config","set":{"current_input":)" + std::to_string(input) + "}}");
    StartPlayer();
    if (HasFatalFailure()) return;
    SE_Ref<SE::ISE_TB_BoxProps> record = SimRecord();
    SE::_SStartParams params;
    params.m_boxProps = record.Get();
    params.m_flags = SE::_SStartParams::kConnectOnly;
    SE::ISE_Tavrabox* box = nullptr;
    ASSERT_EQ(m_player->Start(params, &box), SE::SE_PLAYER_OK);
    m_box.Attach(box);
    ASSERT_TRUE(m_sink->WaitOp(1, 0)) << "the simulator did not take the connection";
    m_connected = true;
    SE_RCIL::ISE_TB_RemoteControl* remote = nullptr;
    ASSERT_TRUE(m_box);
    m_box->GetRemoteControl(&remote);
    ASSERT_TRUE(remote);
    m_vm->mHandles.mSDK_TavraBox = m_box;
    m_vm->mHandles.mSDK_RemoteControl.Attach(remote);
    m_vm->setMainState(EMainStateConnecting, 0, 0);
    m_vm->setBooleanState(EBooleanStateDeviceListLoaded | EBooleanStateFavoritesSupportedByInput |
                              EBooleanStateFavoritesAvailable,
                          true);
  }

  void SimControl(const std::string& cmd) {
    const std::string reply = m_sim.Control(cmd);
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << cmd << " -> " << reply;
  }
  // The simulator sends its HTTP-stream event: picture flags and state flags.
  void PushStreamEvent(uint32_t picture, uint32_t state, uint32_t bitrate = 1500) {
    SimControl(R"({"cmd":"push","event":29,"fields":{"resolution":7,"bitrate":)" + std::to_string(bitrate) +
               R"(,"flags":)" + std::to_string(picture) + R"(,"value8":)" + std::to_string(state) + "}}");
  }
  // Runs the main loop until pred holds (bounded; the player reports from its own threads).
  template <class P>
  bool Until(P pred) {
    return Poll(pred, 60s);
  }

  SE_Ref<SE::ISE_Tavrabox> m_box;
};

// A simulated stream reaches the streaming view; the overlays open over it; channel keys and a favourite
// choice reach the device.
TEST_F(StreamingDeviceTest, StreamReachesTheStreamingViewAndTunerKeysReachTheDevice) {
  Connect(0);  // the tuner
  ASSERT_FALSE(HasFatalFailure());
  PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 1);
  m_vm->mHandles.mDataArchiver->mMiscData->mGestureViewShown = true;

  // Ready: the switch to the streaming view, the platform player started.
  ArmHttpPlayer(m_streaming.Get());
  const int32_t counter = m_streaming->mHttpPlayer->mHttpStreamCounter;
  PushStreamEvent(0x4, 1);
  ASSERT_TRUE(Until([&] { return m_vm->mStage->mMainState == EMainStateStreaming; }));
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 1);
  EXPECT_FALSE(m_streaming->mContent_Is_4_3());
  EXPECT_EQ(m_vm->streamStatusController()->mHTTPStreamBitrate, 1500);
  EXPECT_EQ(m_vm->streamInfoController()->mHTTPStreamResolution, 7);
  Settle();
  EXPECT_EQ(m_streaming->Superview(), Root());
  EXPECT_FALSE(m_vm->mConnectView);

  // The audio-only check of asynchronous events 5 and 4 reads the player's mode (audio and video here).
  m_vm->streamStatusController()->checkIfAudioOnlyChannel(5);
  EXPECT_TRUE(m_streaming->mAudioOnlyChannel);
  m_vm->streamStatusController()->checkIfAudioOnlyChannel(4);
  EXPECT_FALSE(m_streaming->mAudioOnlyChannel);
  // The options bar's bit-rate refresh shows the player's bit rate.
  m_vm->handleCommand(EStreamingBarOptionsCmd, nullptr);
  Settle();
  m_vm->handleCommand(EOptionsBarBitrateRefreshCmd, nullptr);
  auto* bar = dynamic_cast<NUIOptionsBar*>(m_vm->mOptions->mOptionsView.Get());
  ASSERT_TRUE(bar);
  // An HTTP live stream of profile 0 has no bit-rate line; any other shows the rate.
  if (bar->mBitrateField)
    EXPECT_NE(bar->mBitrateField->Text().find(" kbps"), std::string::npos);
  else
    EXPECT_LT(m_vm->mSession.mHLSMariProfile, 1);
  m_vm->handleCommand(EOptionsBarBackCmd, nullptr);
  Settle();

  // The favourites over the video, then a choice: the device is tuned to its number.
  m_vm->mHandles.mUserFavoriteList = Favorites({"2", "4"});
  m_vm->handleCommand(EStreamingBarFavoritesCmd, nullptr);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateFavorites);
  EXPECT_TRUE(m_streaming->mAllTouchDisabled);
  Settle();
  ASSERT_TRUE(m_vm->mFavoriteView);
  EXPECT_NE(m_vm->mFavoriteView->Superview(), nullptr);
  // The strip's second item (tag 1) sends 70 with its position: the device is tuned to "4".
  auto* strip = dynamic_cast<NUIFavoriteView*>(m_vm->mFavoriteView.Get());
  ASSERT_TRUE(strip);
  ASSERT_EQ(strip->mCarouselView->mButtons().size(), 2u);
  EXPECT_FALSE(strip->isNoFavoriteTextShown());
  PL::Button* second = strip->mCarouselView->btnWithTag(1);
  ASSERT_TRUE(second);
  strip->onCarouselButtonAction(second);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137,"fields":{"op":2,"value":4}})"));
  // A position outside the list sends nothing more.
  int32_t position = 2;
  m_vm->handleCommand(EFavoriteViewSelectCmd, &position);
  m_vm->handleCommand(EFavoriteViewBackCmd, nullptr);
  EXPECT_EQ(m_vm->mStage->mSubState, EStreamingSubStateVideoOnly);
  Settle();

  // Tuner keys on the remote bar: up, down and last channel each reach the device.
  m_vm->handleCommand(EStreamingBarRemoteCmd, nullptr);
  Settle();
  for (int32_t key : {1, 2, 3}) {
    m_vm->handleCommand(ERemoteBarTunerButtonCmd, &key);
  }
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137})", 4));
  m_vm->handleCommand(ERemoteBarBackCmd, nullptr);
  Settle();

  // A vertical swipe changes the channel too (the tuner needs no channel-up key).
  m_vm->handleCommand(EStreamingViewSwipeUpCmd, nullptr);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":137})", 5));
  const std::string log = m_sim.Control(R"({"cmd":"log","match":{"what":"message","dir":"in","type":137}})");
  size_t messages = 0;
  for (size_t at = log.find("\"what\""); at != std::string::npos; at = log.find("\"what\"", at + 1)) ++messages;
  EXPECT_EQ(messages, 5u) << log << m_sim.Control(R"({"cmd":"log","match":{"dir":"in"}})");
}

// Stream events at their worst: a burst of no-communication reports restarts the platform player once per
// two seconds of main-loop time; a stop request flushes; a stalled control channel delays nothing on the
// main thread.
TEST_F(StreamingDeviceTest, BurstOfNoCommunicationReportsRestartsOnce) {
  Connect(0);
  ASSERT_FALSE(HasFatalFailure());
  PL::UserDefaults::Standard().SetInteger(NUIStreamStatusController::kDontShowHDMINagKey, 1);
  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  ArmHttpPlayer(m_streaming.Get());
  const int32_t counter = m_streaming->mHttpPlayer->mHttpStreamCounter;
  const int before = m_sink->Infos();
  for (int i = 0; i < 20; ++i) PushStreamEvent(0x204, 2);
  ASSERT_TRUE(Until([&] { return m_sink->Infos() >= before + 20; }));
  // One restart (the next playlist), the idle player flushed away.
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 1);
  EXPECT_FALSE(m_streaming->mHttpPlayer->mMoviePlayer);
  EXPECT_FALSE(m_streaming->mVideoSignalPresent);
  Advance(2500ms);
  SimControl(R"({"cmd":"fault","kind":"stall","ms":300})");
  PushStreamEvent(0x4, 2);
  ASSERT_TRUE(Until([&] { return m_sink->Infos() >= before + 21; }));
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 2);
  // The stop request flushes the player away without a restart.
  ArmHttpPlayer(m_streaming.Get());
  PushStreamEvent(0x4, 4);
  ASSERT_TRUE(Until([&] { return m_sink->Infos() >= before + 22; }));
  EXPECT_EQ(m_streaming->mHttpPlayer->mHttpStreamCounter, counter + 2);
  EXPECT_FALSE(m_streaming->mHttpPlayer->mMoviePlayer);
  EXPECT_TRUE(m_streaming->mVideoSignalPresent);
}

// An IR key of the full remote, from a key map loaded into the connected device's remote control, reaches
// the device as its code; a key whose next menu is the D-pad opens the bar's D-pad tab.
TEST_F(StreamingDeviceTest, IrKeyReachesTheDevice) {
  Connect(1);  // the cable box
  ASSERT_FALSE(HasFatalFailure());
  // The keys: a key map in a cache folder, loaded by a remote control of their own.
  SE_Test::TempDir cache;
  std::ofstream(cache.File("CABLE.MAKER.123.json"))
      << SE_RemoteTest::KeyMapJson({{1, "Guide", "General", "", "", "F_PROGUIDE", ""},
                                    {2, "Menu", "General", "", "", "F_MENU", "D-PAD"}});
  SE_RemoteTest::RecordingListener listener;
  SE_Ref<ISE_TBDevice> silent;
  silent.Attach(SE_InitNewObject(new SilentDevice()));
  SE_Ref<SE_RCIL::ISE_TB_RemoteControlEx> keyMap;
  keyMap.Attach(SE_RCIL::ISE_TB_RemoteControlEx::GetInstance(&listener, silent.Get(), SE_RemoteTest::D8(cache.Path())));
  ASSERT_TRUE(keyMap);
  SE_RCIL::_REMOTE_REQUEST_PARAMS_X params;
  params.m_deviceType = SE_RemoteTest::D8("CABLE");
  params.m_manufacturer = SE_RemoteTest::D8("MAKER");
  params.m_setupCode = SE_RemoteTest::D8("123");
  SE_Ref<ISE_SMData> keys;
  ISE_SMData::SE_SMNewData(keys.Out());
  const uint8_t codes[] = {1, 2};
  keys->SE_SetData(codes, sizeof codes);
  ASSERT_EQ(keyMap->SetRemoteControlParms(params, keys.Get()), SE_RCIL::SE_RCIL_OK);
  ASSERT_EQ(keyMap->LoadRemoteControlData(SE_RCIL::RCIL_LOAD_KEYMAP), SE_RCIL::SE_RCIL_OK);
  // The IR list is made from the key map; its keys go out through the connected device's remote control.
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> connected = m_vm->mHandles.mSDK_RemoteControl;
  m_vm->mHandles.mSDK_RemoteControl = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>(keyMap.Get());
  m_vm->mRemote->createRemoteUIArray();
  m_vm->mHandles.mSDK_RemoteControl = connected;
  ASSERT_EQ(m_vm->mRemote->mRemoteUIArray.size(), 2u);

  m_vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 0);
  m_vm->handleCommand(EStreamingBarRemoteCmd, nullptr);
  Settle();
  for (int32_t index = 0; index < 2; ++index) {
    auto* item = dynamic_cast<NUIIrRemoteItem*>(m_vm->mRemote->mRemoteUIArray[static_cast<size_t>(index)].Get());
    ASSERT_TRUE(item && item->mRemoteCommand());
    const int code = item->mRemoteCommand()->GetCode();
    m_vm->handleCommand(ERemoteBarIrButtonCmd, &index);
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":135,"fields":{"keys":[[)" + std::to_string(code) + ",250]]}}"))
        << code << m_sim.Control(R"({"cmd":"log","match":{"dir":"in","type":135}})");
    const bool dpad = code == 2;
    EXPECT_EQ(static_cast<NUIRemoteBarView*>(m_vm->mBars->mRemoteBarView.Get())->mTab, dpad ? 1 : 3);
  }
  // The programme-guide key was counted (counter 5).
  EXPECT_EQ(m_vm->analyticsRecorder()->mReporterCount->mIntPropArray[5], 1);
  m_vm->mRemote->cleanRemoteUIArray();
  keyMap->CleanUp();
}

}  // namespace
}  // namespace NUI_Test
