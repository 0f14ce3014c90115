// Keeping a device session and ending it, against the device simulator: the ping budget (two failures and
// a success reset it; three failures end the session), the close (104 answered, refused, silent; a close
// before the session id; a close of a session that is not open) and the peer close that ends the session
// about a second later, the delay before its reconnect step showing while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "DeviceSessionSupport.h"
#include "OSAL/Clock.h"
#include "OSAL/Timer.h"
#include "support/Wait.h"

using namespace SE_TBTest;

namespace {

// How far the manual clock moves between two looks at what the engine and the simulator did.
constexpr std::chrono::milliseconds kClockStep(50);

class DeviceKeepAliveTest : public DeviceSimFixture {
 protected:
  std::string Log() { return m_sim.Control(R"({"cmd":"log"})"); }
  // Sends the simulator script of tests/data/sim/<name>.json.
  void Script(const std::string& name) {
    const std::string json = SE_Test::SimScript(name);
    ASSERT_NE(m_sim.Control(json).find("\"ok\":true"), std::string::npos) << name << ": " << json;
  }
  size_t Count(uint32_t type) {
    const std::vector<uint32_t> types = ReceivedTypes(Log());
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
  }
  static void Wait(ISE_SMRequest* r, uint32_t ms = 30000) {
    SE_Ref<CSE_SMRequest> impl = SE_QueryInterface<CSE_SMRequest>(r, SE_IID::SMRequestImpl);
    if (impl) impl->SE_CompletionEvent()->SE_Wait(ms);
  }
  static SE::SE_Result Code(ISE_SMRequest* r, int32_t* op = nullptr) {
    ISE_SMError* e = nullptr;
    if (r->SE_GetResult(&e) != SE::SE_TB_OK) return SE::SE_TB_FAIL;
    const SE::SE_Result code = e ? e->SE_GetCode() : SE::SE_TB_OK;
    if (op) *op = e ? e->SE_GetOperation() : -1;
    if (e) e->ReleaseRef();
    return code;
  }
};

TEST_F(DeviceKeepAliveTest, PingBudget) {
  // The shortest ping period; two refused pings, one answered (the budget is 3 again), then three refused
  // ones end the session with the last one's error.
  StartSim();
  MakeDevice();
  Script("ping-refused-twice");
  SetConnectionData(kPassword, 5000);
  SE_Ref<ISE_SMRequest> open = OpenRequest();
  ASSERT_EQ(Result(open.Get()), SE::SE_TB_OK);
  // The ping period runs on the manual clock, moved on in small steps while the simulator answers in real
  // time (far within the pings' 30 s time-out).
  SE_OSAL::SE_ManualClock clock;
  const auto answered = [&] {
    return m_sim.Control(R"({"cmd":"wait","match":{"dir":"out","type":102,"status":0},"count":1,"timeout_ms":0})")
               .find("\"ok\":true") != std::string::npos;
  };
  ASSERT_TRUE(clock.AdvanceUntil(answered, kClockStep, std::chrono::milliseconds(60000)));
  EXPECT_NE(m_device->SE_GetFlags(SE_TBFlag::Open), 0u);
  Script("ping-refused-always");
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(clock.AdvanceUntil(
      [&] { return m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from, std::chrono::milliseconds(0)); },
      kClockStep, std::chrono::seconds(90)));
  ASSERT_NE(e.Error(), nullptr);
  EXPECT_EQ(e.Error()->SE_GetCode(), SE::SE_TBReplyResult(1));
  EXPECT_EQ(Count(TAVRA_MSG_PING), 6u);
}

TEST_F(DeviceKeepAliveTest, Closes) {
  StartSim();
  struct Case {
    const char* name;
    const char* script;  // for 104
    uint32_t ms;
    SE::SE_Result closeResult;
    SE::SE_Result endError;  // 0: event 104 carries no error
    int32_t endOperation;
  };
  const Case cases[] = {
      {"answered, time-out 0 (7000 ms)", "", 0, SE::SE_TB_OK, 0, -1},
      {"refused: still closed", "close-refused", 0, SE::SE_TB_OK, 0, -1},
      {"silent past its time-out", "close-silent", 1000, SE::SE_TB_TIMED_OUT, SE::SE_TB_TIMED_OUT,
       SE::SE_TBOp::kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (m_device) {
      End();
      m_device->SE_SetNotify(nullptr);
      m_device.Reset();
    }
    m_sink = SE_Ref<EventSink>(new EventSink);
    MakeDevice();
    ASSERT_NE(m_sim.Control(R"({"cmd":"clear_scripts"})").find("\"ok\":true"), std::string::npos);
    Open(true);
    ASSERT_NE(m_sim.Control(R"({"cmd":"clear_log"})").find("\"ok\":true"), std::string::npos);
    if (*c.script) Script(c.script);
    // A close with a time-out of its own runs it on the manual clock, moved once the simulator has the 104.
    std::optional<SE_OSAL::SE_ManualClock> clock;
    if (c.ms != 0) clock.emplace();
    SE_Ref<ISE_SMRequest> close;
    ASSERT_EQ(m_device->SE_Close(c.ms, nullptr, close.Out()), SE::SE_TB_OK);
    if (clock) {
      ASSERT_NE(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":104},"timeout_ms":20000})").find("\"ok\":true"),
                std::string::npos);
      ASSERT_TRUE(clock->AdvanceUntil([&] { return close->SE_IsCompleted() == 1; }, std::chrono::milliseconds(100),
                                      std::chrono::milliseconds(60000)));
    } else {
      Wait(close.Get());
    }
    ASSERT_EQ(close->SE_IsCompleted(), 1);
    EXPECT_EQ(Code(close.Get()), c.closeResult);
    DrainedEvent e;
    size_t from = 0;
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::CloseBegan, e, &from));
    ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from));
    if (c.endError == 0) {
      EXPECT_FALSE(e.Has(SE_TBEventProp::Error));
    } else {
      ASSERT_NE(e.Error(), nullptr);
      EXPECT_EQ(e.Error()->SE_GetCode(), c.endError);
      EXPECT_EQ(e.Error()->SE_GetOperation(), c.endOperation);
    }
    EXPECT_EQ(Count(TAVRA_MSG_SESSION_CLOSE_TB), 1u);
    EXPECT_EQ(m_device->SE_GetSessionId(), 0);
    EXPECT_EQ(m_device->SE_GetFlags(0xFF), 0u);
  }
  // A session that is not open refuses the close.
  SE_Ref<ISE_SMRequest> close;
  ASSERT_EQ(m_device->SE_Close(0, nullptr, close.Out()), SE::SE_TB_OK);
  Wait(close.Get());
  int32_t op = -1;
  EXPECT_EQ(Code(close.Get(), &op), SE::SE_TB_SESSION_NOT_OPEN);
  EXPECT_EQ(op, SE::SE_TBOp::kSessionState);
}

