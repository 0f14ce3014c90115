// A start whose control connection the device drops part-way: after each control message of the open, of
// the inputs' load and of the stream's start, the device simulator closes the connection, either instead
// of answering the message or right after answering it (its scripts, one case each). Whatever the point, the
// start's outcome comes exactly once (operation 1), no error comes before it, and the next Start is taken
// and reported once. One failure gives one report: a start reported as failed gets no error after it (the
// session's end that follows is the failed start's), while a start reported as started before the loss
// gets the lost session's error (7).
//
// The connection's loss fails every request of the start at once (the open, the stream's start, the
// current input's load) and then ends the session (event 104); each of those roads reports a start that
// is still unreported, so the peer here makes them meet in every order the device's timing allows.
#include <mutex>

#include "Player/PlayerSupport.h"
#include "SM/Error.h"
#include "TBIL/Session/TBDevice.h"
#include "support/Gate.h"

namespace SE_PlayerTest {
namespace {

constexpr int32_t kSentinel = 17;  // the round-trip event (139) as the player reports it

struct DropCase {
  const char* name;
  uint32_t type;       // the message after which the connection goes
  uint32_t answered;   // earlier messages of that type answered first
  const char* action;  // "close": instead of the answer; "close_after": right after it
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// What the sink got, for a failure's message: operations as op:result, then the errors.
std::string Reported(EventRecorder& events) {
  std::string text = "operations";
  for (const EventRecorder::Op& o : events.Ops()) text += " " + std::to_string(o.op) + ":" + std::to_string(o.result);
  text += "; errors";
  for (int32_t e : events.Copy(events.errors)) text += " " + std::to_string(e);
  return text;
}

class StartOnceFixture : public PlayerFixture {
 protected:
  // The engine with a sink that notes, as the start's outcome comes, how many errors came before it.
  void StartEngineNotingErrors() {
    m_events = SE_Ref<EventRecorder>(new EventRecorder());
    m_events->onOperation = [this](int32_t op, int32_t) {
      int none = -1;
      if (op == 1)
        m_errorsAtReport.compare_exchange_strong(none, static_cast<int>(m_events->Copy(m_events->errors).size()));
    };
    ASSERT_EQ(StartPlayerWith(m_dir.Path(), m_events.Get()), 0);
    ASSERT_EQ(m_events->WaitOp(18), 0);
  }

  // Queues event id on the player's device session, with an error {3, code, 0} when code is given, as the
  // session's own handling queues its events.
  void Queue(uint32_t id, SE::SE_Result code = 0) {
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
    auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
    ASSERT_NE(session, nullptr);
    SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    ASSERT_TRUE(set);
    if (code != 0) {
      SE_Ref<CSE_SMError> error = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(3, code, 0));
      set->SE_SetProperty(SE_TBEventProp::Error, CSE_SMValue(static_cast<ISE_BaseEx*>(error.Get())));
    }
    session->SE_QueueEvent(SE_TBEventMask::Event, id, set.Get());
  }
  // Queues the round-trip event and waits until the player has reported it: whatever the session queued
  // before has been handled then.
  void Settle() {
    const size_t before = Count17();
    Queue(SE_TBEvent::RoundTrip);
    ASSERT_TRUE(m_events->Wait([&] {
      return static_cast<size_t>(std::count(m_events->asyncEvents.begin(), m_events->asyncEvents.end(), kSentinel)) >
             before;
    }));
  }
  size_t Count17() {
    const std::vector<int32_t> async = m_events->Copy(m_events->asyncEvents);
    return static_cast<size_t>(std::count(async.begin(), async.end(), kSentinel));
  }
  // The player has let the lost session go: nothing wanted, status 0, none of the session's requests
  // outstanding, the device session closed.
  bool Idle() {
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
    auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
    int32_t status = -1;
    m_player->GetStatus(status);
    for (int32_t kind : {SE_PlayerReq::Open, SE_PlayerReq::Close, SE_PlayerReq::StreamStart, SE_PlayerReq::StreamStop,
                         SE_PlayerReq::CurrentInputConfig})
      if (Impl()->PendingRequest(kind)) return false;
    return status == 0 && Impl()->SE_GetFlags(SE_PlayerFlag::SessionWanted) == 0 && session &&
           session->SE_GetFlags(0xffffffffu) == 0;
  }

