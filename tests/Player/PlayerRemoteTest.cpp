// The player's remote-control work against the device simulator: keys and a channel sent before the
// stream starts, tuner channel changes with their ten-second timers, and private messages.
#include "C2P2/C2P2Client.h"
#include "OSAL/Clock.h"
#include "Player/GlueSupport.h"

namespace SE_PlayerTest {
namespace {

// The sim log's entries of one kind, as the control port answers them.
std::string SimLog(SE_Test::PeerProcess& sim, const std::string& match) {
  return sim.Control(R"({"cmd":"log","match":)" + match + "}");
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RemoteFixture : public GlueFixture {
 protected:
  // Connects (connect only) to the simulator and hands out the connected device's remote control. On a
  // tuner (the simulator's first input, its current one unless the test chose another) the tuner's pause
  // passes on a manual clock.
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> ConnectAndRemote(bool tuner = true) {
    if (!m_sim.Running()) StartSim();
    if (HasFatalFailure()) return {};
    EXPECT_EQ(StartGlueEngine(), 0);
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    m_box = StartBox(record.Get(), SE::_SStartParams::kConnectOnly, tuner);
    m_connected = m_glue->WaitOp(1, 0);
    EXPECT_TRUE(m_connected);
    SE_RCIL::ISE_TB_RemoteControl* raw = nullptr;
    if (m_box) m_box->GetRemoteControl(&raw);
    return SE_Ref<SE_RCIL::ISE_TB_RemoteControl>::Adopt(raw);
  }

  // Waits until the device holds back its answer to a message of this type (a "hold" script): the message
  // is out. The client waits for its send to be done on the engine clock, so a test that moves the manual
  // clock far waits for this first.
  void WaitHeldReply(int type) {
    const std::string held =
        m_sim.Control(R"({"cmd":"wait","timeout_ms":10000,"match":{"what":"scripted_hold","type":)" + std::to_string(type) + "}}");
    ASSERT_NE(held.find(R"("ok":true)"), std::string::npos) << held;
  }

  // Lets the device answer the message of this type it holds back, once it has it.
  void ReleaseHeldReply(int type) {
    WaitHeldReply(type);
    if (HasFatalFailure()) return;
    const std::string released = m_sim.Control(R"({"cmd":"release"})");
    ASSERT_NE(released.find(R"("released":1)"), std::string::npos) << released;
  }

  void TearDown() override {
    m_box.Reset();
    if (m_connected) StopAndWaitClosed();
    GlueFixture::TearDown();
  }

  SE_Ref<SE::ISE_Tavrabox> m_box;
  bool m_connected = false;
};

// Keys and a channel asked for before the stream: each goes to the device, and the stream starts only
// after the device has answered it (the answer is held back until the device has the message, to show
// the order).
TEST_F(RemoteFixture, PreStartActionsComeBeforeTheStream) {
  struct Row {
    const char* name;
    uint32_t input;       // the simulator's current input
    const char* codes;    // property 513
    const char* channel;  // property 511
    int type;             // the message the device must get first
    const char* fields;   // what it must carry
  };
  const Row rows[] = {
      {"three IR codes for the cable box", 1, "10,11,12", "", 135, R"("keys":[[10,250],[11,250],[12,250]])"},
      {"a channel for the tuner", 0, "", "4", 137, R"("op":2,"value":4)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!m_sim.Running()) StartSim();
    Control("sim", R"({"cmd":"config","set":{"current_input":)" + std::to_string(row.input) + "}}");
    Control("sim", R"({"cmd":"script","type":)" + std::to_string(row.type) + R"(,"hold":true})");
    ASSERT_EQ(StartGlueEngine(), 0);
    ASSERT_EQ(m_player->SE_SetProperty(513, CSE_SMValue(CSE_UAL_Desc16(row.codes))), SE::SE_PLAYER_OK);
    ASSERT_EQ(m_player->SE_SetProperty(511, CSE_SMValue(CSE_UAL_Desc16(row.channel))), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    SE_Ref<SE::ISE_Tavrabox> box = StartBox(record.Get(), 0);
    Control("sim", R"({"cmd":"wait","match":{"what":"scripted_hold","type":)" + std::to_string(row.type) +
                       R"(},"count":1,"timeout_ms":20000})");
    EXPECT_EQ(m_glue->CountOp(1, 0), 0u) << "the start was reported before the device answered";
    Control("sim", R"({"cmd":"release"})");
    ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) {
      for (const auto& o : r.ops)
        if (o.op == 1) return true;
      return false;
    }));
    // The device had answered before the start was reported.
    const std::string in = SimLog(m_sim, R"({"what":"message","dir":"in","type":)" + std::to_string(row.type) + "}");
    EXPECT_NE(in.find(row.fields), std::string::npos) << in;
    const std::string out = SimLog(m_sim, R"({"what":"message","dir":"out","type":)" + std::to_string(row.type) + "}");
    EXPECT_EQ(Count(out, R"("what":"message")"), 1u) << out;
    EXPECT_EQ(m_glue->CountOp(1, 0), 1u);
    box.Reset();
    m_player->Stop(0);
    m_glue->WaitOp(2, 0);
    m_player.Reset();
    SE::SE_Engine::SE_Uninitialize();
    m_engine = false;
    WaitConfigReleased();
    Control("sim", R"({"cmd":"clear_log"})");
  }
}

// A channel change the device does not answer within ten seconds reports operation 6 with 13 (time-out);
// its late answer reports operation 6 again. The ten seconds pass on the manual clock, moved at once past
// the time-out once the device has the message; the device holds its answer back until the time-out has
// been reported.
TEST_F(RemoteFixture, ChannelChangeWithoutAnAnswerTimesOut) {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = ConnectAndRemote();
  ASSERT_TRUE(remote);
  SE_OSAL::SE_ManualClock clock;
  Control("sim", SE_Test::SimScript("channel-137-late"));
  ASSERT_EQ(remote->ChangeChannel(SE_RCIL::RCIL_CHANNEL_UP, 1), SE::SE_PLAYER_OK);
  EXPECT_EQ(Impl()->RemotePart().ChannelTimerCount(), 1u);
  WaitHeldReply(137);
  clock.Advance(std::chrono::milliseconds(10000));
  ASSERT_TRUE(m_glue->WaitOp(6, 13));
  EXPECT_EQ(Impl()->RemotePart().ChannelTimerCount(), 0u);
  EXPECT_EQ(m_glue->CountOp(6, 0), 0u);
  ReleaseHeldReply(137);
  ASSERT_TRUE(m_glue->WaitOp(6, 0));
  EXPECT_EQ(m_glue->CountOp(6, 13), 1u);
}

// Two switches start two timers; the first completion takes the older one, and only the other expires.
// The timers run on the manual clock, which stands still until the first refusal is in and the device has
// the second switch, and is then moved past the time-out; the device holds the second refusal back until
// the time-out has been reported.
TEST_F(RemoteFixture, TwoSwitchesTheFirstCompletionCancelsTheOlderTimer) {
  SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = ConnectAndRemote();
  ASSERT_TRUE(remote);
  SE_OSAL::SE_ManualClock clock;
  // The first switch is refused after a moment; the second only after its timer has expired.
  Control("sim", SE_Test::SimScript("channel-137-refused-soon"));
  Control("sim", SE_Test::SimScript("channel-137-refused-late"));
  ASSERT_EQ(remote->ChangeChannel(SE_RCIL::RCIL_CHANNEL_UP, 1), SE::SE_PLAYER_OK);
  ASSERT_EQ(remote->ChangeChannel(SE_RCIL::RCIL_CHANNEL_DOWN, 1), SE::SE_PLAYER_OK);
  EXPECT_EQ(Impl()->RemotePart().ChannelTimerCount(), 2u);
  ASSERT_TRUE(m_glue->WaitOp(6, 1));
  EXPECT_EQ(Impl()->RemotePart().ChannelTimerCount(), 1u);
  EXPECT_EQ(m_glue->CountOp(6, 13), 0u);
  WaitHeldReply(137);
  clock.Advance(std::chrono::milliseconds(10000));
  ASSERT_TRUE(m_glue->WaitOp(6, 13));
  EXPECT_EQ(Impl()->RemotePart().ChannelTimerCount(), 0u);
  EXPECT_EQ(m_glue->CountOp(6, 13), 1u);
  // The late refusal finds no timer left.
  ReleaseHeldReply(137);
  ASSERT_TRUE(m_glue->WaitOp(6, 1, 2));
  EXPECT_EQ(m_glue->CountOp(6, 13), 1u);
  const std::string in = SimLog(m_sim, R"({"what":"message","dir":"in","type":137})");
  EXPECT_EQ(Count(in, R"("op":0)"), 1u) << in;
  EXPECT_EQ(Count(in, R"("op":1)"), 1u) << in;
}

// Private messages reach the device and come back with its answer; a refusal reports the sent message
// alone with a failure.
TEST_F(RemoteFixture, PrivateMessagesAndTheirRefusal) {
  ASSERT_TRUE(ConnectAndRemote());
  EXPECT_EQ(m_player->SE_CreatePvtMsgReq(nullptr), SE::SE_PLAYER_FAIL);
  auto make = [&](uint32_t a) {
    ISE_SMPropSet* raw = nullptr;
    EXPECT_EQ(m_player->SE_CreatePvtMsgReq(&raw), SE::SE_PLAYER_OK);
    SE_Ref<ISE_SMPropSet> set = SE_Ref<ISE_SMPropSet>::Adopt(raw);
    if (!set) return set;
    set->SE_SetProperty(1, CSE_SMValue(a));
    set->SE_SetProperty(2, CSE_SMValue(static_cast<uint32_t>(9)));
    ISE_SMData* bytes = nullptr;
    ISE_SMData::SE_SMNewData(&bytes);
    SE_Ref<ISE_SMData> data = SE_Ref<ISE_SMData>::Adopt(bytes);
    const uint8_t text[] = {'a', 'b', 'c'};
    data->SE_SetData(text, sizeof text);
    set->SE_SetProperty(3, CSE_SMValue(data.Get()));
    return set;
  };
  struct Row {
    const char* name;
    const char* script;  // the device's answer to this message (tests/data/sim), or null for its own
    uint32_t a;
    bool reply;
    int32_t result;
  };
  const Row rows[] = {
      {"answered", nullptr, 7, true, SE::SE_PLAYER_OK},
      {"refused", "private-1002-refused", 8, false, SE::SE_PLAYER_FAIL},
  };
  size_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.script) Control("sim", SE_Test::SimScript(row.script));
    SE_Ref<ISE_SMPropSet> set = make(row.a);
    ASSERT_TRUE(set);
    ASSERT_EQ(m_player->SE_SendPvtMsgReq(set.Get()), SE::SE_PLAYER_OK);
    ++n;
    ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.pvts.size() >= n; }));
    const GlueRecorder::Pvt p = m_glue->With([&](GlueRecorder& r) { return r.pvts[n - 1]; });
    EXPECT_EQ(p.sentA, row.a);
    EXPECT_EQ(p.reply, row.reply);
    if (row.reply) { EXPECT_EQ(p.replyA, row.a); }
    EXPECT_EQ(p.result, row.result);
  }
  const std::string in = SimLog(m_sim, R"({"what":"message","dir":"in","type":1002})");
  EXPECT_NE(in.find(R"("a":7)"), std::string::npos) << in;
  EXPECT_NE(in.find(R"("data":"616263)"), std::string::npos) << in;

  // The copy-to/play-to client is handed out as it is.
  EXPECT_EQ(m_player->SE_GetC2P2Client(nullptr), SE::SE_PLAYER_FAIL);
  SE_C2P2::ISE_C2P2Client* client = nullptr;
  ASSERT_EQ(m_player->SE_GetC2P2Client(&client), SE::SE_PLAYER_OK);
  ASSERT_NE(client, nullptr);
  client->ReleaseRef();
}

