// The connected device as the user interface sees it, against the device simulator's four inputs (0 an
// antenna tuner, 1 an infrared cable box, 2 HDMI, 3 a digital tuner): the input list, input changes, the
// HDMI settings, the favourites property of an input, and the encode-parameter control's client
// capabilities while a stream runs.
#include <atomic>
#include <thread>

#include "Player/EncodeParamsCtrl.h"
#include "Player/PlayerSupport.h"
#include "Player/VideoInput.h"

namespace SE_PlayerTest {
namespace {

constexpr uint32_t kConnectOnly = SE::_SStartParams::kConnectOnly;
const char* const kSetInput = R"({"what":"message","dir":"in","type":133})";

class PlayerFacade : public PlayerFixture {
 protected:
  // The facade holds the device session: let it go before the engine is taken down.
  void TearDown() override {
    m_box.Reset();
    PlayerFixture::TearDown();
  }

  // A connect-only session; the facade the start handed out. On the simulator's tuner (its first input)
  // the tuner's pause passes on a manual clock.
  void Connect(bool tuner = true) {
    SE::_SStartParams params;
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    params.m_boxProps = record.Get();
    params.m_flags = kConnectOnly;
    SE::ISE_Tavrabox* box = nullptr;
    const auto start = [&] { return m_player->Start(params, &box); };
    ASSERT_EQ(tuner ? PastTunerPause(start) : start(), SE::SE_PLAYER_OK);
    ASSERT_NE(box, nullptr);
    m_box = SE_Ref<SE::ISE_Tavrabox>::Adopt(box);
    ASSERT_EQ(m_events->WaitOp(1), 0);
    ASSERT_TRUE(m_events->WaitStatus(3));
  }
  SE_Ref<SE::ISE_TB_VideoInput> Input(uint32_t index) {
    SE::ISE_TB_VideoInputEnum* rawList = nullptr;
    EXPECT_EQ(m_box->GetVideoInputEnum(&rawList), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_VideoInputEnum> list = SE_Ref<SE::ISE_TB_VideoInputEnum>::Adopt(rawList);
    SE::ISE_TB_VideoInput* raw = nullptr;
    if (list) list->GetAt(index, &raw);
    return SE_Ref<SE::ISE_TB_VideoInput>::Adopt(raw);
  }
  uint32_t InputProperty(uint32_t index, int32_t id) {
    SE_Ref<SE::ISE_TB_VideoInput> input = Input(index);
    CSE_SMValue v;
    EXPECT_TRUE(input);
    if (input) { EXPECT_EQ(input->SE_GetProperty(id, v), SE::SE_PLAYER_OK); }
    return static_cast<uint32_t>(v);
  }

  SE_Ref<SE::ISE_Tavrabox> m_box;
};

TEST_F(PlayerFacade, InputsAndInputChanges) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  Connect();
  if (HasFatalFailure()) return;

