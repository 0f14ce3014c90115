// Player tests of the device lists, properties, remote control, private messages and account glue: a
// sink that records every report these make (and gives back the references the player hands it), a
// fixture that starts the engine with that sink, and a loopback network for local discoveries.
#pragma once

#include <unistd.h>

#include <functional>
#include <random>
#include <set>

#include "NAL/IpHelper.h"
#include "Player/PlayerSupport.h"
#include "RCIL/RemoteControl.h"
#include "TAC/TACChannelList.h"
#include "TBIL/Discovery/Discovery.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "UAL/Utils.h"
#include "support/LoopbackNetwork.h"
#include "support/RecordLock.h"
#include "support/Wait.h"

namespace SE_PlayerTest {

// The finder ids of a list, as lower-case hexadecimal text, in order.
inline std::vector<std::string> FinderIds(SE::ISE_TB_BoxListEnum* list) {
  std::vector<std::string> out;
  uint32_t n = 0;
  if (!list || SE::SE_Failed(list->GetCount(n))) return out;
  for (uint32_t i = 0; i < n; ++i) {
    SE::ISE_TB_BoxProps* raw = nullptr;
    if (SE::SE_Failed(list->GetAt(i, &raw)) || !raw) break;
    SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
    CSE_SMValue id;
    CSE_UAL_Desc8 hex;
    if (SE::SE_Succeeded(record->SE_GetProperty(201, id)))
      SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(id.GetData(), hex, 0);
    out.push_back(hex.Data() ? hex.Data() : "");
  }
  return out;
}

// Records every report of the player. Lists handed over with a reference for the callee are kept (one
// reference each) so that tests can read them after the call.
class GlueRecorder final : public SE::ISE_Events, private SE_Test::RecordLock {
 public:
  struct Op {
    int32_t op;
    int32_t result;
  };
  struct Refresh {
    int32_t type;
    int32_t status;
    int32_t changed;
    void* data;
  };
  struct Channels {
    bool list;
    int32_t kind;
    int32_t result;
  };
  struct Pvt {
    uint32_t sentA;  // property 1 of the sent set, 0 without one
    bool reply;
    uint32_t replyA;
    int32_t result;
  };

  ~GlueRecorder() override {
    for (auto& l : m_kept) l->ReleaseRef();
  }

