// The pause a tuner input needs between its configuration load and its remote-control set-up, against the
// device simulator: the engine thread goes on with other work while it runs, the step's calls follow it in
// their order, and a stop while it runs drops the rest of the step cleanly.
#include <memory>
#include <optional>

#include "OSAL/Clock.h"
#include "Player/GlueSupport.h"
#include "SM/PropSet.h"

namespace SE_PlayerTest {
namespace {

// A reader of the engine mailbox for messages of its own: each records, on the engine thread, whether the
// tuner's pause was running and how many starts had been reported when it was handled.
class EngineProbe final : public SE::ISE_MailBoxReader {
 public:
  EngineProbe(CRuvuvIvizudImpl* player, EventRecorder* events) : m_player(player), m_events(events) {}

  void OnMailBoxMessage(void*) override {
    const Seen seen{m_player->SE_IsTunerPausePending(), m_events->CountOp(1)};
    std::lock_guard<std::mutex> g(m_lock);
    m_handled.push_back(seen);
    m_cv.notify_all();
  }
  void OnTimerExpired() override {}

  struct Seen {
    bool pausePending;
    size_t startsReported;
  };
  // Waits (bounded) until count probes have been handled; the last one.
  bool Wait(size_t count, Seen& last) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!m_cv.wait_for(g, 30s, [&] { return m_handled.size() >= count; })) return false;
    last = m_handled.back();
    return true;
  }

 private:
  CRuvuvIvizudImpl* m_player;
  EventRecorder* m_events;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Seen> m_handled;
};

class TunerPauseFixture : public PlayerFixture {
 protected:
  void TearDown() override {
    Unprobe();
    m_box.Reset();
    PlayerFixture::TearDown();
  }

  // The engine with the probe subscribed and the pause set to ms, then a start (flags) on the simulator's
  // analog tuner (input 0) with nothing to send before the stream; with stream, the simulator sends a
  // stream as fast as it is read.
  // beforeStart (when given) runs with the engine ready, just before the start.
  void StartOnTuner(uint32_t ms, uint32_t flags, bool stream, const std::function<void()>& beforeStart = nullptr) {
    if (!m_sim.Running()) StartSim();
    ASSERT_FALSE(HasFatalFailure());
    Control("sim", R"({"cmd":"config","set":{"current_input":0}})");
    if (stream) SetStreamScript("pb_base", R"(, "pace": "fast", "at_end": "hold")");
    ASSERT_EQ(StartEngine(), 0);
    Impl()->SE_SetTunerPauseMs(ms);
    if (beforeStart) beforeStart();
    m_probe = std::make_unique<EngineProbe>(Impl(), m_events.Get());
    m_probeOwner.Attach(CSE_SMPropSet::SE_CreateInstance());
    ASSERT_TRUE(m_probeOwner);
    ASSERT_EQ(Impl()->SE_GetMailBox()->SubscribeReader(m_probe.get(), m_probeOwner.Get(), 0), 0x70000);
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    SE::_SStartParams params;
    params.m_boxProps = record.Get();
    params.m_flags = flags;
    SE::ISE_Tavrabox* box = nullptr;
    ASSERT_EQ(m_player->Start(params, &box), SE::SE_PLAYER_OK);
    m_box.Attach(box);
  }

  // Posts one probe message to the engine thread.
  void PostProbe() {
    ISE_SMNotify::SParams p;
    p.sender = m_probeOwner.Get();
    p.data = m_probeOwner.Get();
    p.messageId = 1;
    ASSERT_EQ(Impl()->SE_GetMailBox()->OnNotify(p), 0x70000);
  }

  void Unprobe() {
    if (m_probeOwner && m_player) Impl()->SE_GetMailBox()->UnsubscribeReader(m_probe.get(), nullptr);
    m_probeOwner.Reset();
  }

  // The device type of the remote control's key-map request (empty: none yet).
  std::string RemoteDeviceType() {
    SE_RCIL::ISE_TB_RemoteControl* raw = nullptr;
    if (!m_box || SE::SE_Failed(m_box->GetRemoteControl(&raw)) || !raw) return "";
    SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = SE_Ref<SE_RCIL::ISE_TB_RemoteControl>::Adopt(raw);
    auto* ex = dynamic_cast<SE_RCIL::ISE_TB_RemoteControlEx*>(remote.Get());
    if (!ex) return "";
    SE_RCIL::_REMOTE_REQUEST_PARAMS_X p;
    ex->GetRemoteRequestParams(p);
    return p.m_deviceType.Data() ? p.m_deviceType.Data() : "";
  }

