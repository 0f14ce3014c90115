// Player tests: a fixture that starts the engine on a per-test data directory with the configuration
// server pointed at the HTTP fake, makes a player through SE_CreatePlayer, registers a recording event
// sink and waits for the engine to be ready (operation 18); the device simulator for connects; and a
// stream stand-in for the stream session, which the engine does not have yet.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Config/ConfigService.h"
#include "Engine/Engine.h"
#include "Engine/Events.h"
#include "MediaEngine/Stream/TBStream.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "SM/BoxProps.h"
#include "SM/PlayerResults.h"
#include "SM/Request.h"
#include "SM/SMResults.h"
#include "TBIL/TBILLibrary.h"
#include "UAL/Settings.h"
#include "fakes/PeerProcess.h"
#include "support/TempDir.h"

namespace SE_PlayerTest {

using namespace std::chrono_literals;

// Records what the player reports and lets a test wait for it.
class EventRecorder final : public SE::ISE_Events {
 public:
  struct Op {
    int32_t op;
    int32_t result;
  };

  SE::SE_Result OnStatusChange(int32_t status) override {
    Add([&] { statuses.push_back(status); });
    return 0;
  }
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t) override { return 0; }
  void OnOperationComplete(int32_t op, int32_t result) override { Add([&] { ops.push_back({op, result}); }); }
  void OnError(int32_t e) override { Add([&] { errors.push_back(e); }); }
  void OnAsyncEvent(int32_t e) override { Add([&] { asyncEvents.push_back(e); }); }
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) override {}
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) override {}
  void OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus status, uint8_t changed,
                         void*) override {
    Add([&] { refreshes.push_back({static_cast<int32_t>(type), static_cast<int32_t>(status) * 10 + changed}); });
  }
  void OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet*, int32_t) override {}
  void OnAsyncInfo(int32_t, ISE_SMPropSet*) override {}
  void OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) override {}

  // Waits (bounded) until operation op has been reported count times; its last result, or -1000.
  int32_t WaitOp(int32_t op, size_t count = 1, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    int32_t last = -1000;
    m_cv.wait_for(g, bound, [&] {
      size_t n = 0;
      for (const Op& o : ops)
        if (o.op == op) {
          ++n;
          last = o.result;
        }
      return n >= count;
    });
    return last;
  }
  bool WaitStatus(int32_t status, std::chrono::milliseconds bound = 30s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] {
      for (int32_t s : statuses)
        if (s == status) return true;
      return false;
    });
  }
  size_t CountOp(int32_t op) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (const Op& o : ops) n += o.op == op;
    return n;
  }
  std::vector<Op> Ops() {
    std::lock_guard<std::mutex> g(m_lock);
    return ops;
  }

  std::vector<int32_t> statuses;
  std::vector<Op> ops;
  std::vector<Op> refreshes;
  std::vector<int32_t> errors;
  std::vector<int32_t> asyncEvents;

 private:
  template <class F>
  void Add(F f) {
    std::lock_guard<std::mutex> g(m_lock);
    f();
    m_cv.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_cv;
};

// A request of the stream stand-in: completes on the device library's context with the error it was given.
class StandInRequest final : public CSE_SMRequest {
 public:
  StandInRequest(ISE_SMExecContext* context, ISE_SMNotify* listener, SE::SE_Result code)
      : CSE_SMRequest(context, listener), m_code(code) {}

 protected:
  void OnStart() override {
    if (m_code == SE::SE_SM_OK) {
      SE_Complete(nullptr);
      return;
    }
    SE_Ref<CSE_SMError> error = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(3, m_code));
    SE_Complete(error.Get());
  }

 private:
  SE::SE_Result m_code;
};