// A request the caller's thread starts can complete before the player has kept it (the engine thread may
// deliver the device's answer in between): the answer is still reported, once.
TEST_F(RemoteFixture, APrivateMessageAnsweredBeforeItIsKeptIsReportedOnce) {
  ASSERT_TRUE(ConnectAndRemote());
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
  SE_Ref<SE::ISE_MailBox> mailBox = Impl()->SE_RequestListener();
  ASSERT_TRUE(device && mailBox);
  CSE_SMPropSet* set = CSE_SMPropSet::SE_CreateInstance();
  ASSERT_NE(set, nullptr);
  SE_Ref<ISE_SMPropSet> message = SE_Ref<ISE_SMPropSet>::Adopt(set);
  message->SE_SetProperty(1, CSE_SMValue(static_cast<uint32_t>(5)));
  message->SE_SetProperty(2, CSE_SMValue(static_cast<uint32_t>(9)));
  // What the player's send does, with the answer let in between the send and the keeping.
  ISE_SMRequest* raw = nullptr;
  device->SE_SendPvtMessage(message.Get(), mailBox.Get(), &raw);
  SE_Ref<ISE_SMRequest> request = SE_Ref<ISE_SMRequest>::Adopt(raw);
  ASSERT_TRUE(request);
  ASSERT_TRUE(Poll([&] { return request->SE_IsCompleted() != 0; }));
  // The completion notice queued with no reader is gone once the mailbox is empty.
  ASSERT_TRUE(Poll([&] { return static_cast<SE::CMailBox*>(mailBox.Get())->SE_QueuedCount() == 0; }));
  ASSERT_EQ(Impl()->SE_KeepArrayRequest(2, request.Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return !r.pvts.empty(); }));
  const GlueRecorder::Pvt p = m_glue->With([&](GlueRecorder& r) { return r.pvts[0]; });
  EXPECT_EQ(p.sentA, 5u);
  EXPECT_TRUE(p.reply);
  EXPECT_EQ(p.replyA, 5u);
  EXPECT_EQ(p.result, SE::SE_PLAYER_OK);
  // A second private message is reported too, and the first is not reported again.
  ASSERT_EQ(m_player->SE_SendPvtMsgReq(message.Get()), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.pvts.size() >= 2; }));
  EXPECT_EQ(m_glue->With([&](GlueRecorder& r) { return r.pvts.size(); }), 2u);
}