  // Errors reported before the first operation 1 (-1: none reported yet).
  std::atomic<int> m_errorsAtReport{-1};
};

class PlayerStartDrop : public StartOnceFixture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(PlayerStartDrop, StartReportedOnce) {
  const DropCase& c = GetParam();
  SCOPED_TRACE(c.name);
  StartSim();
  StartEngineNotingErrors();
  if (HasFatalFailure()) return;
  for (uint32_t i = 0; i < c.answered; ++i) Control("sim", R"({"cmd":"script","type":)" + std::to_string(c.type) + "}");
  Control("sim", R"({"cmd":"script","type":)" + std::to_string(c.type) + R"(,"action":")" + c.action + "\"}");

  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  // The device saw the message and dropped the connection.
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":)" + std::to_string(c.type) + "}", c.answered + 1));
  ASSERT_TRUE(SimSaw(R"({"what":"disconnect"})"));
  // A session the device had given an id waits a second before it connects again (and only then ends);
  // that passes on a manual clock.
  PassReconnectDelay([&] { return Idle(); });
  if (HasFatalFailure()) return;
  const int32_t result = m_events->WaitOp(1);
  ASSERT_NE(result, -1000) << "the start was never reported";
  // Everything the loss set going has ended and been handled (what the session queued, and the close
  // that its end may start); then the reports are counted.
  ASSERT_TRUE(Poll([&] { return Idle(); }, 60s));
  Settle();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Poll([&] { return Idle(); }, 60s));
  EXPECT_EQ(m_events->CountOp(1), 1u) << Reported(*m_events);
  EXPECT_EQ(m_errorsAtReport.load(), 0) << "an error came before the start's outcome; " << Reported(*m_events);
  const std::vector<int32_t> errors = m_events->Copy(m_events->errors);
  if (result == 0) {
    // Started before the loss: the session lost is reported.
    EXPECT_EQ(errors, std::vector<int32_t>{7}) << Reported(*m_events);
  } else {
    // The failure was the report: the session's end that follows adds none.
    EXPECT_TRUE(errors.empty()) << "a failed start was reported twice; " << Reported(*m_events);
  }

  // The next Start is taken and reported once.
  Control("sim", R"({"cmd":"clear_scripts"})");
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(1, 2), 0) << Reported(*m_events);
  EXPECT_EQ(m_events->CountOp(1), 2u) << Reported(*m_events);
}

