// The player's handling of the device session's queued events: a session opened on the device simulator,
// then events put on that session's own queue (as its message handling and the stream session put them),
// which reach the player through the mailbox's notification exactly as the device's do. Each case is
// followed by a round-trip event (139, reported as async event 17) so that the test knows the player has
// handled the case before it looks at what was reported.
#include "OSAL/Clock.h"
#include "Player/PlayerSupport.h"
#include "SM/Error.h"
#include "TBIL/Session/TBDevice.h"

namespace SE_PlayerTest {
namespace {

constexpr uint32_t kConnectOnly = SE::_SStartParams::kConnectOnly;
constexpr int32_t kSentinel = 17;

class PlayerDeviceEvents : public PlayerFixture {
 protected:
  // A connect-only session (status 3), with the recorder emptied first; the tuner's pause passes on a
  // manual clock of its own (PastTunerPause).
  void Connect() {
    m_events->Clear();
    ASSERT_EQ(StartPastTunerPause(Record().Get(), kConnectOnly), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_events->WaitOp(1), 0);
    ASSERT_TRUE(m_events->WaitStatus(3));
  }

  // The same on the test's manual clock. The simulator's input is a tuner: after its configuration load the
  // player pauses one second of engine time (the tuner's settling time) before the open reports. The open
  // runs at real pace with the clock standing still; once the pause is armed, the clock is moved past it.
  void Connect(SE_OSAL::SE_ManualClock& clock) {
    m_events->Clear();
    ASSERT_EQ(Start(Record().Get(), kConnectOnly), SE::SE_PLAYER_OK);
    PassTunerPause(clock);
    ASSERT_EQ(m_events->WaitOp(1), 0);
    ASSERT_TRUE(m_events->WaitStatus(3));
  }

  // Queues event id on the player's device session, with an error {3, code, exCode} when code is given.
  void Queue(uint32_t id, SE::SE_Result code = 0, int32_t exCode = 0) {
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
    auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
    ASSERT_NE(session, nullptr);
    SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    ASSERT_TRUE(set);
    if (code != 0) {
      SE_Ref<CSE_SMError> error = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(3, code, exCode));
      set->SE_SetProperty(SE_TBEventProp::Error, CSE_SMValue(static_cast<ISE_BaseEx*>(error.Get())));
    }
    session->SE_QueueEvent(SE_TBEventMask::Event, id, set.Get());
  }

  // Queues the round-trip event and waits until the player has reported it.
  void Settle() {
    Queue(SE_TBEvent::RoundTrip);
    ASSERT_TRUE(m_events->WaitAsync(kSentinel));
  }
};

TEST_F(PlayerDeviceEvents, EventsOfAnOpenSession) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  Connect();
  if (HasFatalFailure()) return;

