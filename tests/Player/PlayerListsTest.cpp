// The player's device lists against real peers: the device-list service of the HTTP fake, the discovery
// responder on a loopback address of the test (reached through the device library's injected network)
// and the account fake; and the device-list reply reader on its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Json/JsonValue.h"
#include "OSAL/Clock.h"
#include "Player/GlueSupport.h"

namespace SE_PlayerTest {
namespace {

// The device-list reply read as the player reads it.
SE_Ref<CBoxList> ReadReply(const char* json) {
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(json), &root)) || !root) return SE_Ref<CBoxList>();
  std::unique_ptr<SE_Json::SE_Value> tree(root);
  SE_Ref<CSE_KeyValueSet> set = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_KeyValueSet::GetInstance(root, 0, 0));
  if (!set) return SE_Ref<CBoxList>();
  return SE_Ref<CBoxList>::Adopt(CPlayerLists::BuildVornexList(set.Get()));
}

TEST(VornexReply, DeviceObjectsBecomeRecords) {
  SE_Ref<CBoxList> list = ReadReply(
      R"([{"finderid":"00112233445566778899AABBCCDDEEFF","name":"Den","lanIp":"192.0.2.5","devicePort":5001,)"
      R"("productSignature":"1a","lastUpdated":"2012-03-04","macAddress":"aa"},)"
      R"({"finderid":"0123456789abcdef0123456789abcdef","productSignature":"zz"},)"
      R"({"name":"no finder id"}])");
  ASSERT_TRUE(list);
  uint32_t count = 0;
  list->GetCount(count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(FinderIds(list.Get())[0], kSimDevice);

  struct Row {
    uint32_t index;
    int32_t id;
    bool set;
    std::string text;  // for texts
    uint32_t number;   // for numbers
  };
  const Row rows[] = {
      {0, 200, true, "", 26},        {0, 202, true, "192.0.2.5", 0}, {0, 203, true, "", 5001},
      {0, 204, true, "Den", 0},      {0, 211, true, "2012-03-04", 0}, {1, 200, true, "", 0},
      {1, 204, false, "", 0},        {2, 203, false, "", 0},          {2, 204, true, "no finder id", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("record " + std::to_string(row.index) + " property " + std::to_string(row.id));
    SE::ISE_TB_BoxProps* raw = nullptr;
    ASSERT_EQ(list->GetAt(row.index, &raw), SE::SE_PLAYER_OK);
    SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
    CSE_SMValue v;
    const SE::SE_Result r = record->SE_GetProperty(row.id, v);
    EXPECT_EQ(SE::SE_Succeeded(r), row.set);
    if (!row.set || SE::SE_Failed(r)) continue;
    if (const CSE_UAL_Desc16* w = v)
      EXPECT_EQ(std::string(CSE_UAL_Desc8(w->Data()).Data()), row.text);
    else
      EXPECT_EQ(static_cast<uint32_t>(v), row.number);
  }
}

TEST(VornexReply, NotAListGivesNoList) {
  for (const char* json : {R"({"finderid":"00"})", R"({"devices":[{"finderid":"00"}]})", R"("text")", "12"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(ReadReply(json));
  }
}

TEST_F(GlueFixture, VornexLookupReachesTheServiceAndReports) {
  ASSERT_EQ(StartGlueEngine(), 0);
  struct Row {
    const char* name;
    std::string reply;  // the vornex_set command's rest
    int32_t result;
    bool list;
    std::vector<std::string> ids;
    std::vector<uint32_t> products;
  };
  const Row rows[] = {
      {"a list", R"("devices":[{"finderid":"00112233445566778899aabbccddeeff","productSignature":"1a"}])",
       SE::SE_PLAYER_OK, true, {kSimDevice}, {26}},
      {"an empty list", R"("devices":[])", SE::SE_PLAYER_OK, true, {}, {}},
      {"an object, not a list", R"("reply":{"json":{"finderid":"00"}})", SE::SE_PLAYER_OK, false, {}, {}},
      {"not JSON", R"("reply":{"status":200,"body":"<html>","content_type":"text/html"})", SE::SE_PLAYER_FAIL, false,
       {}, {}},
      {"a server error", R"("reply":{"status":500,"json":{"error":1}})", SE::SE_PLAYER_FAIL, false, {}, {}},
  };
  size_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Control("fake", R"({"cmd":"vornex_set",)" + row.reply + "}");
    ASSERT_EQ(m_player->SE_DiscoverVornexBoxes(), SE::SE_PLAYER_OK);
    ++n;
    ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.vornex.size() >= n; }));
    const GlueRecorder::Vornex v = m_glue->With([&](GlueRecorder& r) { return r.vornex[n - 1]; });
    EXPECT_EQ(v.result, row.result);
    EXPECT_EQ(v.list, row.list);
    EXPECT_EQ(v.ids, row.ids);
    EXPECT_EQ(v.products, row.products);
  }
  const std::string seen = m_fake.Control(R"({"cmd":"requests","path":"/rest/v1/tavraboxes/discover.json"})");
  EXPECT_NE(seen.find("\"GET\""), std::string::npos) << seen;
}

