// Player tests: a fixture that starts the engine on a per-test data directory with the configuration
// server pointed at the HTTP fake, makes a player through SE_CreatePlayer, registers a recording event
// sink and waits for the engine to be ready (operation 18); the device simulator for connects and
// streams (the ASF fixtures made by the ffmpeg program).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/PlayerResults.h"
#include "Base/SMResults.h"
#include "Config/ConfigService.h"
#include "Engine/Engine.h"
#include "Engine/Events.h"
#include "OSAL/Clock.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "SM/BoxProps.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILLibrary.h"
#include "UAL/Settings.h"
#include "fakes/PeerProcess.h"
#include "support/ArmedTimer.h"
#include "support/EngineRecord.h"
#include "support/ConfigRelease.h"
#include "support/RecordLock.h"
#include "support/TunerPause.h"
#include "support/Wait.h"
#include "support/SimScripts.h"
#include "support/MadeOnce.h"
#include "support/TempDir.h"

namespace SE_PlayerTest {

using namespace std::chrono_literals;

// Records what the player reports and lets a test wait for it.
class EventRecorder final : public SE::ISE_Events, private SE_Test::RecordLock {
 public:
  struct Op {
    int32_t op;
    int32_t result;
  };

  SE::SE_Result OnStatusChange(int32_t status) override {
    if (onStatus) onStatus(status);
    Add([&] { statuses.push_back(status); });
    return 0;
  }
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t length) override {
    Add([&] { rawBytes += length; });
    return 0;
  }
  void OnOperationComplete(int32_t op, int32_t result) override {
    if (onOperation) onOperation(op, result);
    Add([&] { ops.push_back({op, result}); });
  }
  void OnError(int32_t e) override { Add([&] { errors.push_back(e); }); }
  void OnAsyncEvent(int32_t e) override {
    if (onAsync) onAsync(e);
    Add([&] { asyncEvents.push_back(e); });
  }
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum*) override { return 0; }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType, int32_t) override {}
  void OnGetChannelsComplete(SE::ISE_TACChannelList*, ETACChannelListType, int32_t) override {}
  void OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus status, uint8_t changed,
                         void*) override {
    Add([&] { refreshes.push_back({static_cast<int32_t>(type), static_cast<int32_t>(status) * 10 + changed}); });
  }
  void OnPvtMsgStatus(ISE_SMPropSet*, ISE_SMPropSet* reply, int32_t result) override {
    Add([&] { privateReplies.push_back({reply ? 1 : 0, result}); });
  }
  // Keeps the id and, for the resolution report, properties 6001-6003.
  void OnAsyncInfo(int32_t id, ISE_SMPropSet* set) override {
    Info info{id, 0, 0, 0};
    CSE_SMValue v;
    if (set && SE::SE_Succeeded(set->SE_GetProperty(6001, v))) info.width = static_cast<uint32_t>(v);
    if (set && SE::SE_Succeeded(set->SE_GetProperty(6002, v))) info.height = static_cast<uint32_t>(v);
    if (set && SE::SE_Succeeded(set->SE_GetProperty(6003, v))) info.resolution = static_cast<uint32_t>(v);
    Add([&] { infos.push_back(info); });
  }
  void OnVornexDiscoveryComplete(const int32_t&, SE::ISE_TB_BoxListEnum*) override {}

  // Waits (bounded) until operation op has been reported count times; its last result, or -1000.
  int32_t WaitOp(int32_t op, size_t count = 1, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    int32_t last = -1000;
    const bool reached = m_cv.wait_for(g, bound, [&] {
      size_t n = 0;
      for (const Op& o : ops)
        if (o.op == op) {
          ++n;
          last = o.result;
        }
      return n >= count;
    });
    return reached ? last : -1000;  // an earlier report of op never stands in for the one awaited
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

  struct Info {
    int32_t id;
    uint32_t width, height, resolution;
  };

  // Waits (bounded) until pred, called under the recorder's lock, holds.
  template <class P>
  bool Wait(P pred, std::chrono::milliseconds bound = 60s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, pred);
  }
  bool WaitAsync(int32_t e, std::chrono::milliseconds bound = 60s) {
    return Wait([&] { return std::find(asyncEvents.begin(), asyncEvents.end(), e) != asyncEvents.end(); }, bound);
  }
  bool WaitError(int32_t e, std::chrono::milliseconds bound = 60s) {
    return Wait([&] { return std::find(errors.begin(), errors.end(), e) != errors.end(); }, bound);
  }
  bool WaitInfo(int32_t id, std::chrono::milliseconds bound = 60s) {
    return Wait([&] {
      for (const Info& i : infos)
        if (i.id == id) return true;
      return false;
    }, bound);
  }
  // A copy of a recorded list, taken under the lock.
  template <class T>
  T Copy(const T& list) {
    std::lock_guard<std::mutex> g(m_lock);
    return list;
  }
  // Forgets everything recorded so far.
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    statuses.clear();
    ops.clear();
    errors.clear();
    asyncEvents.clear();
    infos.clear();
    privateReplies.clear();
  }

  // Called (when set) on the reporting thread before an operation is recorded; set it before the
  // operation can be reported.
  std::function<void(int32_t op, int32_t result)> onOperation;
  // Called (when set) on the reporting thread before a status is recorded; set it before the engine starts.
  std::function<void(int32_t status)> onStatus;
  // Called (when set) on the reporting thread before an event is recorded; set it before the engine starts.
  std::function<void(int32_t event)> onAsync;

  std::vector<int32_t> statuses;
  uint64_t rawBytes = 0;  // stream bytes handed over raw
  std::vector<Info> infos;
  std::vector<Op> privateReplies;  // {reply given, result}
  std::vector<Op> ops;
  std::vector<Op> refreshes;
  std::vector<int32_t> errors;
  std::vector<int32_t> asyncEvents;
};

class PlayerFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "tavra-test";
  // The pause a tuner input takes after its configuration load.
  static constexpr std::chrono::milliseconds kTunerPause = SE_Test::kTunerPause;

  void SetUp() override {
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
  }

  void TearDown() override {
    if (m_player) {
      // A session still open is closed before the engine goes (bounded), so the teardown does not race
      // the close.
      const size_t stops = m_events ? m_events->CountOp(2) : 0;
      if (m_player->Stop(0) == SE::SE_PLAYER_OK && m_events) m_events->WaitOp(2, stops + 1, 30s);
      m_player.Reset();
    }
    if (m_engine) SE::SE_Engine::SE_Uninitialize();
    WaitConfigReleased();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::ConfigServer);
    m_sim.Stop();
    m_fake.Stop();
  }

  // The engine, the player and the sink; when wait, the engine's readiness (operation 18) is awaited and
  // its result returned (-1000 when it did not come). The data directory is the test's own, or a folder
  // sub inside it.
  int32_t StartEngine(const std::string& sub = "") {
    const std::string dir = sub.empty() ? m_dir.Path() : m_dir.Path() + "/" + sub;
    if (!sub.empty()) std::filesystem::create_directories(dir);
    m_events = SE_Ref<EventRecorder>(new EventRecorder());
    const int32_t made = StartPlayerWith(dir, m_events.Get());
    return made != 0 ? made : m_events->WaitOp(18);
  }

  // Starts the engine with the data directory dir and makes and initialises the player with callback as
  // its sink (beforeInit runs on the player made but not yet initialised): 0, -1001 when no player was
  // made, -1002 when the sink was refused.
  int32_t StartPlayerWith(const std::string& dir, SE::ISE_Events* callback,
                          const std::function<void()>& beforeInit = nullptr) {
    _tsConfigData record = SE_Test::EngineRecord(dir);
    SE::SE_Engine::SE_Initialize(record);
    m_engine = true;
    SE::ISE_RuvuvIvizud* player = nullptr;
    if (SE::SE_Engine::SE_CreatePlayer(&player) != SE::SE_PLAYER_OK || !player) return -1001;
    m_player.Attach(player);
    if (m_player->SetCallback(callback) != SE::SE_PLAYER_OK) return -1002;
    if (beforeInit) beforeInit();
    m_player->InitializePlayer();
    return 0;
  }

  void StartSim(std::vector<std::string> extra = {}) {
    if (m_simSpawned) {
      m_simSpawned = false;
      ASSERT_TRUE(extra.empty()) << "the simulator was spawned already, without these arguments";
      ASSERT_TRUE(m_sim.WaitReady()) << m_sim.Error();
      return;
    }
    ASSERT_TRUE(m_sim.Start("devsim.py", SimArguments(extra))) << m_sim.Error();
  }
  // Starts the simulator's interpreter and returns at once; the next StartSim (without arguments) waits
  // for it. A fixture whose every test uses the simulator spawns it before SetUp starts the HTTP fake, so
  // that the two interpreters start side by side instead of one after the other.
  void SpawnSim() { m_simSpawned = m_sim.Spawn("devsim.py", SimArguments({})); }

  std::vector<std::string> SimArguments(const std::vector<std::string>& extra) {
    CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
    CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
    std::vector<std::string> args = {"--quiet", "--rotation", rotation.Data(), "--client-key", key.Data(),
                                     "--password", kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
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

  // Runs start (a player start, answering its result) and passes the tuner's pause after the input's
  // configuration load on a manual clock instead of waiting it out (SE_Test::PassArmedTunerPause).
  template <class F>
  SE::SE_Result PastTunerPause(F start) {
    const SE::SE_Result r = start();
    if (r == SE::SE_PLAYER_OK) SE_Test::PassArmedTunerPause(m_player.Get());
    return r;
  }
  // For a test that holds a manual clock through its start: waits until the player has armed the tuner's
  // pause, then moves the clock the pause's length.
  void PassTunerPause(SE_OSAL::SE_ManualClock& clock) { SE_Test::PassTunerPause(m_player.Get(), clock); }
  SE::SE_Result StartPastTunerPause(SE::ISE_TB_BoxProps* record, uint32_t flags) {
    return PastTunerPause([&] { return Start(record, flags); });
  }

  // After the device dropped the control connection: passes the player's device session's delay before it
  // connects again (a second) on a manual clock instead of waiting it out. Engine time stays real until the
  // session has armed the delay's timer; then a manual clock moves the delay's length (SE_Test::PassArmedTimer).
  // A session that settles (settled() holds) without arming it is left alone, as is a delay that a loaded
  // machine let end before it was seen.
  template <class F>
  void PassReconnectDelay(F settled) {
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
    auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
    ASSERT_NE(session, nullptr);
    SE_Test::PassArmedTimer([&] { return session->SE_KeepAlive().ReconnectPending(); }, settled,
                            std::chrono::milliseconds(CSE_TBKeepAlive::kReconnectDelayMs),
                            "the session's reconnect delay");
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

  // Polls pred (a state with no event of its own) every 20 ms until it holds or bound passes.
  template <class P>
  static bool Poll(P pred, std::chrono::milliseconds bound = 30s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The player behind the interface (the tests reach its device session and its chain's events).
  CRuvuvIvizudImpl* Impl() { return static_cast<CRuvuvIvizudImpl*>(m_player.Get()); }

  // Queues the round-trip event (139) on the player's device session and waits until the player has
  // reported it (as event 17) to m_events: whatever the session queued before it has been handled then.
  void RoundTripDeviceEvents() {
    constexpr int32_t kRoundTrip = 17;  // event 139 as the player reports it
    SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(Impl()->SE_GetDeviceSession());
    auto* session = dynamic_cast<CSE_TBDevice*>(device.Get());
    ASSERT_NE(session, nullptr);
    SE_Ref<CSE_SMPropSet> set = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
    ASSERT_TRUE(set);
    const std::vector<int32_t> before = m_events->Copy(m_events->asyncEvents);
    const auto seen = std::count(before.begin(), before.end(), kRoundTrip);
    session->SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::RoundTrip, set.Get());
    ASSERT_TRUE(m_events->Wait([&] {
      return std::count(m_events->asyncEvents.begin(), m_events->asyncEvents.end(), kRoundTrip) > seen;
    })) << "the round trip was not reported";
  }

  // Path of an ASF fixture made by the ffmpeg program (tests/data/make_fixtures.sh), made on first use in
  // the build directory; empty when it could not be made.
  static std::string Fixture(const char* name) {
    std::string dir;
    if (const char* b = std::getenv("SE_BUILD_DIR"); b && *b) {
      dir = std::string(b) + "/asf-fixtures";
    } else {
      std::error_code ec;
      dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path().string() + "/asf-fixtures";
    }
    return SE_Test::MadeAsfFixture(SE_Test::PeerProcess::SourceDir(), dir, name);
  }
  // Gives the simulator a stream script for later stream connections: the fixture of name, more JSON
  // members appended (", \"pace\": ...").
  void SetStreamScript(const char* fixture, const std::string& more = "") {
    const std::string file = Fixture(fixture);
    ASSERT_FALSE(file.empty()) << "fixture " << fixture << " could not be made";
    Control("sim", R"({"cmd":"stream","script":{"file":")" + file + "\"" + more + "}}");
  }
  // Waits (bounded) until the simulator has logged count entries matching match (a JSON object).
  bool SimSaw(const std::string& match, int count = 1, int ms = 30000) {
    const std::string reply = m_sim.Control(R"({"cmd":"wait","match":)" + match + R"(,"count":)" +
                                            std::to_string(count) + R"(,"timeout_ms":)" + std::to_string(ms) + "}",
                                            std::chrono::milliseconds(ms) + 20s);
    return SE_Test::ReplyOk(reply);
  }
  // How many entries matching match the simulator has logged.
  int SimCount(const std::string& match) {
    const std::string reply = m_sim.Control(R"({"cmd":"log","match":)" + match + "}");
    int n = 0;
    for (size_t at = reply.find("\"what\""); at != std::string::npos; at = reply.find("\"what\"", at + 1)) ++n;
    return n;
  }

  static void WaitConfigReleased() { SE_Test::WaitConfigReleased(); }

  SE_Test::TempDir m_dir;
  SE_Test::PeerProcess m_fake;
  SE_Test::PeerProcess m_sim;
  bool m_simSpawned = false;  // SpawnSim ran and no StartSim has waited for it yet
  bool m_engine = false;
  SE_Ref<SE::ISE_RuvuvIvizud> m_player;
  SE_Ref<EventRecorder> m_events;
};

}  // namespace SE_PlayerTest