// Every control message of a plain start, in the order the simulator's device gets them: the open (103
// open, 198 key exchange, 1003 identity, 129 inputs, 118 status, 1007 capabilities), the inputs' load (1005
// for each of its four inputs, 134 the current input's key map) and the stream's start (126 start, 166
// client capabilities, 181 encode parameters).
const DropCase kDrops[] = {
    {"open103", 103, 0, "close"},           {"open103Answered", 103, 0, "close_after"},
    {"keys198", 198, 0, "close"},           {"keys198Answered", 198, 0, "close_after"},
    {"identity1003", 1003, 0, "close"},     {"identity1003Answered", 1003, 0, "close_after"},
    {"inputs129", 129, 0, "close"},         {"inputs129Answered", 129, 0, "close_after"},
    {"status118", 118, 0, "close"},         {"status118Answered", 118, 0, "close_after"},
    {"caps1007", 1007, 0, "close"},         {"caps1007Answered", 1007, 0, "close_after"},
    {"input1005First", 1005, 0, "close"},   {"input1005FirstAnswered", 1005, 0, "close_after"},
    {"input1005Second", 1005, 1, "close"},  {"input1005SecondAnswered", 1005, 1, "close_after"},
    {"input1005Third", 1005, 2, "close"},   {"input1005ThirdAnswered", 1005, 2, "close_after"},
    {"input1005Fourth", 1005, 3, "close"},  {"input1005FourthAnswered", 1005, 3, "close_after"},
    {"keymap134", 134, 0, "close"},         {"keymap134Answered", 134, 0, "close_after"},
    {"stream126", 126, 0, "close"},         {"stream126Answered", 126, 0, "close_after"},
    {"caps166", 166, 0, "close"},           {"caps166Answered", 166, 0, "close_after"},
    {"encode181", 181, 0, "close"},         {"encode181Answered", 181, 0, "close_after"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlayerStartDrop, ::testing::ValuesIn(kDrops),
                         [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

// The same drops on the road after the open (the inputs' load and the stream's start), each made again and
// again on one player: the loss fails the start's requests and ends the session on the device session's
// own thread, so which of them the player handles first changes from one start to the next. Each start
// gives exactly one failure report, whatever the order: its outcome (operation 1) when it failed, the lost
// session's error (7) when it had been reported as started; never both, and never an error before the
// outcome.
class PlayerStartDropRuns : public StartOnceFixture, public ::testing::WithParamInterface<DropCase> {};

constexpr int kDropRuns = 5;

TEST_P(PlayerStartDropRuns, OneFailureReportPerStart) {
  const DropCase& c = GetParam();
  StartSim();
  // Errors reported when each operation 1 came, in order.
  std::mutex lock;
  std::vector<size_t> errorsAtOutcome;
  m_events = SE_Ref<EventRecorder>(new EventRecorder());
  m_events->onOperation = [&](int32_t op, int32_t) {
    if (op != 1) return;
    const size_t n = m_events->Copy(m_events->errors).size();
    std::lock_guard<std::mutex> g(lock);
    errorsAtOutcome.push_back(n);
  };
  ASSERT_EQ(StartPlayerWith(m_dir.Path(), m_events.Get()), 0);
  ASSERT_EQ(m_events->WaitOp(18), 0);

  std::vector<std::string> twice;  // the runs that did not give exactly one failure report
  for (int run = 0; run < kDropRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Control("sim", R"({"cmd":"clear_scripts"})");
    Control("sim", R"({"cmd":"clear_log"})");
    for (uint32_t i = 0; i < c.answered; ++i)
      Control("sim", R"({"cmd":"script","type":)" + std::to_string(c.type) + "}");
    Control("sim", R"({"cmd":"script","type":)" + std::to_string(c.type) + R"(,"action":")" + c.action + "\"}");
    const size_t opsBefore = m_events->Ops().size();
    const size_t errorsBefore = m_events->Copy(m_events->errors).size();

    ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK) << Reported(*m_events);
    ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":)" + std::to_string(c.type) + "}", c.answered + 1));
    ASSERT_TRUE(SimSaw(R"({"what":"disconnect"})"));
    PassReconnectDelay([&] { return Idle(); });
    if (HasFatalFailure()) return;
    ASSERT_NE(m_events->WaitOp(1, static_cast<size_t>(run) + 1), -1000) << "the start was never reported";
    // Everything the loss set going has ended and been handled; then this start's reports are counted.
    ASSERT_TRUE(Poll([&] { return Idle(); }, 60s));
    Settle();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Poll([&] { return Idle(); }, 60s));

    const std::vector<EventRecorder::Op> ops = m_events->Ops();
    const std::vector<int32_t> errors = m_events->Copy(m_events->errors);
    std::string text = "run " + std::to_string(run) + ": operations";
    size_t outcomes = 0;
    size_t failures = errors.size() - errorsBefore;
    for (size_t i = opsBefore; i < ops.size(); ++i) {
      text += " " + std::to_string(ops[i].op) + ":" + std::to_string(ops[i].result);
      if (ops[i].op != 1) continue;
      ++outcomes;
      if (ops[i].result != 0) ++failures;
    }
    text += "; errors";
    for (size_t i = errorsBefore; i < errors.size(); ++i) text += " " + std::to_string(errors[i]);
    bool errorFirst = false;
    {
      std::lock_guard<std::mutex> g(lock);
      errorFirst = errorsAtOutcome.size() != static_cast<size_t>(run) + 1 || errorsAtOutcome.back() != errorsBefore;
    }
    if (outcomes != 1 || failures != 1 || errorFirst) twice.push_back(text);
  }
  std::string all;
  for (const std::string& t : twice) all += "\n  " + t;
  EXPECT_TRUE(twice.empty()) << twice.size() << " of " << kDropRuns
                             << " starts did not give exactly one failure report:" << all;
}