TEST_F(GlueFixture, OneVornexLookupAtATime) {
  ASSERT_EQ(StartGlueEngine(), 0);
  // The fake holds the reply until the second look-up has been refused.
  Control("fake", R"({"cmd":"vornex_set","reply":{"json":[],"hold":"vornex"}})");
  ASSERT_EQ(m_player->SE_DiscoverVornexBoxes(), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_player->SE_DiscoverVornexBoxes(), SE::SE_PLAYER_BUSY);
  Control("fake", R"({"cmd":"release","name":"vornex"})");
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return r.vornex.size() == 1; }));
  // The reply was handled: a new look-up is taken.
  ASSERT_TRUE(SE_Test::WaitUntil([&] { return m_player->SE_DiscoverVornexBoxes() == SE::SE_PLAYER_OK; }, 20s));
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return r.vornex.size() == 2; }));
}

TEST_F(GlueFixture, LocalDiscoveryFindsTheResponder) {
  StartResponder();
  ASSERT_EQ(StartGlueEngine(), 0);
  // The discovery's window passes on a manual clock once the answers are in.
  std::optional<SE_OSAL::SE_ManualClock> clock;
  clock.emplace();
  ASSERT_EQ(m_player->DiscoverLocal(nullptr, 1500, 0, 0), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_player->DiscoverLocal(nullptr, 1500, 0, 0), SE::SE_PLAYER_BUSY);
  const auto reported = [&] { return m_glue->With([](GlueRecorder& r) { return !r.discoveries.empty(); }); };
  ASSERT_TRUE(PassDiscoveryWindow(*clock, reported));
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return !r.discoveries.empty(); }));
  const std::vector<std::string> ids = m_glue->With([](GlueRecorder& r) { return r.discoveries[0]; });
  ASSERT_EQ(ids, std::vector<std::string>{kResponderDevice});
  // The record says where the answer came from and that it was found on the local network.
  SE::ISE_TB_BoxListEnum* list = m_glue->With([](GlueRecorder& r) { return r.discoveryLists[0]; });
  SE::ISE_TB_BoxProps* raw = nullptr;
  ASSERT_EQ(list->GetAt(0, &raw), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_BoxProps> record = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
  CSE_SMValue v;
  ASSERT_EQ(record->SE_GetProperty(208, v), SE::SE_PLAYER_OK);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
  ASSERT_EQ(record->SE_GetProperty(202, v), SE::SE_PLAYER_OK);
  EXPECT_EQ(std::string(CSE_UAL_Desc8(static_cast<const CSE_UAL_Desc16*>(v)->Data()).Data()), m_responderHost);
  // Only the discovery's own callback: no directory, no operation 9.
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories.size(); }), 0u);
  EXPECT_EQ(m_glue->CountOp(9, 1), 0u);
  // Once it has ended, another may start.
  EXPECT_EQ(m_player->DiscoverLocal(nullptr, 500, 0, 0), SE::SE_PLAYER_OK);
  EXPECT_TRUE(clock->AdvanceUntil(
      [&] { return m_glue->With([](GlueRecorder& r) { return r.discoveries.size() == 2; }); },
      std::chrono::milliseconds(20), std::chrono::milliseconds(10000)));
  clock.reset();
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return r.discoveries.size() == 2; }));
}