  SE::SE_Result OnStatusChange(int32_t) override { return 0; }
  SE::SE_Result OnDiscoveryComplete(SE::ISE_TB_BoxListEnum* devices) override {
    Add([&] {
      discoveries.push_back(FinderIds(devices));
      discoveryLists.push_back(devices);
      if (devices) m_kept.push_back(devices);
    });
    return 0;
  }
  SE::SE_Result OnStreamData(const uint8_t*, uint32_t) override { return 0; }
  void OnOperationComplete(int32_t op, int32_t result) override { Add([&] { ops.push_back({op, result}); }); }
  void OnError(int32_t) override {}
  void OnAsyncEvent(int32_t) override {}
  SE::SE_Result OnGetTavraBoxDirectoryComplete(SE::ISE_TB_BoxListEnum* devices) override {
    Add([&] {
      directories.push_back(FinderIds(devices));
      directoryLists.push_back(devices);
      if (devices) m_kept.push_back(devices);
    });
    return 0;
  }
  void OnTACFavUpdateComplete(CSE_UAL_Desc8&, ISE_SMPropSet*, ETACUpdateType type, int32_t result) override {
    Add([&] { favUpdates.push_back({static_cast<int32_t>(type), result}); });
  }
  void OnGetChannelsComplete(SE::ISE_TACChannelList* list, ETACChannelListType kind, int32_t result) override {
    Add([&] { channels.push_back({list != nullptr, static_cast<int32_t>(kind), result}); });
  }
  void OnRefreshComplete(_teSEOfflineModeOpType type, _teSEOfflineModeOpStatus status, uint8_t changed,
                         void* data) override {
    Add([&] {
      refreshes.push_back({static_cast<int32_t>(type), static_cast<int32_t>(status), changed, data});
      // The device-list refresh hands the directory over with a reference for the callee.
      if (type == SE_OFFLINE_OP_DEVICE_LIST && data) m_kept.push_back(static_cast<SE::ISE_TB_BoxListEnum*>(data));
    });
  }
  void OnPvtMsgStatus(ISE_SMPropSet* request, ISE_SMPropSet* reply, int32_t result) override {
    auto a = [](ISE_SMPropSet* s) {
      CSE_SMValue v;
      return s && SE::SE_Succeeded(s->SE_GetProperty(1, v)) ? static_cast<uint32_t>(v) : 0u;
    };
    Add([&] { pvts.push_back({a(request), reply != nullptr, a(reply), result}); });
  }
  void OnAsyncInfo(int32_t, ISE_SMPropSet*) override {}
  void OnVornexDiscoveryComplete(const int32_t& result, SE::ISE_TB_BoxListEnum* devices) override {
    std::vector<uint32_t> products;
    uint32_t n = 0;
    if (devices) devices->GetCount(n);
    for (uint32_t i = 0; i < n; ++i) {
      SE::ISE_TB_BoxProps* raw = nullptr;
      if (SE::SE_Failed(devices->GetAt(i, &raw))) break;
      SE_Ref<SE::ISE_TB_BoxProps> r = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
      CSE_SMValue v;
      products.push_back(SE::SE_Succeeded(r->SE_GetProperty(200, v)) ? static_cast<uint32_t>(v) : 0xFFFFFFFFu);
    }
    const std::vector<std::string> ids = FinderIds(devices);
    Add([&] { vornex.push_back({result, devices != nullptr, ids, products}); });
  }

  // Waits (bounded) until pred holds over the recorder; pred runs under the recorder's lock.
  template <class Pred>
  bool Wait(Pred pred, std::chrono::milliseconds bound = 30s) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] { return pred(*this); });
  }
  template <class F>
  auto With(F f) {
    std::lock_guard<std::mutex> g(m_lock);
    return f(*this);
  }
  size_t CountOp(int32_t op, int32_t result) {
    return With([&](GlueRecorder& r) {
      size_t n = 0;
      for (const Op& o : r.ops) n += o.op == op && o.result == result;
      return n;
    });
  }
  bool WaitOp(int32_t op, int32_t result, size_t count = 1, std::chrono::milliseconds bound = 30s) {
    return Wait(
        [&](GlueRecorder& r) {
          size_t n = 0;
          for (const Op& o : r.ops) n += o.op == op && o.result == result;
          return n >= count;
        },
        bound);
  }

  struct Vornex {
    int32_t result;
    bool list;
    std::vector<std::string> ids;
    std::vector<uint32_t> products;
  };

  std::vector<Op> ops;
  std::vector<std::vector<std::string>> directories;
  std::vector<SE::ISE_TB_BoxListEnum*> directoryLists;
  std::vector<std::vector<std::string>> discoveries;
  std::vector<SE::ISE_TB_BoxListEnum*> discoveryLists;
  std::vector<Refresh> refreshes;
  std::vector<Channels> channels;
  std::vector<Op> favUpdates;
  std::vector<Pvt> pvts;
  std::vector<Vornex> vornex;

 private:
  std::vector<SE::ISE_TB_BoxListEnum*> m_kept;
};

using SE_Test::LoopbackNetwork;

// The discovery responder's default device, and the simulator's.
constexpr const char* kResponderDevice = "0123456789abcdef0123456789abcdef";
constexpr const char* kSimDevice = "00112233445566778899aabbccddeeff";