// Every control message of the start's road after the open (see kDrops).
const DropCase kRoadDrops[] = {
    {"input1005First", 1005, 0, "close"},   {"input1005FirstAnswered", 1005, 0, "close_after"},
    {"input1005Second", 1005, 1, "close"},  {"input1005SecondAnswered", 1005, 1, "close_after"},
    {"input1005Third", 1005, 2, "close"},   {"input1005ThirdAnswered", 1005, 2, "close_after"},
    {"input1005Fourth", 1005, 3, "close"},  {"input1005FourthAnswered", 1005, 3, "close_after"},
    {"keymap134", 134, 0, "close"},         {"keymap134Answered", 134, 0, "close_after"},
    {"stream126", 126, 0, "close"},         {"stream126Answered", 126, 0, "close_after"},
    {"caps166", 166, 0, "close"},           {"caps166Answered", 166, 0, "close_after"},
    {"encode181", 181, 0, "close"},         {"encode181Answered", 181, 0, "close_after"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlayerStartDropRuns, ::testing::ValuesIn(kRoadDrops),
                         [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

// A session ends on the device's own thread: the end (event 104) of the session a failed start leaves
// behind comes to the player after that start's failure (operation 1) has been reported, so a user
// interface that starts again at once, on that report, has its next Start taken before that end is
// handled. That end belongs to the session let go, not to the next start: the next start is neither failed
// nor stopped by it, no error comes, and the next start is reported once. The peer drops the connection at
// a control message of the open (instead of answering, or right after answering); the player's thread is
// held inside the first start's report while the session cleans up and the next Start is made, so the end
// comes between that Start and its open, or just after the open.
struct LateEndCase {
  const char* name;
  uint32_t type;       // the open's message after which the connection goes
  const char* action;  // "close" or "close_after"
};
void PrintTo(const LateEndCase& c, std::ostream* os) { *os << c.name; }

class PlayerLateSessionEnd : public StartOnceFixture, public ::testing::WithParamInterface<LateEndCase> {
 protected:
  void TearDown() override {
    m_gate.Release();
    m_stopGate.Release();
    StartOnceFixture::TearDown();
  }

  // The engine with a sink that holds the player's thread in the first report of operation 1 and, once
  // m_stopArmed is set, where it first reports status 10 (the player stopping) until the stop gate's Release.
  void StartEngineHoldingFirstReport() {
    m_events = SE_Ref<EventRecorder>(new EventRecorder());
    m_events->onOperation = [this](int32_t op, int32_t) {
      if (op == 1 && !m_held.exchange(true)) m_gate.Enter();
    };
    m_events->onStatus = [this](int32_t status) {
      if (status == 10 && m_stopArmed.load() && !m_stopHeld.exchange(true)) m_stopGate.Enter();
    };
    ASSERT_EQ(StartPlayerWith(m_dir.Path(), m_events.Get()), 0);
    ASSERT_EQ(m_events->WaitOp(18), 0);
  }

  // The simulator and the engine, and a first Start that fails as the case says: returns while that
  // failure's report holds the player's thread and the device session has cleaned up (its end queued).
  void FirstStartFailsAndIsHeld(const LateEndCase& c) {
    StartSim();
    if (HasFatalFailure()) return;
    StartEngineHoldingFirstReport();
    if (HasFatalFailure()) return;
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
    auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
    ASSERT_NE(session, nullptr);
    Control("sim", R"({"cmd":"script","type":)" + std::to_string(c.type) + R"(,"action":")" + c.action + "\"}");
    ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
    // A session the device had given an id waits a second before it connects again (and only then
    // fails); that passes on a manual clock.
    PassReconnectDelay([&] { return m_gate.Entered() && session->SE_GetFlags(0xffffffffu) == 0; });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_gate.WaitEntered()) << "the first start was never reported";
    ASSERT_TRUE(Poll([&] { return session->SE_GetFlags(0xffffffffu) == 0; }));
  }

  SE_Test::HoldingGate m_gate;
  std::atomic<bool> m_held{false};
  SE_Test::HoldingGate m_stopGate;
  std::atomic<bool> m_stopArmed{false};
  std::atomic<bool> m_stopHeld{false};
};

TEST_P(PlayerLateSessionEnd, NextStartIsReportedOnce) {
  // The first start's failure is being reported; the session cleans up meanwhile and queues its end.
  FirstStartFailsAndIsHeld(GetParam());
  if (HasFatalFailure()) return;
  Control("sim", R"({"cmd":"clear_scripts"})");
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  m_gate.Release();

  EXPECT_EQ(m_events->WaitOp(1, 2), 0) << Reported(*m_events);
  EXPECT_EQ(m_events->CountOp(1), 2u) << Reported(*m_events);
  const std::vector<EventRecorder::Op> ops = m_events->Ops();
  const auto first = std::find_if(ops.begin(), ops.end(), [](const EventRecorder::Op& o) { return o.op == 1; });
  ASSERT_NE(first, ops.end());
  EXPECT_NE(first->result, 0) << "the dropped start was reported as started; " << Reported(*m_events);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty()) << Reported(*m_events);
}

