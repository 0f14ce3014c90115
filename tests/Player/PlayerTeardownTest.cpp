// The player torn down while a device request is still outstanding, against the device simulator: connected
// (connect only), with a request the simulator never answers, the player is stopped and released and the
// engine uninitialised at once, without waiting for the close. Everything must go: the device library is
// stopped and the configuration service released.
#include "Player/PlayerSupport.h"

namespace SE_PlayerTest {
namespace {

class PlayerTeardownTest : public PlayerFixture {
 protected:
  bool SimGot(uint32_t type) {
    const std::string reply = m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":)" + std::to_string(type) +
                                            R"(},"timeout_ms":30000})");
    return SE_Test::ReplyOk(reply);
  }
  // A private message the player sends (property 1 value A, 3 the data).
  static SE_Ref<ISE_SMPropSet> Private() {
    SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    if (!set) return set;
    set->SE_SetProperty(1, CSE_SMValue(7u));
    SE_Ref<ISE_SMData> data;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(data.Out()))) return {};
    const uint8_t text[] = {'a', 'b', 'c'};
    data->SE_SetData(text, sizeof text);
    set->SE_SetProperty(3, CSE_SMValue(data.Get()));
    return set;
  }
};

TEST_F(PlayerTeardownTest, OutstandingDeviceRequestDoesNotKeepTheEngine) {
  struct Row {
    const char* name;
    uint32_t silent;  // the message the simulator leaves unanswered
    bool sendPrivate; // the player sends a private message once connected
  };
  const Row rows[] = {
      {"private message", 1002, true},
      {"interface loads of the inputs", 1005, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartSim();
    Control("sim", R"({"cmd":"script","type":)" + std::to_string(row.silent) + R"(,"action":"silence"})");
    ASSERT_EQ(StartEngine(), 0);
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    // A start that goes on to its report passes the tuner's pause on a manual clock; one whose input loads
    // go unanswered never reaches it.
    const auto start = [&] { return Start(record.Get(), SE::_SStartParams::kConnectOnly); };
    ASSERT_EQ(row.sendPrivate ? PastTunerPause(start) : start(), SE::SE_PLAYER_OK);
    if (row.sendPrivate) {
      ASSERT_EQ(m_events->WaitOp(1), 0);
      SE_Ref<ISE_SMPropSet> message = Private();
      ASSERT_TRUE(message);
      ASSERT_EQ(m_player->SE_SendPvtMsgReq(message.Get()), SE::SE_PLAYER_OK);
    }
    ASSERT_TRUE(SimGot(row.silent));

    // Torn down at once: no wait for the close or for the request.
    m_player->Stop(0);
    m_player.Reset();
    SE::SE_Engine::SE_Uninitialize();
    m_engine = false;
    EXPECT_EQ(SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent()).Get(), nullptr);
    WaitConfigReleased();
    if (HasFailure()) return;
    m_sim.Stop();
  }
}

}  // namespace
}  // namespace SE_PlayerTest