TEST_F(GlueFixture, DirectoryOfTheLocalNetworkAlone) {
  StartResponder();
  ASSERT_EQ(StartGlueEngine(), 0);
  // The discovery's window passes on a manual clock once the answers are in.
  std::optional<SE_OSAL::SE_ManualClock> clock;
  clock.emplace();
  ASSERT_EQ(m_player->GetTavraboxDirectory(0x2, nullptr, 1000, 0), SE::SE_PLAYER_OK);
  const auto reported = [&] { return m_glue->With([](GlueRecorder& r) { return !r.directories.empty(); }); };
  ASSERT_TRUE(PassDiscoveryWindow(*clock, reported));
  clock.reset();
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return !r.directories.empty(); }));
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories[0]; }), std::vector<std::string>{kResponderDevice});
  // Flag 0x1 delivers what the lists hold now.
  ASSERT_EQ(m_player->GetTavraboxDirectory(0x1, nullptr, 0, 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return r.directories.size() == 2; }));
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories[1]; }), std::vector<std::string>{kResponderDevice});
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.discoveries.size(); }), 0u);
}

// A network without adapters: every discovery fails at once.
class NoAdapters final : public ISE_TBDiscoveryNetwork {
 public:
  bool SE_GetAdapters(std::vector<SAdapter>&) override { return false; }
  SE_NAL::CSE_NAL_NetAddress SE_GetLimitedBroadcast() override { return SE_NAL::CSE_NAL_NetAddress("127.0.0.1"); }
};

TEST_F(GlueFixture, FailedDiscoveryReportsToWhoeverAskedForIt) {
  SE_Ref<NoAdapters> network(new NoAdapters());
  CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), network.Get());
  ASSERT_EQ(StartGlueEngine(), 0);
  // Asked for by itself: the discovery's own callback, with no list.
  ASSERT_EQ(m_player->DiscoverLocal(nullptr, 1000, 0, 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return !r.discoveries.empty(); }));
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.discoveryLists[0]; }), nullptr);
  // The local half of a directory: operation 9 with 1, and no directory.
  ASSERT_EQ(m_player->GetTavraboxDirectory(0x2, nullptr, 1000, 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->WaitOp(9, 1));
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories.size(); }), 0u);
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.discoveries.size(); }), 1u);
  // No start waited for either discovery: the end of one reports no start's outcome (the first one's end
  // was handled before the second discovery's report).
  const auto starts = m_glue->With([](GlueRecorder& r) {
    return std::count_if(r.ops.begin(), r.ops.end(), [](const auto& o) { return o.op == 1; });
  });
  EXPECT_EQ(starts, 0);
}

TEST_F(GlueFixture, AccountDirectoryWhileLoggedOutIsRefused) {
  StartAccountService();
  ASSERT_EQ(StartGlueEngine(), 0);
  EXPECT_EQ(m_player->GetTavraboxDirectory(0x4, nullptr, 0, 0), SE::SE_PLAYER_FAIL);
  // A failed login (the credentials refused: the authentication failure) leaves the player logged out.
  ASSERT_TRUE(Login("wrong", 35));
  EXPECT_EQ(m_player->GetTavraboxDirectory(0x4, nullptr, 0, 0), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories.size(); }), 0u);
}

