// The fixture of the streaming view-manager tests: a real view manager in a window on the test's main loop,
// with a streaming view and a connect view, and (on request) the real engine and player started against the
// loopback configuration fake, with an event sink that hands the player's stream information (16) and
// asynchronous events to the view manager on the main loop, as the application's event bridge does.
#pragma once

#include <condition_variable>
#include <mutex>

#include "Account/NUIConnectView.h"
#include "Common/NUICustomAlertView.h"
#include "Engine/Events.h"
#include "SM/PropSet.h"
#include "Streaming/NUIStreamingView.h"
#include "app/AlertsOnScreen.h"
#include "app/AppFixture.h"
#include "app/ViewManager/StatusDeviceDouble.h"
#include "platform/ui/Screen.h"
#include "support/EngineRecord.h"

namespace NUI_Test {

// The player's reports: operations are recorded for the test's thread; stream information and asynchronous
// events 4, 5 and 10 are posted to the main loop and handed to the view manager there.
class StreamEventSink final : public SE::ISE_Events {
 public:
  struct Op {
    int32_t op, result;
  };
  SE::SE_Result OnStatusChange(int32_t) override { return 0; }
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum* d) override {
    if (d) d->ReleaseRef();
    return 0;
  }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t) override { return 0; }
  void OnOperationComplete(int32_t op, int32_t result) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_ops.push_back({op, result});
    m_cv.notify_all();
  }
  void OnError(int32_t) override {}
  void OnAsyncEvent(int32_t e) override {
    if (e != 4 && e != 5 && e != 10) return;
    SE_Ref<StreamEventSink> self(this);  // the sink outlives the work it posts
    SE_Platform::RunLoop::Main().Perform([self, e] {
      if (!self->m_vm) return;
      if (e == 10)
        self->m_vm->streamStatusController()->handleUnsupportedTBModel();
      else
        self->m_vm->streamStatusController()->checkIfAudioOnlyChannel(e);
    });
  }
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum* d) override {
    if (d) d->ReleaseRef();
    return 0;
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) override {}
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) override {}
  void OnRefreshComplete(_teSEOfflineModeOpType, _teSEOfflineModeOpStatus, uint8_t, void*) override {}
  void OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) override {}
  void OnAsyncInfo(int32_t code, ISE_SMPropSet* info) override {
    if (code != 16 || !info) return;
    SE_Ref<ISE_SMPropSet> held(info);
    SE_Ref<StreamEventSink> self(this);
    SE_Platform::RunLoop::Main().Perform([self, held] {
      ++self->m_infosHandled;
      if (self->m_vm) self->m_vm->streamStatusController()->setStreamInfo(held.Get());
    });
  }
  void OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) override {}

  bool WaitOp(int32_t op, int32_t result, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] {
      for (const Op& o : m_ops)
        if (o.op == op && o.result == result) return true;
      return false;
    });
  }
  // The stream information sets handed to the view manager so far (main thread only).
  int Infos() const { return m_infosHandled; }

  // The view manager the reports go to (main thread only; cleared before the view manager goes).
  PL::Ref<NUIViewManager> m_vm;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Op> m_ops;
  int m_infosHandled = 0;  // main thread only
};

class StreamingTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    m_window = PL::Make<PL::Window>(PL::Screen::Main().Bounds());
    m_vm = PL::Make<NUIViewManager>(m_window);
    // The engine is the test's own: the reachability tick must not start another.
    m_vm->mLifeCycle->m_bFirstTime = false;
    m_window->SetRootViewController(m_vm->mViewController);
    m_window->MakeKeyAndVisible();
    Turn();
    m_vm->mConnectView = PL::Make<NUIConnectView>("ConnectingText", m_vm.Get(), PL::Value());
    Root()->AddSubview(m_vm->mConnectView);
    m_streaming = PL::Make<NUIStreamingView>(m_vm.Get(), false);
    m_streaming->SetFrame(PL::Screen::Main().Bounds());
    m_vm->mStreamingView = m_streaming;
    m_vm->mSession.mRecordedCalls.clear();
  }
  void TearDown() override {
    Settle();
    if (m_sink) m_sink->m_vm.Reset();
    if (m_vm) {
      m_vm->mHandles.mSDK_RemoteControl.Reset();
      m_vm->mHandles.mSDK_TavraBox.Reset();
      m_vm->mHandles.mUserFavoriteList.Reset();
      m_vm->mRemote->cleanRemoteUIArray();
      m_vm->mRemote->mRemoteBarData.Reset();
    }
    if (m_player) {
      if (m_connected && m_player->Stop(0) == SE::SE_PLAYER_OK) m_sink->WaitOp(2, 0, 30s);
      if (m_vm) m_vm->mHandles.mSDK_RuvuvIvizud.Reset();
      m_player.Reset();
    }
    if (m_window) m_window->SetRootViewController(nullptr);
    m_streaming.Reset();
    m_vm.Reset();
    m_window.Reset();
    Loop().RunPending();
    if (m_engine) SE::SE_Engine::SE_Uninitialize();
    AppTest::TearDown();
  }

  PL::View* Root() const { return m_vm->mViewController->GetView(); }
  // Runs main-loop time on until every switch animation (all shorter than a second) has ended.
  void Settle() {
    for (int i = 0; i < 4; ++i) Advance(std::chrono::seconds(1));
  }

  // The real engine and player against the configuration fake; the view manager gets the player.
  void StartPlayer() {
    StartConfigFake();
    if (HasFatalFailure()) return;
    _tsConfigData record = SE_Test::EngineRecord(m_docs.Path());
    SE::SE_Engine::SE_Initialize(record);
    m_engine = true;
    SE::ISE_RuvuvIvizud* player = nullptr;
    ASSERT_EQ(SE::SE_Engine::SE_CreatePlayer(&player), SE::SE_PLAYER_OK);
    m_player.Attach(player);
    m_sink = SE_Ref<StreamEventSink>(new StreamEventSink());
    m_sink->m_vm = m_vm;
    ASSERT_EQ(m_player->SetCallback(m_sink.Get()), SE::SE_PLAYER_OK);
    m_player->InitializePlayer();
    ASSERT_TRUE(m_sink->WaitOp(18, 0)) << "the engine did not get ready";
    m_vm->mHandles.mSDK_RuvuvIvizud = m_player;
  }

  // A stream information set: picture flags, state flags, and bit rate and resolution when given.
  static SE_Ref<ISE_SMPropSet> Info(uint32_t picture, uint32_t state, std::optional<uint32_t> bitrate = std::nullopt,
                                    std::optional<uint32_t> resolution = std::nullopt) {
    return StreamInfoSet(picture, state, bitrate, resolution);
  }

  // The custom alerts on the root view, in order.
  std::vector<NUICustomAlertView*> Alerts() const { return NUI_Test::AlertsIn(Root()); }
  static std::string MessageOf(NUICustomAlertView* a) { return a && a->mMessage() ? KeyOfText(a->mMessage()->Text()) : ""; }

  size_t Recorded(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : m_vm->mSession.mRecordedCalls) n += c == call;
    return n;
  }
  // Puts the streaming view into HTTP live streaming with an idle movie player (stopped once, so it never
  // sends anything) and a playlist base of a scheme no player plays: a start or restart of the movie
  // player then shows as the next playlist number with the idle player dropped, a stop (flush 5 or 6) as
  // the dropped player alone.
  static void ArmHttpPlayer(NUIStreamingView* v) {
    v->mStreamingProtocol = EStreamingProtocolHttp;
    v->mHttpPlayer->setURLforHttpStreaming("file:///nonexistent/live");
    v->mHttpPlayer->mMoviePlayerState = 0;
    v->mHttpPlayer->mMoviePlayer = PL::MoviePlayerController::initWithContentURL("http://127.0.0.1:9/idle-0.m3u8");
    v->mHttpPlayer->mMoviePlayer->stop();  // a stopped player never starts fetching
  }
  static size_t Calls(NUIStreamingView* v, const std::string& call) {
    size_t n = 0;
    for (const std::string& c : v->mCalls) n += c == call;
    return n;
  }

  PL::Ref<NUIStreamingView> m_streaming;
  SE_Ref<SE::ISE_RuvuvIvizud> m_player;
  SE_Ref<StreamEventSink> m_sink;
  bool m_engine = false;
  bool m_connected = false;
};

}  // namespace NUI_Test