// Stands in for the stream session: starts and stops complete with the codes a test queues (success when
// none is queued); its state (2100) is 2 after a successful start until a stop.
class StreamStandIn final : public ISE_TBStream {
 public:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  // The codes of the next starts, in order (shared by every stand-in of the process).
  static std::vector<SE::SE_Result>& StartCodes() {
    static std::vector<SE::SE_Result> v;
    return v;
  }
  static std::atomic<int>& Starts() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<int>& Stops() {
    static std::atomic<int> n{0};
    return n;
  }
  static SE::SE_Result Make(ISE_TBIL*, ISE_TBStream** out) {
    auto* s = new StreamStandIn();
    s->AddRef();
    *out = s;
    return SE::SE_SM_OK;
  }

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (!out || id > 1) return SE::SE_SM_FAIL;
    AddRef();
    *out = static_cast<ISE_SMPropSet*>(this);
    return SE::SE_SM_OK;
  }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_SM_OK; }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& v) override {
    if (id != 2100) return SE::SE_SM_FAIL;
    v = static_cast<uint32_t>(m_streaming.load() ? 2 : 0);
    return SE::SE_SM_OK;
  }
  void SE_Start(uint32_t, ISE_TBDevice*, ISE_SMNotify* notify, ISE_SMRequest** out, ISE_TBStreamNotify*) override {
    SE::SE_Result code = SE::SE_SM_OK;
    {
      std::lock_guard<std::mutex> g(Lock());
      if (!StartCodes().empty()) {
        code = StartCodes().front();
        StartCodes().erase(StartCodes().begin());
      }
    }
    ++Starts();
    m_streaming = code == SE::SE_SM_OK;
    Run(notify, out, code);
  }
  void SE_Stop(ISE_SMNotify* notify, ISE_SMRequest** out) override {
    ++Stops();
    m_streaming = false;
    Run(notify, out, SE::SE_SM_OK);
  }
  void SE_Restart(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override {}
  void SE_UpdateEncodeParams(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override {}
  SE::SE_Result SE_GetEncodeParams(ISE_SMPropSet** out) override {
    *out = CSE_SMPropSet::SE_CreateInstance();
    return *out ? SE::SE_SM_OK : SE::SE_SM_FAIL;
  }
  uint8_t SE_IsErrorHandlingRequired() override { return 0; }

 private:
  void Run(ISE_SMNotify* notify, ISE_SMRequest** out, SE::SE_Result code) {
    SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
    SE_Ref<StandInRequest> request(new StandInRequest(context.Get(), notify, code));
    if (out) {
      request->AddRef();
      *out = request.Get();
    }
    request->SE_Run();
  }
  std::atomic<bool> m_streaming{false};
};

class PlayerFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "tavra-test";

  void SetUp() override {
    {
      std::lock_guard<std::mutex> g(StreamStandIn::Lock());
      StreamStandIn::StartCodes().clear();
    }
    StreamStandIn::Starts() = 0;
    StreamStandIn::Stops() = 0;
    CRuvuvIvizudImpl::SE_SetStreamFactory(&StreamStandIn::Make);
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
  }

  void TearDown() override {
    if (m_player) {
      m_player->Stop(0);
      m_player.Reset();
    }
    if (m_engine) SE::SE_Engine::SE_Uninitialize();
    WaitConfigReleased();
    CRuvuvIvizudImpl::SE_SetStreamFactory(nullptr);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::ConfigServer);
    m_sim.Stop();
    m_fake.Stop();
  }

  // The engine, the player and the sink; when wait, the engine's readiness (operation 18) is awaited and
  // its result returned (-1000 when it did not come).
  int32_t StartEngine() {
    _tsConfigData record;
    record.m_httpData.m_dataDirectory = m_dir.Path().c_str();
    record.m_httpData.m_size = 10240;
    record.m_configServiceData.m_clientId = "tpm-iphone";
    record.m_configServiceData.m_appVersion = "1.0";
    record.m_configServiceData.m_deviceId = "dev1";
    SE::SE_Engine::SE_Initialize(record);
    m_engine = true;
    SE::ISE_RuvuvIvizud* player = nullptr;
    if (SE::SE_Engine::SE_CreatePlayer(&player) != SE::SE_PLAYER_OK || !player) return -1001;
    m_player.Attach(player);
    m_events = SE_Ref<EventRecorder>(new EventRecorder());
    if (m_player->SetCallback(m_events.Get()) != SE::SE_PLAYER_OK) return -1002;
    m_player->InitializePlayer();
    return m_events->WaitOp(18);
  }

  void StartSim(std::vector<std::string> extra = {}) {
    CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
    CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
    std::vector<std::string> args = {"--quiet", "--rotation", rotation.Data(), "--client-key", key.Data(),
                                     "--password", kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(m_sim.Start("devsim.py", args)) << m_sim.Error();
  }

  // A device record for the simulator's address and port.
  SE_Ref<SE::ISE_TB_BoxProps> Record(const char* address = "127.0.0.1", const char* user = "admin",
                                     const char* password = kPassword) {
    SE_Ref<SE::ISE_TB_BoxProps> r = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    ISE_SMData* raw = nullptr;
    ISE_SMData::SE_SMNewData(&raw);
    SE_Ref<ISE_SMData> id = SE_Ref<ISE_SMData>::Adopt(raw);
    const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    id->SE_SetData(bytes, sizeof bytes);
    r->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(id.Get()));
    r->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16(address)));
    r->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(m_sim.Port())));
    r->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
    if (user) r->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16(user)));
    if (password) r->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(password)));
    return r;
  }

  SE::SE_Result Start(SE::ISE_TB_BoxProps* record, uint32_t flags) {
    SE::_SStartParams params;
    params.m_boxProps = record;
    params.m_flags = flags;
    SE::ISE_Tavrabox* box = nullptr;
    const SE::SE_Result r = m_player->Start(params, &box);
    if (box) box->ReleaseRef();
    return r;
  }

  uint32_t Property(int32_t id) {
    CSE_SMValue v;
    m_player->SE_GetProperty(id, v);
    return static_cast<uint32_t>(v);
  }

  void Control(const std::string& peer, const std::string& cmd) {
    SE_Test::PeerProcess& p = peer == "sim" ? m_sim : m_fake;
    const std::string reply = p.Control(cmd);
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << cmd << " -> " << reply;
  }

  // The configuration service is one per process: wait until the next look-up makes a fresh one.
  static void WaitConfigReleased() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      ISE_ConfigServiceEx* s = nullptr;
      if (ISE_ConfigServiceEx::SE_GetConfigInstance(&s) != static_cast<SE::SE_Result>(0xf0000) || !s) return;
      const bool fresh = s->SE_GetConfigSetCount() == 0;
      s->ReleaseRef();
      if (fresh) return;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the configuration service was not released";
  }

  SE_Test::TempDir m_dir;
  SE_Test::PeerProcess m_fake;
  SE_Test::PeerProcess m_sim;
  bool m_engine = false;
  SE_Ref<SE::ISE_RuvuvIvizud> m_player;
  SE_Ref<EventRecorder> m_events;
};

}  // namespace SE_PlayerTest