// A combined request is delivered once, with both halves, whichever half ends last. The test sets the order:
// the discovery's window runs on a manual clock, so it ends when the test moves the clock, and the account
// service holds its answer until the test releases it.
TEST_F(GlueFixture, CombinedDirectoryDeliveredOnceAfterBothHalves) {
  StartResponder();
  StartAccountService();
  ASSERT_EQ(StartGlueEngine(), 0);
  ASSERT_TRUE(Login());
  // Waits (in real time, bounded) for a state another thread brings about.
  auto until = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    return done();
  };
  struct Row {
    const char* name;
    bool accountLast;
    uint32_t discoveryMs;
  };
  const Row rows[] = {
      {"the discovery ends last", false, 1500},
      {"the account list ends last", true, 500},
  };
  size_t delivered = 0;
  int round = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No cached device list: the account half waits for the service's answer.
    int32_t purge = 0x4;
    m_player->SE_PurgeCachedData(purge);
    const std::string hold = "directory-" + std::to_string(++round);
    if (row.accountLast) {
      const std::string cmd = R"({"cmd":"route","path":"/rozerurururer/rest/v2/member/m1001/device/tavraboxes.json",)"
                              R"("times":1,"reply":{"hold":")" +
                              hold +
                              R"(","json":{"membertavraboxes":{"membertavrabox":[{"memberTavraBoxId":31,)"
                              R"("displayName":"Den","username":"admin","tavrabox":{"finderId":)"
                              R"("00112233445566778899AABBCCDDEEFF"}}]}}}})";
      const std::string reply = m_account.Control(cmd);
      ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
    }
    const SE_Ref<SE_UAL::ISE_UAL_List> accountBefore = Impl()->SE_AccountDevices();
    std::optional<SE_OSAL::SE_ManualClock> clock;
    clock.emplace();
    ASSERT_EQ(m_player->GetTavraboxDirectory(0x6, nullptr, row.discoveryMs, 0), SE::SE_PLAYER_OK);
    // The responder answers while the window is open.
    ASSERT_TRUE(WaitResponderAnswered());
    if (row.accountLast) {
      // The window ends; the account's answer is still held.
      clock->Advance(std::chrono::milliseconds(row.discoveryMs));
      ASSERT_TRUE(until([this] { return !Impl()->PendingRequest(SE_PlayerReq::Discovery); }));
      ASSERT_TRUE(SE_Test::ReplyOk(m_account.Control(R"({"cmd":"release","name":")" + hold + "\"}")));
    } else {
      // The account's list is stored (its report then queued) while the window is still open; then the
      // window ends.
      ASSERT_TRUE(until([&] { return Impl()->SE_AccountDevices().Get() != accountBefore.Get(); }));
      clock->Advance(std::chrono::milliseconds(row.discoveryMs));
    }
    ++delivered;
    ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.directories.size() >= delivered; }));
    clock.reset();
    std::vector<std::string> ids = m_glue->With([&](GlueRecorder& r) { return r.directories[delivered - 1]; });
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{kSimDevice, kResponderDevice}));
    // Nothing more comes for this request: a later delivery would be a second one.
    ASSERT_EQ(m_player->GetTavraboxDirectory(0x1, nullptr, 0, 0), SE::SE_PLAYER_OK);
    ++delivered;
    ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.directories.size() >= delivered; }));
    EXPECT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories.size(); }), delivered);
  }
  EXPECT_EQ(m_glue->CountOp(9, 1), 0u);
}

// The loopback network of a responder whose adapter list waits (bounded) until the test opens it: a discovery
// started meanwhile sends its first probe, and so gets its first answer, only then.
class GatedNetwork final : public ISE_TBDiscoveryNetwork {
 public:
  explicit GatedNetwork(const std::string& address) : m_inner(new LoopbackNetwork(address)) {}
  bool SE_GetAdapters(std::vector<SAdapter>& out) override {
    {
      std::unique_lock<std::mutex> g(m_lock);
      m_cv.wait_for(g, 30s, [&] { return m_open; });
    }
    return m_inner->SE_GetAdapters(out);
  }
  SE_NAL::CSE_NAL_NetAddress SE_GetLimitedBroadcast() override { return m_inner->SE_GetLimitedBroadcast(); }
  void Set(bool open) {
    std::lock_guard<std::mutex> g(m_lock);
    m_open = open;
    m_cv.notify_all();
  }