// The end comes after the failed start was reported and before the next Start, which the user interface
// makes on that report: the end is the session's let go, so the player neither stops nor closes on it and
// the next Start is taken and reported once. Were the player to stop on it, its thread is held where it
// says so (status 10) and the next Start is made right then, as a user interface quick enough would.
TEST_P(PlayerLateSessionEnd, StartAfterTheEndIsReportedOnce) {
  // The first start's failure is being reported; the session cleans up meanwhile and queues its end, which
  // the player handles once the report is over.
  FirstStartFailsAndIsHeld(GetParam());
  if (HasFatalFailure()) return;
  m_stopArmed = true;
  m_gate.Release();
  ASSERT_NE(m_events->WaitOp(1), -1000);
  // The end is handled before the round trip queued after it (or the player's thread is held stopping).
  const size_t before = Count17();
  Queue(SE_TBEvent::RoundTrip);
  ASSERT_TRUE(Poll([&] { return m_stopGate.Entered() || Count17() > before; }));
  EXPECT_FALSE(m_stopGate.Entered()) << "the player stopped on the end of the session it let go";

  Control("sim", R"({"cmd":"clear_scripts"})");
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  m_stopGate.Release();
  EXPECT_EQ(m_events->WaitOp(1, 2), 0) << Reported(*m_events);
  EXPECT_EQ(m_events->CountOp(1), 2u) << Reported(*m_events);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty()) << Reported(*m_events);
}