  // The player stopped (waited for when wait), everything released and the engine gone.
  void TearDownNow(bool wait) {
    m_box.Reset();
    if (wait) {
      const size_t stops = m_events->CountOp(2);
      ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
      ASSERT_GE(m_events->WaitOp(2, stops + 1), 0);
    } else {
      m_player->Stop(0);
    }
    Unprobe();
    m_player.Reset();
    SE::SE_Engine::SE_Uninitialize();
    m_engine = false;
    WaitConfigReleased();
    Control("sim", R"({"cmd":"clear_log"})");
  }

  SE_Ref<SE::ISE_Tavrabox> m_box;
  std::unique_ptr<EngineProbe> m_probe;
  SE_Ref<CSE_SMPropSet> m_probeOwner;
};

// While the pause runs (lengthened here so that the test does not race it), work posted to the engine
// thread is handled at once, and a stream asked for at the start plays: its header's decoders are made and
// the chain reports the stream's formats. Nothing of the step after the pause has happened meanwhile: no
// remote-control set-up, no start reported. A stop then, waited for or followed at once by the player and
// the engine going away, drops the rest of the step: it never runs later on a stopped or freed player.
TEST_F(TunerPauseFixture, EngineThreadGoesOnDuringThePauseAndAStopDropsTheStep) {
  struct Row {
    const char* name;
    uint32_t flags;
    bool stream;
    bool waitClosed;  // wait for the close before the engine goes; else all is torn down at once
  };
  const Row rows[] = {
      {"connect only, stopped", SE::_SStartParams::kConnectOnly, false, true},
      {"full start with a stream, stopped", 0, true, true},
      {"full start with a stream, torn down at once", 0, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOnTuner(600000, row.flags, row.stream);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Poll([&] { return Impl()->SE_IsTunerPausePending(); }));
    EngineProbe::Seen seen{};
    for (size_t i = 1; i <= 3; ++i) {
      PostProbe();
      ASSERT_TRUE(m_probe->Wait(i, seen)) << "the engine thread did not handle the probe";
      EXPECT_TRUE(seen.pausePending);
      if (!row.stream) {
        EXPECT_EQ(seen.startsReported, 0u);
      }
    }
    if (row.stream) {
      // The chain has been rebuilt for the stream's header and reports its formats (4: sound and pictures).
      EXPECT_TRUE(m_events->WaitAsync(4));
      EXPECT_TRUE(Impl()->SE_IsTunerPausePending());
    }
    EXPECT_EQ(RemoteDeviceType(), "");
    // A full start is reported when its stream has started, during the pause; a connect only after it.
    EXPECT_EQ(m_events->CountOp(1), row.stream ? 1u : 0u);

    const bool wait = row.waitClosed;
    TearDownNow(wait);
    ASSERT_FALSE(HasFatalFailure());
    if (wait) {
      // Nothing of the dropped step came after the stop.
      EXPECT_EQ(m_events->CountOp(1), row.stream ? 1u : 0u);
      EXPECT_EQ(m_events->CountOp(7), 0u);
    }
    m_events.Reset();
  }
}