  SE::ISE_TB_VideoInputEnum* rawList = nullptr;
  ASSERT_EQ(m_box->GetVideoInputEnum(&rawList), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_VideoInputEnum> list = SE_Ref<SE::ISE_TB_VideoInputEnum>::Adopt(rawList);
  int32_t count = 0;
  ASSERT_EQ(list->GetCount(count), SE::SE_PLAYER_OK);
  EXPECT_EQ(count, 4);
  SE::ISE_TB_VideoInput* none = nullptr;
  EXPECT_EQ(list->GetAt(4, &none), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(none, nullptr);
  struct Row {
    uint32_t index;
    uint32_t kind;  // property 4002
    uint8_t tuner;
  };
  for (const Row& row : {Row{0, 1, 1}, Row{1, 4, 0}, Row{2, 8, 0}, Row{3, 1, 1}}) {
    SCOPED_TRACE(row.index);
    SE_Ref<SE::ISE_TB_VideoInput> input = Input(row.index);
    ASSERT_TRUE(input);
    EXPECT_EQ(InputProperty(row.index, 4002), row.kind);
    EXPECT_EQ(input->SE_IsTuner(), row.tuner);
  }
  uint32_t current = 99;
  EXPECT_EQ(m_box->GetCurrentVideoInputIndex(current), SE::SE_PLAYER_OK);
  EXPECT_EQ(current, 0u);
  SE::ISE_TB_VideoInput* rawCurrent = nullptr;
  ASSERT_EQ(m_box->GetCurrentVideoInput(&rawCurrent), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_VideoInput> currentInput = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(rawCurrent);
  EXPECT_EQ(currentInput.Get(), Input(0).Get());

  // Interfaces handed out: the facade and an input by ids 0 and 1 only.
  void* out = nullptr;
  EXPECT_EQ(m_box->SE_GetOtherInterface(1, &out), SE::SE_PLAYER_OK);
  EXPECT_EQ(out, static_cast<ISE_SMPropSet*>(m_box.Get()));
  m_box->ReleaseRef();
  out = nullptr;
  EXPECT_EQ(currentInput->SE_GetOtherInterface(5, &out), SE::SE_SM_FAIL);
  EXPECT_EQ(out, nullptr);

  // The current input again: nothing is sent. Beyond the list: refused.
  const int before = SimCount(kSetInput);
  EXPECT_EQ(m_box->ChangeVideoInput(0), SE::SE_PLAYER_ALREADY_CURRENT);
  EXPECT_EQ(m_box->ChangeVideoInput(4), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(SimCount(kSetInput), before);
  // Another input: the device is asked, and its change reaches the facade.
  EXPECT_EQ(m_box->ChangeVideoInput(2), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(kSetInput, before + 1));
  EXPECT_TRUE(Poll([&] { return m_box->GetCurrentVideoInputIndex(current) == SE::SE_PLAYER_OK && current == 2; }, 30s));
}

// The interface asks for the current input while the engine thread makes and fills the input list on the
// device's first reports (a data race under ThreadSanitizer before the list was guarded).
TEST_F(PlayerFacade, CurrentInputAskedWhileTheListIsMade) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  SE::_SStartParams params;
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  params.m_boxProps = record.Get();
  params.m_flags = kConnectOnly;
  SE::ISE_Tavrabox* box = nullptr;
  ASSERT_EQ(m_player->Start(params, &box), SE::SE_PLAYER_OK);
  ASSERT_NE(box, nullptr);
  m_box = SE_Ref<SE::ISE_Tavrabox>::Adopt(box);
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::thread reader([&] {
    for (int i = 0; i < 2'000'000 && !stop.load(); ++i) {
      SE::ISE_TB_VideoInput* raw = nullptr;
      if (m_box->GetCurrentVideoInput(&raw) == SE::SE_PLAYER_OK) {
        SE_Ref<SE::ISE_TB_VideoInput>::Adopt(raw);
        found.fetch_add(1);
      }
      uint32_t index = 0;
      m_box->GetCurrentVideoInputIndex(index);
    }
  });
  const int op = m_events->WaitOp(1);
  const bool connected = m_events->WaitStatus(3);
  stop = true;
  reader.join();
  ASSERT_EQ(op, 0);
  ASSERT_TRUE(connected);
  SE::ISE_TB_VideoInput* raw = nullptr;
  ASSERT_EQ(m_box->GetCurrentVideoInput(&raw), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_VideoInput> current = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(raw);
  EXPECT_EQ(current.Get(), Input(0).Get());
}

TEST_F(PlayerFacade, HdmiSettingsOnlyWithAnHdmiInput) {
  StartSim();
  ASSERT_EQ(StartEngine(), 0);
  Connect();
  if (HasFatalFailure()) return;
  SE::ISE_HDMI* raw = nullptr;
  ASSERT_EQ(m_box->GetHDMIInterface(&raw), SE::SE_PLAYER_OK);
  ASSERT_NE(raw, nullptr);
  SE_Ref<SE::ISE_HDMI> hdmi = SE_Ref<SE::ISE_HDMI>::Adopt(raw);
  void* out = nullptr;
  EXPECT_EQ(hdmi->SE_GetOtherInterface(0, &out), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(hdmi->SE_GetOtherInterface(1, &out), SE::SE_PLAYER_OK);
  EXPECT_EQ(out, static_cast<ISE_SMPropSet*>(hdmi.Get()));
  hdmi->ReleaseRef();
  int32_t id = 0;
  EXPECT_EQ(hdmi->SE_EnumProperties(0, id), SE::SE_PLAYER_FAIL);
  // Each call makes a new object.
  SE::ISE_HDMI* second = nullptr;
  ASSERT_EQ(m_box->GetHDMIInterface(&second), SE::SE_PLAYER_OK);
  EXPECT_NE(second, hdmi.Get());
  second->ReleaseRef();
  EXPECT_EQ(m_box->GetHDMIInterface(nullptr), SE::SE_PLAYER_FAIL);

  // A device without an HDMI input: refused, nothing made.
  m_box.Reset();
  ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(2), 0);
  Control("sim", R"({"cmd":"config","set":{"inputs":[{"type":4,"ir_code_type":1,"ir_code_number":42,"manufacturer":"Acme","digits":3,"enter":0,"key_delay":250,"type_name":"CABLEBOX","country":1,"lineup":"","model":"CB-9","postal":"","keymap":[10,11,12],"video_settings":0,"audio_settings":0,"channels":[]}]}})");
  m_events->Clear();
  Connect(false);
  if (HasFatalFailure()) return;
  raw = nullptr;
  EXPECT_EQ(m_box->GetHDMIInterface(&raw), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(raw, nullptr);
}

TEST_F(PlayerFacade, FavouritesFollowTheCountryList) {
  StartSim();
  // Input 0 is a tuner (it offers favourites), input 2 HDMI (it does not, and no remote control adds
  // a channel-up key); every input's country is 1.
  struct Row {
    const char* name;
    const char* list;  // null: no list configured
    uint32_t tuner;
    uint32_t hdmi;
  };
  const Row rows[] = {
      {"no list", nullptr, 1, 0},
      {"another country", "Canada,Mexico", 1, 0},
      {"the device's country, any case", "Canada,usa", 0, 0},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.list)
      Control("fake", std::string(R"({"cmd":"config_resource","set":"channel","name":"favorite-disabled-country-list","content":")") +
                          row.list + "\"}");
    // A data directory of its own, so the configuration is the one just served, not a kept copy.
    ASSERT_EQ(StartEngine("row" + std::to_string(n++)), 0);
    Connect();
    if (HasFatalFailure()) return;
    EXPECT_EQ(InputProperty(0, 4020), row.tuner);
    EXPECT_EQ(InputProperty(2, 4020), row.hdmi);
    m_box.Reset();
    m_player->Stop(0);
    m_events->WaitOp(2);
    m_player.Reset();
    SE::SE_Engine::SE_Uninitialize();
    m_engine = false;
    WaitConfigReleased();
  }
}

TEST_F(PlayerFacade, ClientCapabilitiesWhileStreaming) {
  StartSim();
  SetStreamScript("h264_aac", R"(, "pace": "sendtime", "repeat": 100, "at_end": "hold")");
  ASSERT_EQ(StartEngine(), 0);
  SE::ISE_TB_EncodeControl* raw = nullptr;
  ASSERT_EQ(m_player->GetEncodeParamControl(&raw), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_EncodeControl> control = SE_Ref<SE::ISE_TB_EncodeControl>::Adopt(raw);
  // Nothing streams yet: nothing to apply.
  EXPECT_EQ(control->ApplyEncodeParams(0), SE::SE_PLAYER_NOTHING_TO_APPLY);

  ASSERT_EQ(StartPastTunerPause(Record().Get(), 0), SE::SE_PLAYER_OK);
  ASSERT_EQ(m_events->WaitOp(1), 0);
  struct Row {
    const char* name;
    uint32_t args[4];
    uint32_t mask, video, fps, audio;  // what message 166 carries
    CRuvuvIvizudImpl::SClientCaps stored;
  };
  const Row rows[] = {
      {"all zero: only the stored audio bit rate", {0, 0, 0, 0}, 0x4, 0, 0, 64, {20480, 30, 64, 30}},
      {"all given", {1000, 25, 48, 25}, 0x45, 1000, 25, 48, {1000, 25, 48, 25}},
  };
  int sent = SimCount(R"({"what":"message","dir":"in","type":166})");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(control->SetClientCapabilities(row.args[0], row.args[1], row.args[2], row.args[3], 0), SE::SE_PLAYER_OK);
    const std::string match = R"({"what":"message","dir":"in","type":166,"fields":{"mask":)" + std::to_string(row.mask) +
                              R"(,"video_max":)" + std::to_string(row.video) + R"(,"fps":)" + std::to_string(row.fps) +
                              R"(,"audio_max":)" + std::to_string(row.audio) + "}}";
    EXPECT_TRUE(SimSaw(match)) << m_sim.Control(R"({"cmd":"log","match":{"what":"message","dir":"in","type":166}})");
    EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":166})", ++sent));
    const CRuvuvIvizudImpl::SClientCaps caps = Impl()->SE_ClientCaps();
    EXPECT_EQ(caps.videoBitRate, row.stored.videoBitRate);
    EXPECT_EQ(caps.frameRate, row.stored.frameRate);
    EXPECT_EQ(caps.audioBitRate, row.stored.audioBitRate);
    EXPECT_EQ(caps.frameRate2, row.stored.frameRate2);
    // Wait for the completion so that the next row finds the slot free.
    EXPECT_TRUE(Poll([&] { return !Impl()->PendingRequest(SE_PlayerReq::ClientCaps); }, 30s));
  }
  // Applying the encode parameters sends them (message 181) while the stream runs.
  const int encodes = SimCount(R"({"what":"message","dir":"in","type":181})");
  EXPECT_EQ(control->ApplyEncodeParams(0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(SimSaw(R"({"what":"message","dir":"in","type":181})", encodes + 1));
}

}  // namespace
}  // namespace SE_PlayerTest