// The remote control is given the key-map record of the input in use once its configuration has loaded;
// an input that is neither a tuner nor has IR key data leaves it without one.
TEST_F(RemoteFixture, RemoteRecordFollowsTheInputInUse) {
  struct Row {
    const char* name;
    uint32_t input;
    bool record;
    uint8_t tuner;
    const char* deviceType;
    const char* manufacturer;
  };
  const Row rows[] = {
      {"the analog tuner", 0, true, 1, "ANTENNA", "Tuner"},
      {"the cable box", 1, true, 0, "CABLEBOX", "Acme"},
      {"HDMI with nothing attached", 2, false, 0, "", ""},
  };
  auto text = [](const CSE_UAL_Desc8& t) { return std::string(t.Data() ? t.Data() : ""); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!m_sim.Running()) StartSim();
    Control("sim", R"({"cmd":"config","set":{"current_input":)" + std::to_string(row.input) + "}}");
    SE_Ref<SE_RCIL::ISE_TB_RemoteControl> remote = ConnectAndRemote(row.input == 0);
    auto* ex = dynamic_cast<SE_RCIL::ISE_TB_RemoteControlEx*>(remote.Get());
    ASSERT_NE(ex, nullptr);
    SE_RCIL::_REMOTE_REQUEST_PARAMS_X p;
    if (row.record) {
      EXPECT_TRUE(SE_Test::WaitUntil(
          [&] {
            ex->GetRemoteRequestParams(p);
            return text(p.m_deviceType) == row.deviceType;
          },
          30s))
          << text(p.m_deviceType);
      EXPECT_EQ(text(p.m_manufacturer), row.manufacturer);
      EXPECT_NE(text(p.m_setupCode), "");
      EXPECT_EQ(p.m_isTuner, row.tuner);
    } else {
      ex->GetRemoteRequestParams(p);
      EXPECT_EQ(text(p.m_deviceType), "");
      EXPECT_EQ(text(p.m_setupCode), "");
    }
    remote.Reset();
    m_box.Reset();
    StopAndWaitClosed();
    m_connected = false;
    m_player.Reset();
    SE::SE_Engine::SE_Uninitialize();
    m_engine = false;
    WaitConfigReleased();
  }
}

}  // namespace
}  // namespace SE_PlayerTest