// The pause as the device needs it (one second): after it the remote control has the tuner's key-map
// request; the start is reported once (a connect only when the pause ends, a full start when its stream
// has started, which may come first) and never as an input change.
TEST_F(TunerPauseFixture, TheStepGoesOnWhenThePauseEnds) {
  struct Row {
    const char* name;
    uint32_t flags;
    bool stream;
  };
  const Row rows[] = {
      {"connect only", SE::_SStartParams::kConnectOnly, false},
      {"full start with a stream", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto begun = std::chrono::steady_clock::now();
    StartOnTuner(1000, row.flags, row.stream);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(m_events->WaitOp(1), 0);
    if (row.stream) {
      // The stream started and reported the start while the pause ran; the step ends after it.
      EXPECT_TRUE(m_events->WaitAsync(4));
      ASSERT_TRUE(Poll([&] { return !Impl()->SE_IsTunerPausePending(); }));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 1000ms);
    EXPECT_FALSE(Impl()->SE_IsTunerPausePending());
    EXPECT_TRUE(Poll([&] { return RemoteDeviceType() == "ANTENNA"; })) << RemoteDeviceType();
    // The start is reported once, and the load is not taken for a later input change (operation 7).
    EXPECT_EQ(m_events->CountOp(1), 1u);
    EXPECT_EQ(m_events->CountOp(7), 0u);
    TearDownNow(true);
    ASSERT_FALSE(HasFatalFailure());
    m_events.Reset();
  }
}

// On the manual clock, the pause of one second exactly: the engine thread answers while the clock stands
// short of it by a millisecond, and nothing of the step has happened; the last millisecond runs the step,
// whose remote-control set-up comes before the start it reports. An input change the device reports during
// the pause reloads the input after the step (the start first, then the input change, operation 7). A
// stop during the pause, with or without an input change waiting, leaves no step or reload for later: the
// clock moved well past the pause finds nothing to run.
TEST_F(TunerPauseFixture, OnTheManualClockTheStepComesAfterOneSecondAndAStopLeavesNoLateStep) {
  struct Row {
    const char* name;
    bool changeInput;  // make the HDMI input current during the pause
    bool stop;         // stop during the pause
  };
  const Row rows[] = {
      {"the pause ends", false, false},
      {"the input changes during the pause", true, false},
      {"stopped during the pause", false, true},
      {"stopped with an input change waiting", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<SE_OSAL::SE_ManualClock> clock;
    // Each start (1) and input change (7) reported, with what the remote control had been asked for then
    // (shared with the recorder's hook, which may outlive this row on a failure).
    struct Seen {
      std::mutex lock;
      std::vector<std::pair<int32_t, std::string>> reports;
    };
    auto seen = std::make_shared<Seen>();
    StartOnTuner(1000, SE::_SStartParams::kConnectOnly, false, [&] {
      clock.emplace();
      m_events->onOperation = [this, seen](int32_t op, int32_t) {
        if (op != 1 && op != 7) return;
        const std::string type = RemoteDeviceType();
        std::lock_guard<std::mutex> g(seen->lock);
        seen->reports.emplace_back(op, type);
      };
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Poll([&] { return Impl()->SE_IsTunerPausePending(); }));
    if (row.changeInput) {
      ASSERT_EQ(m_box->ChangeVideoInput(2), SE::SE_PLAYER_OK);
      ASSERT_TRUE(Poll([&] { return Impl()->SE_IsInputChangeDeferred(); }));
    }
    clock->Advance(999ms);
    EngineProbe::Seen probe{};
    PostProbe();
    ASSERT_TRUE(m_probe->Wait(1, probe)) << "the engine thread did not handle the probe";
    EXPECT_TRUE(probe.pausePending);
    EXPECT_EQ(probe.startsReported, 0u);
    EXPECT_EQ(RemoteDeviceType(), "");
    EXPECT_EQ(Impl()->SE_IsInputChangeDeferred(), row.changeInput);

    if (row.stop) {
      const size_t stops = m_events->CountOp(2);
      ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
      ASSERT_GE(m_events->WaitOp(2, stops + 1), 0);
      EXPECT_FALSE(Impl()->SE_IsTunerPausePending());
      EXPECT_FALSE(Impl()->SE_IsInputChangeDeferred());
      clock->Advance(5000ms);
      // The engine thread has handled whatever the clock's move posted before this probe.
      PostProbe();
      ASSERT_TRUE(m_probe->Wait(2, probe));
      EXPECT_EQ(m_events->CountOp(1), 0u);
      EXPECT_EQ(m_events->CountOp(7), 0u);
    } else {
      clock->Advance(1ms);
      ASSERT_EQ(m_events->WaitOp(1), 0);
      EXPECT_FALSE(Impl()->SE_IsTunerPausePending());
      if (row.changeInput) {
        EXPECT_EQ(m_events->WaitOp(7), 0);
      }
      // The step sets up the remote control of the input current when it runs: the tuner's antenna, or
      // nothing on the HDMI input the device has switched to meanwhile. The input change's reload and its
      // report follow it.
      std::lock_guard<std::mutex> g(seen->lock);
      ASSERT_EQ(seen->reports.size(), row.changeInput ? 2u : 1u);
      EXPECT_EQ(seen->reports[0], std::make_pair(1, std::string(row.changeInput ? "" : "ANTENNA")));
      if (row.changeInput) {
        EXPECT_EQ(seen->reports[1].first, 7);
      }
    }
    EXPECT_EQ(clock->Elapsed(), row.stop ? 5999ms : 1000ms);
    clock.reset();
    TearDownNow(!row.stop);
    ASSERT_FALSE(HasFatalFailure());
    m_events.Reset();
  }
}

}  // namespace
}  // namespace SE_PlayerTest