const LateEndCase kLateEnds[] = {
    {"open103", 103, "close"},        {"open103Answered", 103, "close_after"},
    {"keys198", 198, "close"},        {"keys198Answered", 198, "close_after"},
    {"identity1003", 1003, "close"},  {"status118", 118, "close"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlayerLateSessionEnd, ::testing::ValuesIn(kLateEnds),
                         [](const ::testing::TestParamInfo<LateEndCase>& i) { return std::string(i.param.name); });

// The session ends while the current input reloads after a change (the start long reported): that is a
// session lost like any other (the player stops and says why), not a second outcome of the start.
TEST_F(StartOnceFixture, SessionEndDuringAnInputReloadIsTheSessionLost) {
  StartSim();
  StartEngineNotingErrors();
  if (HasFatalFailure()) return;
  ASSERT_EQ(StartPastTunerPause(Record().Get(), SE::_SStartParams::kConnectOnly), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  // The device keeps its answer to the reload's message (the current input's key map); the input change
  // starts the reload.
  Control("sim", R"({"cmd":"script","type":134,"hold":true})");
  Queue(SE_TBEvent::InputChanged);
  ASSERT_TRUE(SimSaw(R"({"what":"scripted_hold","type":134})"));
  ASSERT_TRUE(Poll([&] { return Impl()->PendingRequest(SE_PlayerReq::CurrentInputConfig); }));
  Queue(SE_TBEvent::Ended, SE::SE_Code(0x80030000));
  EXPECT_TRUE(m_events->WaitError(7)) << Reported(*m_events);
  EXPECT_TRUE(m_events->WaitStatus(10));
  // What the device kept comes now, to a reload already dropped.
  Control("sim", R"({"cmd":"release"})");
  Settle();
  if (HasFatalFailure()) return;
  EXPECT_EQ(m_events->CountOp(1), 1u) << Reported(*m_events);
  EXPECT_EQ(m_events->Copy(m_events->errors), std::vector<int32_t>{7});
  EXPECT_FALSE(Impl()->PendingRequest(SE_PlayerReq::CurrentInputConfig));
}

// A start whose stream start the device refuses while the current input's load waits on the device (its
// key map, 134, answered late): the refusal reports the start (operation 1), the player stops and closes
// the session, and the load fails only once that close has completed (the close ends it), when the player
// has gone idle and the user interface may already have started again on the report. That failure belongs
// to the start let go: it neither stops the idle player again (whose next Start a close on its way would
// refuse as busy) nor the next start. The player's thread is held where it reports status 0 on the close,
// so the load is still waiting then and its failure is handled after what the case does there.
struct LateLoadCase {
  const char* name;
  bool startWhileClosing;  // the next Start is made while the player reports the close, else once idle
};
void PrintTo(const LateLoadCase& c, std::ostream* os) { *os << c.name; }

class PlayerLateLoadFailure : public StartOnceFixture, public ::testing::WithParamInterface<LateLoadCase> {
 protected:
  void TearDown() override {
    m_closedGate.Release();
    StartOnceFixture::TearDown();
  }
  // Statuses reported from index from on.
  std::vector<int32_t> StatusesFrom(size_t from) {
    const std::vector<int32_t> all = m_events->Copy(m_events->statuses);
    return from < all.size() ? std::vector<int32_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : std::vector<int32_t>();
  }

  SE_Test::HoldingGate m_closedGate;
  std::atomic<bool> m_stopped{false};
  std::atomic<bool> m_held{false};
};

TEST_P(PlayerLateLoadFailure, NextStartIsTakenAndReportedOnce) {
  const LateLoadCase& c = GetParam();
  SCOPED_TRACE(c.name);
  StartSim();
  m_events = SE_Ref<EventRecorder>(new EventRecorder());
  m_events->onStatus = [this](int32_t status) {
    if (status == 10) m_stopped = true;
    if (status == 0 && m_stopped.load() && !m_held.exchange(true)) m_closedGate.Enter();
  };
  ASSERT_EQ(StartPlayerWith(m_dir.Path(), m_events.Get()), 0);
  ASSERT_EQ(m_events->WaitOp(18), 0);
  Control("sim", R"({"cmd":"script","type":134,"hold":true})");
  Control("sim", R"({"cmd":"script","type":126,"status":1})");

  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_closedGate.WaitEntered()) << "the refused start's session was never closed; " << Reported(*m_events);
  ASSERT_TRUE(SimSaw(R"({"what":"scripted_hold","type":134})"));
  EXPECT_NE(m_events->WaitOp(1), 0) << Reported(*m_events);
  const size_t closedAt = m_events->Copy(m_events->statuses).size();
  Control("sim", R"({"cmd":"clear_scripts"})");
  if (c.startWhileClosing) {
    EXPECT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK) << Reported(*m_events);
    m_closedGate.Release();
  } else {
    m_closedGate.Release();
    // The load has ended and its failure been handled.
    ASSERT_TRUE(Poll([&] { return !Impl()->PendingRequest(SE_PlayerReq::CurrentInputConfig); }, 60s));
    Settle();
    if (HasFatalFailure()) return;
    int32_t status = -1;
    m_player->GetStatus(status);
    EXPECT_EQ(status, 0);
    const std::vector<int32_t> idle = StatusesFrom(closedAt);
    EXPECT_EQ(std::count(idle.begin(), idle.end(), 10), 0) << "the idle player stopped again";
    EXPECT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK) << Reported(*m_events);
  }

  EXPECT_EQ(m_events->WaitOp(1, 2), 0) << Reported(*m_events);
  EXPECT_EQ(m_events->CountOp(1), 2u) << Reported(*m_events);
  Settle();
  if (HasFatalFailure()) return;
  const std::vector<int32_t> after = StatusesFrom(closedAt);
  EXPECT_EQ(std::count(after.begin(), after.end(), 10), 0) << "the next start was stopped; " << Reported(*m_events);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty()) << Reported(*m_events);
}