 private:
  SE_Ref<LoopbackNetwork> m_inner;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_open = false;
};

// Holds the thread that asks for a discovery between the device library's start of it and the player's
// taking of it, until `expected` answer notices of the discovery have been delivered on the engine thread.
// They are delivered to this reader, subscribed for the request before its first probe goes out, and so
// never reach the player: as the notices delivered in that window before the player subscribed.
class HeldDiscoveryStart final : public SE::ISE_MailBoxReader {
 public:
  HeldDiscoveryStart(SE::ISE_MailBox* mailbox, GatedNetwork* network, size_t expected)
      : m_mailbox(mailbox), m_network(network), m_expected(expected) {}

  // The engine context's discovery starter while a test holds one.
  static SE::SE_Result Start(ISE_TBIL* library, ISE_SMData* ids, uint32_t ms, ISE_SMNotify* listener,
                             ISE_SMRequest** out, uint8_t resend, uint8_t flag) {
    const SE::SE_Result r = library->SE_DiscoverLocal(ids, ms, listener, out, resend, flag);
    if (HeldDiscoveryStart* held = s_current.load(); held && out && *out) held->Hold(*out);
    return r;
  }

  void OnMailBoxMessage(void* message) override {
    const auto* m = static_cast<const SE::SMailBoxMessage*>(message);
    std::lock_guard<std::mutex> g(m_lock);
    if (m->owner == m_owner && m->messageId == kAnswerNotice) ++m_notices;
    m_cv.notify_all();
  }
  void OnTimerExpired() override {}

  // Whether every expected notice came to this reader while the thread was held.
  bool AllTaken() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_notices == m_expected;
  }

  static std::atomic<HeldDiscoveryStart*> s_current;

 private:
  // The message of the discovery's notice of an answer.
  static constexpr uint32_t kAnswerNotice = 1;

  void Hold(ISE_SMRequest* request) {
    ISE_Base* owner = static_cast<ISE_Base*>(static_cast<ISE_BaseEx*>(request));
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_owner = owner;
    }
    if (m_mailbox->SubscribeReader(this, owner, 0) != 0x70000) return;
    m_network->Set(true);
    {
      std::unique_lock<std::mutex> g(m_lock);
      m_cv.wait_for(g, 30s, [&] { return m_notices >= m_expected; });
    }
    m_mailbox->UnsubscribeReader(this, owner);
  }

  SE::ISE_MailBox* m_mailbox;
  GatedNetwork* m_network;
  const size_t m_expected;
  ISE_Base* m_owner = nullptr;
  std::mutex m_lock;
  std::condition_variable m_cv;
  size_t m_notices = 0;
};
std::atomic<HeldDiscoveryStart*> HeldDiscoveryStart::s_current{nullptr};