  struct Row {
    const char* name;
    uint32_t id;
    SE::SE_Result code;  // 0: no error object
    int32_t exCode;
    std::vector<int32_t> statuses;
    std::vector<int32_t> async;  // without the round trip's own 17
    std::vector<int32_t> errors;
    std::vector<int32_t> infos;
    size_t privateReplies;
    uint32_t reason;  // property 521 afterwards (0: not looked at)
  };
  const Row rows[] = {
      {"path-selector report", 105, 0, 0, {2}, {}, {}, {}, 0, 0},
      {"audio tracks", 109, 0, 0, {}, {0}, {}, {}, 0, 0},
      {"device status 134", 134, 0, 0, {11}, {}, {}, {}, 0, 0},
      {"device status 135", 135, 0, 0, {12}, {}, {}, {}, 0, 0},
      {"device status 136", 136, 0, 0, {13}, {}, {}, {}, 0, 0},
      {"device status 137", 137, 0, 0, {14}, {}, {}, {}, 0, 0},
      {"stream details", 138, 0, 0, {}, {}, {}, {16}, 0, 0},
      {"private-message reply", 140, 0, 0, {}, {}, {}, {}, 1, 0},
      {"busy event", 141, 0, 0, {}, {}, {}, {19}, 0, 0},
      {"stream started without the sink chain", 201, 0, 0, {}, {}, {}, {}, 0, 0},
      {"stream start begun", 202, 0, 0, {4}, {}, {}, {}, 0, 0},
      {"control mode started", 208, 0, 0, {}, {8}, {}, {}, 0, 0},
      {"control mode ended", 209, 0, 0, {}, {7}, {}, {}, 0, 0},
      {"key handshake begun", 210, 0, 0, {15}, {}, {}, {}, 0, 0},
      {"stream connection open", 211, 0, 0, {16}, {}, {}, {}, 0, 0},
      {"unknown event", 4242, 0, 0, {}, {}, {}, {}, 0, 0},
      // The sink mode is not known while no chain runs: the event is held, nothing reported.
      {"device event 8 before the sink mode", 111, 0, 0, {}, {}, {}, {}, 0, 0},
      {"device event 9 before the sink mode", 106, 0, 0, {}, {}, {}, {}, 0, 0},
      // Session events carrying errors.
      {"ready without an error", 101, 0, 0, {}, {}, {}, {}, 0, 0},
      {"session refused", 101, SE::SE_Code(0x80030003), 0, {}, {}, {45}, {}, 0, 0},
      {"open began, connection refused", 102, SE::SE_Code(0x80072746), 0, {}, {}, {47}, {}, 0, 0},
      {"close began, reason 209", 103, SE::SE_Code(0x80030016), 0, {}, {}, {}, {}, 0, 209},
      {"outcome 400 only", 101, SE::SE_Code(0x80030004), 0, {}, {}, {}, {}, 0, 0},
      {"connection error without an error object", 1, 0, 0, {}, {}, {}, {}, 0, 0},
      {"connection error 0x8001000a", 1, SE::SE_Code(0x80030000), static_cast<int32_t>(0x8001000a), {}, {}, {}, {}, 0, 213},
      {"connection error 0x8001000c", 1, SE::SE_Code(0x80030000), static_cast<int32_t>(0x8001000c), {}, {}, {}, {}, 0, 216},
      {"connection error 0x80010013", 1, SE::SE_Code(0x80030000), static_cast<int32_t>(0x80010013), {}, {}, {}, {}, 0, 214},
      {"connection error 0x9236000c", 1, SE::SE_Code(0x80030000), static_cast<int32_t>(0x9236000c), {}, {}, {}, {}, 0, 206},
      {"connection error, other", 1, SE::SE_Code(0x80030000), 5, {}, {}, {}, {}, 0, 200},
      {"connection error refused", 1, SE::SE_Code(0x80030003), static_cast<int32_t>(0x8001000d), {}, {}, {45}, {}, 0, 204},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_events->Clear();
    Queue(row.id, row.code, row.exCode);
    Settle();
    if (HasFatalFailure()) return;
    std::vector<int32_t> async = m_events->Copy(m_events->asyncEvents);
    async.erase(std::remove(async.begin(), async.end(), kSentinel), async.end());
    EXPECT_EQ(m_events->Copy(m_events->statuses), row.statuses);
    EXPECT_EQ(async, row.async);
    EXPECT_EQ(m_events->Copy(m_events->errors), row.errors);
    std::vector<int32_t> infos;
    for (const EventRecorder::Info& i : m_events->Copy(m_events->infos)) infos.push_back(i.id);
    EXPECT_EQ(infos, row.infos);
    EXPECT_EQ(m_events->Copy(m_events->privateReplies).size(), row.privateReplies);
    if (row.reason != 0) { EXPECT_EQ(Property(521), row.reason); }
  }
  // None of it ended the session.
  EXPECT_TRUE(m_events->Copy(m_events->ops).empty());
  // The session is closed before the engine goes.
  EXPECT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(2), 0);
}