class GlueFixture : public PlayerFixture {
 protected:
  void TearDown() override {
    PlayerFixture::TearDown();
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), nullptr);
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::HttpCaFile);
    m_responder.Stop();
    m_account.Stop();
  }

  // As StartEngine, with the recording sink of these tests; beforeInit runs on the player made but not yet
  // initialised.
  int32_t StartGlueEngine(const std::function<void()>& beforeInit = nullptr) {
    m_glue = SE_Ref<GlueRecorder>(new GlueRecorder());
    const int32_t made = StartPlayerWith(m_dir.Path(), m_glue.Get(), beforeInit);
    if (made != 0) return made;
    return m_glue->WaitOp(18, 0, 1, 60s) ? 0 : -1003;
  }

  CRuvuvIvizudImpl* Impl() { return dynamic_cast<CRuvuvIvizudImpl*>(m_player.Get()); }

  // Adds a resource to the configuration the HTTP fake serves (before the engine starts).
  void ConfigResource(const std::string& set, const std::string& name, const std::string& content,
                      const char* type = "string") {
    Control("fake", R"({"cmd":"config_resource","set":")" + set + R"(","name":")" + name + R"(","content":")" +
                        content + R"(","type":")" + type + "\"}");
  }

  // The discovery responder at a loopback address of this test, and the device library probing only it.
  void StartResponder() {
    static std::mt19937 rng(static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr)));
    for (int attempt = 0; attempt < 8; ++attempt) {
      const uint32_t r = rng();
      m_responderHost = "127." + std::to_string(16 + (r % 200)) + "." + std::to_string((r >> 8) % 250) + ".10";
      if (m_responder.Start("discovery.py", {"--host", m_responderHost, "--quiet"})) break;
    }
    ASSERT_TRUE(m_responder.Running()) << m_responder.Error();
    SE_Ref<LoopbackNetwork> network(new LoopbackNetwork(m_responderHost));
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), network.Get());
  }

  // Whether the responder's device is in the player's discovery list so far (its answer handled).
  bool ResponderListed() {
    SE_Ref<ISE_SMData> id;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(id.Out()))) return false;
    uint8_t bytes[16];
    for (size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<uint8_t>(std::stoul(std::string(kResponderDevice + 2 * i, 2), nullptr, 16));
    id->SE_SetData(bytes, sizeof bytes);
    return SE_Ref<SE::ISE_TB_BoxProps>::Adopt(Impl()->SE_FindDiscoveredBox(CSE_SMValue(id.Get()))).Get() != nullptr;
  }
  // How many probes the responder has answered so far.
  size_t ResponderProbes() {
    const std::string log = m_responder.Control(R"({"cmd":"log","match":{"what":"probe"}})");
    const std::string mark = R"({"what":"probe")";
    size_t n = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++n;
    return n;
  }
  // Waits (in real time, bounded) until the responder has answered both probes of a discovery's one pass
  // and, for a shorter bound, until the player has listed its device, so that the window ends after that.
  // The listing is asserted by the test of answers that come before the player takes the discovery
  // (PlayerListsTest.cpp), not here.
  bool WaitResponderAnswered() {
    if (!SE_Test::WaitUntil([&] { return ResponderProbes() >= 2; }, 30s)) return false;
    SE_Test::WaitUntil([&] { return ResponderListed(); }, 3s);
    return true;
  }
  // For a discovery started with a manual clock in place: once the responder has answered and its device
  // is listed (WaitResponderAnswered), moves the clock in 20 ms steps, with real time after each, until
  // ended() holds. The window thus ends only once the answers are in, and an answer beyond the one waited
  // for (the second form) still has real time to be handled within the window, so the test's checks of the
  // list see it.
  bool PassDiscoveryWindow(SE_OSAL::SE_ManualClock& clock, const std::function<bool()>& ended) {
    EXPECT_TRUE(WaitResponderAnswered()) << "the responder was not probed";
    return clock.AdvanceUntil(ended, std::chrono::milliseconds(20), std::chrono::milliseconds(10000));
  }

  // The account service fake, named by the configuration's "member" set (before the engine starts).
  void StartAccountService() {
    ASSERT_TRUE(m_account.Start("accountfake.py")) << m_account.Error();
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::HttpCaFile, m_account.Value("ca_file").c_str());
    const std::string a = "https://127.0.0.1:" + m_account.Value("tls_port") + "/rozerurururer/rest/";
    ConfigResource("member", "login", a + "v1/identitypoint.json", "post");
    ConfigResource("member", "logout", a + "v1/ticket/{ticket-id}", "delete");
    ConfigResource("member", "profile", a + "v1/member/{member-id}.json", "get");
    ConfigResource("member", "tavraboxes", a + "v2/member/{member-id}/device/tavraboxes.json", "get");
    ConfigResource("member", "set-tavrabox-by-pk", a + "v1/member/{member-id}/device/tavrabox/binding/{id}", "post");
    ConfigResource("channel", "mobile-nonepg-member-fav-collection", a + "v2/member/{member-id}/mobile/favorites.json",
                   "get");
    // The session takes its hosts from the configuration only when both endpoints are named there.
    const std::string s = "http://127.0.0.1:" + std::to_string(m_account.Port()) + "/raravavivuvod/rest/";
    ConfigResource("analytics", "source-guid", s + "v1/statsourcepoint.json", "get");
  }

  // The account session the player hands out.
  SE_Ref<SE::ISE_TACSession> Account() {
    SE::ISE_TACSession* raw = nullptr;
    EXPECT_EQ(m_player->GetRozerUrururer(&raw), SE::SE_PLAYER_OK);
    return SE_Ref<SE::ISE_TACSession>::Adopt(raw);
  }

  // Logs in with the account fake's member; the result of operation 12.
  bool Login(const char* password = "s3cret&+", int32_t expected = 0) {
    SE_Ref<SE::ISE_TACSession> session = Account();
    if (!session) return false;
    if (SE::SE_Failed(session->SE_Login(CSE_UAL_Desc8("ctx"), CSE_UAL_Desc8("pol"), CSE_UAL_Desc8("ann@example.test"),
                                        CSE_UAL_Desc8(password), nullptr, nullptr)))
      return false;
    return m_glue->WaitOp(12, expected);
  }

  // Starts with the record and hands out the connected device; with pastTunerPause, the tuner's pause passes
  // on a manual clock (PastTunerPause).
  SE_Ref<SE::ISE_Tavrabox> StartBox(SE::ISE_TB_BoxProps* record, uint32_t flags, bool pastTunerPause = false) {
    SE::_SStartParams params;
    params.m_boxProps = record;
    params.m_flags = flags;
    SE::ISE_Tavrabox* box = nullptr;
    const auto start = [&] { return m_player->Start(params, &box); };
    EXPECT_EQ(pastTunerPause ? PastTunerPause(start) : start(), SE::SE_PLAYER_OK);
    return SE_Ref<SE::ISE_Tavrabox>::Adopt(box);
  }
  // StartBox with the tuner's pause passed on a manual clock (PastTunerPause).
  SE_Ref<SE::ISE_Tavrabox> StartBoxPastTunerPause(SE::ISE_TB_BoxProps* record, uint32_t flags) {
    return StartBox(record, flags, true);
  }

  // Stops the session and waits until it has closed, so that no device request is left outstanding when
  // the engine goes down.
  void StopAndWaitClosed() {
    if (!m_player || !m_glue) return;
    const size_t before = m_glue->CountOp(2, 0);
    ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
    ASSERT_TRUE(m_glue->WaitOp(2, 0, before + 1));
  }

  std::string SimWait(const std::string& match, int count = 1, int timeoutMs = 30000) {
    return m_sim.Control(R"({"cmd":"wait","match":)" + match + R"(,"count":)" + std::to_string(count) +
                         R"(,"timeout_ms":)" + std::to_string(timeoutMs) + "}");
  }

  SE_Ref<GlueRecorder> m_glue;
  SE_Test::PeerProcess m_responder;
  SE_Test::PeerProcess m_account;
  std::string m_responderHost;
};

}  // namespace SE_PlayerTest