const LateLoadCase kLateLoads[] = {
    {"startWhileClosing", true},
    {"startOnceIdle", false},
};

INSTANTIATE_TEST_SUITE_P(Table, PlayerLateLoadFailure, ::testing::ValuesIn(kLateLoads),
                         [](const ::testing::TestParamInfo<LateLoadCase>& i) { return std::string(i.param.name); });

// A session that a failed start let go may end (event 104) after the player has closed it and gone idle;
// the player then stops and asks to close it again. Once that close has completed, a next Start is taken
// (nothing is wanted and no close is outstanding any more) even while the player has not yet handled the
// close's completion: that completion belongs to the session let go and leaves the next start alone (it
// neither clears what the start wants nor reports status 0 under it). The player's thread is held in the
// round trip queued after the end while that close completes and the next Start is made.
TEST_F(StartOnceFixture, CloseOfASessionLetGoLeavesTheNextStartAlone) {
  StartSim();
  SE_Test::HoldingGate gate;
  std::atomic<bool> armed{false};
  std::atomic<bool> held{false};
  m_events = SE_Ref<EventRecorder>(new EventRecorder());
  m_events->onAsync = [&](int32_t e) {
    if (e == kSentinel && armed.load() && !held.exchange(true)) gate.Enter();
  };
  ASSERT_EQ(StartPlayerWith(m_dir.Path(), m_events.Get()), 0);
  ASSERT_EQ(m_events->WaitOp(18), 0);
  // The device refuses the stream's start: the start fails, the player stops and closes the session.
  Control("sim", R"({"cmd":"script","type":126,"status":1})");
  ASSERT_EQ(Start(Record().Get(), 0), SE::SE_PLAYER_OK);
  EXPECT_NE(m_events->WaitOp(1), 0) << Reported(*m_events);
  ASSERT_TRUE(Poll([&] { return Idle(); }, 60s));

  armed = true;
  Queue(SE_TBEvent::Ended, SE::SE_Code(0x80030000));
  Queue(SE_TBEvent::RoundTrip);
  ASSERT_TRUE(gate.WaitEntered()) << Reported(*m_events);
  ASSERT_TRUE(Poll([&] {
    return !Impl()->PendingRequest(SE_PlayerReq::Close) && !Impl()->PendingRequest(SE_PlayerReq::StreamStop);
  }, 60s));
  Control("sim", R"({"cmd":"clear_scripts"})");
  const SE::SE_Result next = Start(Record().Get(), 0);
  gate.Release();
  ASSERT_EQ(next, SE::SE_PLAYER_OK) << Reported(*m_events);

  EXPECT_EQ(m_events->WaitOp(1, 2), 0) << Reported(*m_events);
  EXPECT_EQ(m_events->CountOp(1), 2u) << Reported(*m_events);
  Settle();
  if (HasFatalFailure()) return;
  int32_t status = -1;
  m_player->GetStatus(status);
  EXPECT_NE(status, 0) << "the next start was undone; " << Reported(*m_events);
  EXPECT_NE(Impl()->SE_GetFlags(SE_PlayerFlag::SessionWanted), 0u) << Reported(*m_events);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty()) << Reported(*m_events);
}

}  // namespace
}  // namespace SE_PlayerTest