TEST_F(PlayerDeviceEvents, SessionEndedStopsThePlayerAndSaysWhy) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  struct Row {
    const char* name;
    uint32_t code;
    int32_t error;
    uint32_t reason;  // property 521 afterwards (0: not looked at)
  };
  const Row rows[] = {
      {"unplugged", 0x80030112, 49, 0},      {"rebooted", 0x80030113, 50, 0},
      {"firmware upgrade", 0x80030114, 51, 0}, {"TV user disconnected", 0x80030115, 52, 0},
      {"factory reset", 0x80030116, 53, 0},  {"another viewer", 0x80030110, 6, 0},
      {"event 6 reason 4", 0x80030118, 7, 218}, {"event 6 reason 64", 0x80030119, 7, 219},
      {"time-out", 0x80030011, 7, 205},      {"any other", 0x80030000, 7, 0},
  };
  // Engine time stands still but for the connects, which move it.
  SE_OSAL::SE_ManualClock clock;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connect(clock);
    if (HasFatalFailure()) return;
    m_events->Clear();
    Queue(SE_TBEvent::Ended, static_cast<SE::SE_Result>(row.code));
    EXPECT_TRUE(m_events->WaitError(row.error));
    EXPECT_TRUE(m_events->WaitStatus(10));
    EXPECT_EQ(m_events->Copy(m_events->errors), std::vector<int32_t>{row.error});
    if (row.reason != 0) { EXPECT_EQ(Property(521), row.reason); }
    // The player let the session go: the next Start opens a new one.
    EXPECT_TRUE(m_events->WaitStatus(0));
  }
}

TEST_F(PlayerDeviceEvents, TakeOverByAnotherViewerNamesThatViewer) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  Connect();
  if (HasFatalFailure()) return;
  // The device hands the stream to another viewer (event 6, reason 16, with the viewer's identity).
  Control("sim", R"({"cmd":"push","event":6,"fields":{"reason":16,"identity":{"address":"127.0.0.9","first":"Other","second":"Viewer","client_type":1}}})");
  EXPECT_TRUE(m_events->WaitError(6));
  EXPECT_TRUE(m_events->WaitStatus(10));
  CSE_SMValue first;
  ASSERT_EQ(m_player->SE_GetProperty(218, first), SE::SE_PLAYER_OK);
  const CSE_UAL_Desc16* text = first;
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(*text == CSE_UAL_Desc16("Other"));
}

TEST_F(PlayerDeviceEvents, DeviceEndingTheSessionDuringTheOpenFailsTheStart) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  // The device answers the key exchange late and ends the session meanwhile: the open is outstanding.
  Control("sim", R"({"cmd":"script","type":198,"delay_ms":3000})");
  ASSERT_EQ(Start(Record().Get(), kConnectOnly), SE::SE_PLAYER_OK);
  ASSERT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":198})"));
  Control("sim", R"({"cmd":"push","event":0})");
  EXPECT_EQ(m_events->WaitOp(1), 1);
  // Whichever reached the player first, the open's failure or the session's end, the start fails once and
  // no error is reported. Once the session has ended (its flags cleared, its end queued) and the player
  // has handled what was queued, a stop the end caused (status 10) has to finish (status 0).
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
  auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(Poll([&] { return session->SE_GetFlags(0xffffffffu) == 0; }));
  Settle();
  EXPECT_TRUE(m_events->Wait([&] {
    const auto ten = std::find(m_events->statuses.begin(), m_events->statuses.end(), 10);
    return ten == m_events->statuses.end() || std::find(ten, m_events->statuses.end(), 0) != m_events->statuses.end();
  })) << ::testing::PrintToString(m_events->Copy(m_events->statuses));
  EXPECT_TRUE(m_events->WaitStatus(0));
  EXPECT_EQ(m_events->CountOp(1), 1u);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty());
  // Nothing more is reported for the lost session, and a new start is taken.
  Control("sim", R"({"cmd":"clear_scripts"})");
  ASSERT_EQ(Start(Record().Get(), kConnectOnly), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_events->WaitOp(1, 2), 0);
  EXPECT_EQ(m_events->CountOp(1), 2u);
  EXPECT_TRUE(m_events->Copy(m_events->errors).empty());
}

}  // namespace
}  // namespace SE_PlayerTest