TEST_F(DeviceKeepAliveTest, ACloseBeforeTheSessionIdSendsNo104) {
  StartSim();
  MakeDevice();
  Script("open-103-very-slow");
  SetConnectionData();
  SE_Ref<ISE_SMRequest> open;
  ASSERT_EQ(m_device->SE_Open(nullptr, open.Out()), SE::SE_TB_OK);
  ASSERT_NE(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":103},"timeout_ms":20000})").find("\"ok\":true"),
            std::string::npos);
  SE_Ref<ISE_SMRequest> close;
  ASSERT_EQ(m_device->SE_Close(0xFFFFFFFFu, nullptr, close.Out()), SE::SE_TB_OK);
  Wait(close.Get());
  EXPECT_EQ(Code(close.Get()), SE::SE_TB_OK);
  Wait(open.Get());
  EXPECT_EQ(Code(open.Get()), SE::SE_TB_CANCELLED);
  EXPECT_EQ(Count(TAVRA_MSG_SESSION_CLOSE_TB), 0u);
  DrainedEvent e;
  size_t from = 0;
  ASSERT_TRUE(m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from));
}

TEST_F(DeviceKeepAliveTest, APeerCloseEndsTheSessionASecondLater) {
  StartSim();
  MakeDevice();
  Open(true);
  DrainedEvent e;
  size_t from = 0;
  // The reconnect step waits a second; the session's path selector then refuses to reconnect.
  std::chrono::milliseconds moved(0);
  ASSERT_TRUE(ReconnectStepOnTheManualClock(
      [&] { ASSERT_NE(m_sim.Control(SE_Test::SimScript("disconnect")).find("\"ok\":true"), std::string::npos); },
      EventArrived(*m_sink, m_device.Get(), SE_TBEvent::Ended, e, from), &moved));
  EXPECT_GE(moved, kReconnectDelay);
  ASSERT_NE(e.Error(), nullptr);
  EXPECT_EQ(e.Error()->SE_GetOperation(), SE::SE_TBOp::kConnect);
  EXPECT_EQ(e.Error()->SE_GetCode(), SE::SE_TB_CPS_ARGS);
  EXPECT_EQ(m_sink->CountDrained(SE_TBEvent::Ended), 1u);
}

// The delay before the reconnect step shows as running (tests of other parts pass it on a manual clock
// once it does) from the moment its timer is armed after the peer's close until the step has run, and
// not before the close.
TEST_F(DeviceKeepAliveTest, TheReconnectDelayShowsWhileItRuns) {
  StartSim();
  MakeDevice();
  Open(true);
  EXPECT_FALSE(m_device->SE_KeepAlive().ReconnectPending());
  const std::chrono::milliseconds delay(CSE_TBKeepAlive::kReconnectDelayMs);
  SE_OSAL::SE_ManualClock clock;
  const SE_OSAL::SE_Clock::TimePoint closed = SE_OSAL::SE_Clock::Now();
  ASSERT_GT(SE_OSAL::SE_TimerClock::NextDue(), closed + delay) << "an engine timer is due within the delay";
  Script("disconnect");
  ASSERT_TRUE(SE_Test::WaitUntil([&] { return m_device->SE_KeepAlive().ReconnectPending(); },
                                 std::chrono::seconds(20), std::chrono::milliseconds(2)))
      << "the session never took the peer's close";
  // Shown once armed: the step's timer is due a delay after the close.
  EXPECT_LE(SE_OSAL::SE_TimerClock::NextDue(), closed + delay);
  clock.Advance(delay - kClockStep);
  EXPECT_TRUE(m_device->SE_KeepAlive().ReconnectPending());
  // The step runs (the path selector refuses to reconnect and the session ends): no longer shown.
  DrainedEvent e;
  size_t from = 0;
  EXPECT_TRUE(
      clock.AdvanceUntil(EventArrived(*m_sink, m_device.Get(), SE_TBEvent::Ended, e, from), kClockStep, 10 * delay));
  EXPECT_FALSE(m_device->SE_KeepAlive().ReconnectPending());
}

}  // namespace