// Answers that come between the discovery's start and the player's taking of it are listed at once, not
// only at the discovery's end, and once each. The discovery's window runs on a manual clock, so its end
// comes only when the test moves the clock; the responder answers at once, several devices in bursts.
TEST_F(GlueFixture, AnswersBeforeTheDiscoveryIsTakenAreListedAtOnce) {
  StartResponder();
  ASSERT_FALSE(HasFatalFailure());
  SE_Ref<GatedNetwork> network(new GatedNetwork(m_responderHost));
  CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), network.Get());
  ASSERT_EQ(StartGlueEngine(), 0);
  auto& starter = SE::CSE_EngineContext::Default().DeviceLibrarySlot().discoveryStarter;
  struct Undo {
    std::atomic<SE::SE_DiscoveryStarter>& starter;
    ~Undo() {
      starter = nullptr;
      HeldDiscoveryStart::s_current = nullptr;
    }
  } undo{starter};
  // One reply description per device and probe port; repeat sends it that many times at once.
  const auto reply = [](const std::string& id, int port, int repeat) {
    return R"({"finder_id":")" + id + R"(","name":"Box","flags":16,"port":5001,"port2":5002,"probe":)" +
           std::to_string(port) + R"(,"form":")" + (port == 5004 ? "old" : "new") + R"(","repeat":)" +
           std::to_string(repeat) + "}";
  };
  struct Row {
    const char* name;
    bool directory;  // the local half of a directory, else a discovery asked for by itself
    std::vector<std::string> devices;
    int repeat;      // each device answers each probe this many times
    bool bothProbes;
  };
  const Row rows[] = {
      {"one answer to a discovery", false, {"a1000000000000000000000000000001"}, 1, false},
      {"bursts from three devices to a discovery", false,
       {"b1000000000000000000000000000001", "b2000000000000000000000000000002", "b3000000000000000000000000000003"},
       3, true},
      {"bursts from two devices to a directory's local half", true,
       {"c1000000000000000000000000000001", "c2000000000000000000000000000002"}, 4, true},
  };
  const auto listed = [this](const std::string& hex) {
    SE_Ref<ISE_SMData> id;
    if (SE::SE_Failed(ISE_SMData::SE_SMNewData(id.Out()))) return false;
    uint8_t bytes[16];
    for (size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    id->SE_SetData(bytes, sizeof bytes);
    return SE_Ref<SE::ISE_TB_BoxProps>::Adopt(Impl()->SE_FindDiscoveredBox(CSE_SMValue(id.Get()))).Get() != nullptr;
  };
  const auto reports = [this](bool directory) {
    return m_glue->With([&](GlueRecorder& r) { return directory ? r.directories.size() : r.discoveries.size(); });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string set;
    for (int port : {5004, 5005}) {
      if (port == 5005 && !row.bothProbes) continue;
      for (const std::string& id : row.devices) set += (set.empty() ? "" : ",") + reply(id, port, row.repeat);
    }
    ASSERT_TRUE(SE_Test::ReplyOk(m_responder.Control(R"({"cmd":"replies","set":[)" + set + "]}")));
    const size_t notices = row.devices.size() * static_cast<size_t>(row.repeat) * (row.bothProbes ? 2u : 1u);
    network->Set(false);
    HeldDiscoveryStart held(Impl()->SE_GetMailBox(), network.Get(), notices);
    HeldDiscoveryStart::s_current = &held;
    starter = &HeldDiscoveryStart::Start;
    const size_t before = reports(row.directory);
    std::optional<SE_OSAL::SE_ManualClock> clock;
    clock.emplace();
    ASSERT_EQ(row.directory ? m_player->GetTavraboxDirectory(0x2, nullptr, 1500, 0)
                            : m_player->DiscoverLocal(nullptr, 1500, 0, 0),
              SE::SE_PLAYER_OK);
    starter = nullptr;
    HeldDiscoveryStart::s_current = nullptr;
    network->Set(true);
    ASSERT_TRUE(held.AllTaken()) << "the answers did not all come before the player took the discovery";
    // Listed while the discovery still runs: its window has not moved.
    SE_Test::WaitUntil([&] { return std::all_of(row.devices.begin(), row.devices.end(), listed); }, 10s);
    for (const std::string& id : row.devices) EXPECT_TRUE(listed(id)) << id << " not listed before the end";
    EXPECT_EQ(reports(row.directory), before);
    // Its end reports every device once.
    ASSERT_TRUE(clock->AdvanceUntil([&] { return reports(row.directory) > before; }, std::chrono::milliseconds(20),
                                    std::chrono::milliseconds(10000)));
    clock.reset();
    std::vector<std::string> ids = m_glue->With(
        [&](GlueRecorder& r) { return row.directory ? r.directories[before] : r.discoveries[before]; });
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, row.devices);
  }
}

}  // namespace
}  // namespace SE_PlayerTest
