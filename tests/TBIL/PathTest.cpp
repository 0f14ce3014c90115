// The device session's path on its own: a stand-in host gives it the device library's execution context, the
// device-interface object and an analytics object; its selectors are real ones, made by the path itself or
// wrapped by a recorder that notes every call (and whether it came on the context) and reports a winner the
// test chooses. The lookup goes to the HTTP fake and a connect to the device simulator, on loopback. Readers
// on other threads take the snapshot while the owner swaps selectors, and the calls that wait for the
// context give up on the manual clock when the context is stuck.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "CPSTestSupport.h"
#include "DeviceSessionSupport.h"
#include "OSAL/Clock.h"
#include "TBIL/Session/DeviceLink.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/ValueText.h"

namespace SE_PathTest {

using namespace std::chrono_literals;
using SE_CPSTest::Notice;
using SE_CPSTest::OnContext;
using SE_TBTest::RecordingFields;

// The session's side of the path: the context, the device-interface object and the analytics object.
class PathHostDouble final : public ISE_TBPathHost, public ISE_TBDeviceAnalyticsHost {
 public:
  PathHostDouble(ISE_SMExecContext* context, ISE_TBIL* device) : context(context), device(device) {}
  ISE_SMExecContext* SE_GetExecContext() override { return context; }
  ISE_TBIL* PathDeviceInterface() override { return device; }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return analytics; }
  void PingForRoundTrip() override {}
  void OnRoundTripMeasured() override {}

  ISE_SMExecContext* context;
  ISE_TBIL* device;
  CSE_TBDeviceAnalytics analytics{*this};
};

// A context that takes no more messages (its loop has ended): every post fails, and no thread is its own.
class EndedContext final : public ISE_SMExecContext {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostMessage(ISE_SMNotify*, const ISE_SMNotify::SParams&) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostCall(ISE_BaseEx*, SE_SMCall) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_AddNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_RemoveNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_SetTimer(ISE_SMNotify*, uint32_t, uint32_t) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_KillTimer(ISE_SMNotify*, uint32_t) override { return SE::SE_SM_FAIL; }
  int32_t SE_IsCurrent() override { return 0; }
};

// A real selector behind a recorder. Every call is noted in order, with " off the context" when it came on
// another thread than the context's; the winner it reports (type, relay client id and address, bit-rate
// limit) is the test's, set before the selector is handed over. The rest is the real selector's.
class RecordingSelector final : public SE_TBTest::ForwardingSelector {
 public:
  RecordingSelector(ISE_SMExecContext* context, uint32_t bitRate = CSE_TBCPS::kDefaultBitRate)
      : maxBitRate(bitRate), m_context(context) {}

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_CPS_FAIL; }
  SE::SE_Result Initialize(const _tsCPSInitParams& params) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back("init");
      m_init = params;
    }
    if (failInit) return SE::SE_TB_FAIL;
    return m_inner->Initialize(params);
  }
  ISE_SMError* SE_Connect(uint8_t stream, const _tsCPSConnParams* params, ISE_TBPathListener* listener) override {
    Note("connect");
    return m_inner->SE_Connect(stream, params, listener);
  }
  ISE_SMError* SE_NextConnect() override { return m_inner->SE_NextConnect(); }
  ISE_SMError* SE_Reconnect(uint8_t flag) override { return m_inner->SE_Reconnect(flag); }
  SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) override { return m_inner->SE_Close(role, reason); }
  void SE_Stop() override { m_inner->SE_Stop(); }
  void UnInitialize() override {
    Note("uninit");
    m_inner->UnInitialize();
  }
  uint32_t SE_GetMaxBitRate() override {
    Read();
    return maxBitRate;
  }
  SE::SE_Result SE_GetCurrConnType(int32_t& type) override {
    Read();
    type = connType;
    return SE::SE_TB_OK;
  }
  void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) override {
    Read();
    m_inner->SE_GetNwTypeUsed(type);
  }
  bool IsRISharedPortUsed() override { return false; }
  SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8& id) override {
    Read();
    id = CSE_UAL_Desc8(relayClientId.c_str());
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address) override {
    Read();
    address = CSE_UAL_Desc8(relayAddress.c_str());
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address, uint32_t& port) override {
    Read();
    address = CSE_UAL_Desc8(relayAddress.c_str());
    port = 443;
    return SE::SE_TB_OK;
  }
  void SE_SetLogInterface(ISE_LogAnalytics* analytics) override {
    Note("field set");
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_fieldSet = analytics;
    }
    m_inner->SE_SetLogInterface(analytics);
  }
  void LogCPSStats(SE::SE_Result result) override {
    char text[32];
    std::snprintf(text, sizeof text, "stats 0x%x", static_cast<unsigned>(result));
    Note(text);
    m_inner->LogCPSStats(result);
  }
  SE::SE_Result InitiateVornexRequest(ISE_SMData* finderId) override {
    Note("lookup");
    return m_inner->InitiateVornexRequest(finderId);
  }
  ISE_SMPropSet* SE_GetLookupRecord() override {
    Read();
    return m_inner->SE_GetLookupRecord();
  }

  // The calls other than the snapshot's reads, in order.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  int Count(const std::string& call) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (const std::string& c : m_calls) n += c == call;
    return n;
  }
  _tsCPSInitParams Init() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_init;
  }
  ISE_LogAnalytics* FieldSet() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fieldSet;
  }
  // Snapshot reads made on another thread than the context's.
  int ReadsOffTheContext() const { return m_readsOff.load(); }

  // Set before the selector is handed over.
  bool failInit = false;
  uint32_t maxBitRate;
  int32_t connType = SE_CONN_NONE;
  std::string relayClientId;
  std::string relayAddress;

 private:
  bool OnTheContext() const { return m_context && m_context->SE_IsCurrent() == 1; }
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(OnTheContext() ? call : call + " off the context");
  }
  void Read() {
    if (!OnTheContext()) m_readsOff.fetch_add(1);
  }

  ISE_SMExecContext* const m_context;
  std::mutex m_lock;
  std::vector<std::string> m_calls;
  _tsCPSInitParams m_init;
  ISE_LogAnalytics* m_fieldSet = nullptr;  // the last one given; not held
  std::atomic<int> m_readsOff{0};
};

class PathTest : public SE_CPSTest::CPSFixture {
 protected:
  void SetUp() override {
    CPSFixture::SetUp();
    if (HasFatalFailure()) return;
    m_host = std::make_unique<PathHostDouble>(m_context.Get(), m_tbil.Get());
    // A link to no session: the selector's notices and property reads through it reach nobody.
    m_link = SE_Ref<CSE_TBDeviceLink>::Adopt(CSE_TBDeviceLink::SE_Create(nullptr));
    ASSERT_TRUE(m_link);
  }
  void TearDown() override {
    m_path.reset();
    m_host.reset();
    m_link.Reset();
    CPSFixture::TearDown();
  }

  // A path made with its own selector, as the session makes it.
  void MakePath() {
    m_path = std::make_unique<CSE_TBPath>(*m_host);
    ASSERT_TRUE(m_path->SE_Make(m_link.Get()));
  }
  // A recorder over a real selector, handed to the path in place of its own.
  SE_Ref<RecordingSelector> Recorder(uint32_t bitRate = CSE_TBCPS::kDefaultBitRate) {
    return SE_Ref<RecordingSelector>(new RecordingSelector(m_context.Get(), bitRate));
  }
  CSE_TBPath::SPathInfo InfoOnTheContext() {
    CSE_TBPath::SPathInfo info;
    OnContext(m_context.Get(), [&] { info = m_path->SE_GetPathInfo(); });
    return info;
  }

  std::unique_ptr<PathHostDouble> m_host;
  SE_Ref<CSE_TBDeviceLink> m_link;
  std::unique_ptr<CSE_TBPath> m_path;
};

std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }
std::string Text(const CSE_UAL_Desc16& d) {
  const CSE_UAL_Desc8 n = SE_Narrow(d);
  return Text(n);
}

// The path's own selector is initialised with the session's record: the lookup it starts reaches the HTTP
// fake through the library's configuration and lands in the snapshot; a selector put in its place gets the
// same record, field by field, and the one it replaces is uninitialised on the context.
TEST_F(PathTest, MakesItsSelectorWithTheSessionsRecord) {
  MakePath();
  const SE_Ref<ISE_TBCPS> own = m_path->Selector();
  ASSERT_TRUE(own);
  EXPECT_TRUE(InfoOnTheContext().selector) << "the snapshot of a made path";
  EXPECT_EQ(m_path->Listener(), static_cast<ISE_TBPathListener*>(m_link.Get()));

  ServeLookup("[" + SE_CPSTest::Mode(1, 4, 1) + "]", m_sim.Port());
  ASSERT_EQ(m_path->InitWanDiscovery(m_fid.Get()), SE::SE_TB_OK);
  const auto end = std::chrono::steady_clock::now() + 40s;
  SE_Ref<ISE_SMPropSet> lookup;
  while (!(lookup = InfoOnTheContext().lookup) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(lookup) << "the lookup record never reached the snapshot";
  // Read from another thread: the snapshot the context refreshed.
  EXPECT_EQ(m_path->LookupRecord().Get(), lookup.Get());

  SE_Ref<RecordingSelector> recorder = Recorder();
  m_path->SE_SetPathSelector(recorder.Get());
  const _tsCPSInitParams init = recorder->Init();
  EXPECT_EQ(Text(init.m_name), "device session");
  EXPECT_EQ(init.m_device, m_tbil.Get());
  EXPECT_EQ(init.m_context, m_context.Get());
  EXPECT_EQ(init.m_deviceProps, static_cast<ISE_SMPropSet*>(m_link.Get()));
  EXPECT_EQ(init.m_config.m_configService, Config());
  EXPECT_EQ(Text(init.m_config.m_httpData.m_dataDirectory), m_dir.Path());
  // The replaced selector was uninitialised on the context (its lookup record is gone with it); the
  // snapshot is the new selector's, which has no lookup.
  Settle();
  ISE_SMPropSet* left = nullptr;
  OnContext(m_context.Get(), [&] { left = own->SE_GetLookupRecord(); });
  EXPECT_EQ(left, nullptr);
  if (left) left->ReleaseRef();
  EXPECT_EQ(m_path->Selector().Get(), static_cast<ISE_TBCPS*>(recorder.Get()));
  EXPECT_FALSE(m_path->SE_GetPathInfo().lookup);
}

// A path whose session was made with a selector of the test's takes it in place of making its own and
// initialises it with the session's record; a given selector that fails to initialise fails the making (and
// the session's with it). The path's end uninitialises a selector it took, once.
TEST_F(PathTest, TakesTheSelectorItsSessionWasMadeWith) {
  for (const bool failInit : {false, true}) {
    SCOPED_TRACE(failInit ? "fails to initialise" : "initialises");
    SE_Ref<RecordingSelector> given = Recorder(800);
    given->failInit = failInit;
    m_path = std::make_unique<CSE_TBPath>(*m_host);
    EXPECT_EQ(m_path->SE_Make(m_link.Get(), given.Get()), !failInit);
    EXPECT_EQ(given->Count("init"), 1);
    EXPECT_EQ(m_path->Selector().Get(), failInit ? nullptr : static_cast<ISE_TBCPS*>(given.Get()));
    if (!failInit) {
      const _tsCPSInitParams init = given->Init();
      EXPECT_EQ(Text(init.m_name), "device session");
      EXPECT_EQ(init.m_device, m_tbil.Get());
      EXPECT_EQ(init.m_context, m_context.Get());
      EXPECT_EQ(init.m_deviceProps, static_cast<ISE_SMPropSet*>(m_link.Get()));
      EXPECT_EQ(InfoOnTheContext().maxBitRate, 800u);
    }
    m_path.reset();
    Settle();
    EXPECT_EQ(given->Count("uninit"), failInit ? 0 : 1);
  }
}

// A selector put in place (before an open): taken when it initialises, with the old one uninitialised on the
// context once and the snapshot refreshed before the call returns; a null one or one that fails to
// initialise changes nothing.
TEST_F(PathTest, PutsASelectorInPlace) {
  const struct {
    const char* name;
    bool give;      // a selector is given (else null)
    bool failInit;  // it fails to initialise
    bool taken;
  } cases[] = {
      {"initialises", true, false, true},
      {"fails to initialise", true, true, false},
      {"null", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakePath();
    SE_Ref<RecordingSelector> first = Recorder(700);
    m_path->SE_SetPathSelector(first.Get());
    ASSERT_EQ(m_path->Selector().Get(), static_cast<ISE_TBCPS*>(first.Get()));
    SE_Ref<RecordingSelector> next = Recorder(900);
    next->failInit = c.failInit;
    next->connType = SE_CONN_RELAY;
    next->relayClientId = "client-9";
    next->relayAddress = "127.0.0.9";
    m_path->SE_SetPathSelector(c.give ? next.Get() : nullptr);
    // The snapshot is there when the call returns, read on this thread.
    const CSE_TBPath::SPathInfo info = m_path->SE_GetPathInfo();
    EXPECT_TRUE(info.selector);
    EXPECT_EQ(info.maxBitRate, c.taken ? 900u : 700u);
    EXPECT_EQ(info.type, c.taken ? SE_CONN_RELAY : SE_CONN_NONE);
    EXPECT_EQ(Text(info.relayClientId), c.taken ? "client-9" : "");
    EXPECT_EQ(Text(info.relayAddress), c.taken ? "127.0.0.9" : "");
    EXPECT_EQ(info.relayKnown, c.taken);
    EXPECT_EQ(info.relayPort, c.taken ? 443u : 0u);
    EXPECT_EQ(m_path->Selector().Get(), static_cast<ISE_TBCPS*>(c.taken ? next.Get() : first.Get()));
    Settle();
    EXPECT_EQ(first->Count("uninit"), c.taken ? 1 : 0);
    EXPECT_EQ(next->Count("uninit"), 0);
    EXPECT_EQ(first->Count("uninit off the context") + next->Count("uninit off the context"), 0);
    EXPECT_EQ(first->ReadsOffTheContext() + next->ReadsOffTheContext(), 0)
        << "the selector is read on the context only";
    m_path.reset();
    Settle();
    // The path's end uninitialises the selector it holds, once.
    EXPECT_EQ((c.taken ? next : first)->Count("uninit"), 1);
  }
}

// Readers on other threads take the snapshot and the selector while the owner swaps selectors, each with a
// winner of its own: every snapshot read is one selector's whole, and after each swap the owner reads the new
// one. Each replaced selector is uninitialised once, on the context; no selector is read off it.
TEST_F(PathTest, SnapshotReadWhileTheOwnerSwapsSelectors) {
  MakePath();
  ASSERT_TRUE(InfoOnTheContext().selector);
  constexpr int kReaders = 3;
  constexpr uint32_t kSwaps = 40;
  std::atomic<bool> stop{false};
  std::atomic<int> readersThatRead{0};
  std::atomic<uint32_t> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t)
    readers.emplace_back([&] {
      const auto end = std::chrono::steady_clock::now() + 60s;
      for (int i = 0; i < 2000000 && !stop.load() && std::chrono::steady_clock::now() < end; ++i) {
        const CSE_TBPath::SPathInfo info = m_path->SE_GetPathInfo();
        // The path's own selector has no winner; each swapped one a relay named after its bit rate.
        const bool own = info.maxBitRate == CSE_TBCPS::kDefaultBitRate && info.type == SE_CONN_NONE &&
                         info.relayClientId.Length() == 0;
        const bool swapped = info.type == SE_CONN_RELAY && info.relayKnown &&
                             Text(info.relayClientId) == "c" + std::to_string(info.maxBitRate);
        if (!info.selector || !(own || swapped)) torn.fetch_add(1);
        (void)m_path->Selector();
        (void)m_path->LookupRecord();
        if (i == 0) readersThatRead.fetch_add(1);
      }
    });
  std::vector<SE_Ref<RecordingSelector>> swapped;
  const auto end = std::chrono::steady_clock::now() + 60s;
  for (uint32_t i = 0; i < kSwaps || (readersThatRead.load() < kReaders && i < 10 * kSwaps &&
                                      std::chrono::steady_clock::now() < end);
       ++i) {
    SE_Ref<RecordingSelector> s = Recorder(1000 + i);
    s->connType = SE_CONN_RELAY;
    s->relayClientId = "c" + std::to_string(1000 + i);
    s->relayAddress = "127.0.0.1";
    m_path->SE_SetPathSelector(s.Get());
    EXPECT_EQ(m_path->SE_GetPathInfo().maxBitRate, 1000 + i) << "the owner reads the selector it put in place";
    swapped.push_back(s);
  }
  EXPECT_EQ(readersThatRead.load(), kReaders) << "a reader never ran while the owner swapped";
  stop.store(true);
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0u);
  Settle();
  for (size_t i = 0; i < swapped.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(swapped[i]->Count("uninit"), i + 1 < swapped.size() ? 1 : 0);
    EXPECT_EQ(swapped[i]->ReadsOffTheContext(), 0);
    for (const std::string& call : swapped[i]->Calls())
      EXPECT_EQ(call.find("off the context"), std::string::npos) << call;
  }
}

// The path goes while its selector has work under way (a lookup the fake holds, a connect to a port that
// never answers): the selector is uninitialised once, on the context when there is one (at once when the
// path goes there, else posted), on the going thread when the context has ended; what was under way reports
// to nobody afterwards.
TEST_F(PathTest, UninitialisesASelectorWithWorkUnderWay) {
  SE_CPSTest::SilentPort silent;
  enum class Work { Lookup, Connect };
  enum class From { OffTheContext, OnTheContext, EndedContext, PathsEnd };
  const struct {
    const char* name;
    Work work;
    From from;
  } cases[] = {
      {"lookup held, off the context", Work::Lookup, From::OffTheContext},
      {"lookup held, on the context", Work::Lookup, From::OnTheContext},
      {"lookup held, by the path's end", Work::Lookup, From::PathsEnd},
      {"connect pending, off the context", Work::Connect, From::OffTheContext},
      {"connect pending, on the context", Work::Connect, From::OnTheContext},
      {"context ended", Work::Lookup, From::EndedContext},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_control->Clear();
    SE_Ref<EndedContext> ended(new EndedContext);
    if (c.from == From::EndedContext) m_host->context = ended.Get();
    MakePath();
    SE_Ref<RecordingSelector> recorder = Recorder();
    m_path->SE_SetPathSelector(recorder.Get());
    ASSERT_EQ(m_path->Selector().Get(), static_cast<ISE_TBCPS*>(recorder.Get()));
    if (c.work == Work::Lookup) {
      ServeLookup("[" + SE_CPSTest::Mode(1, 4, 1) + "]", m_sim.Port(), "ok", kFid, "", "held");
      // On an ended context the lookup cannot be posted: the start fails, as it would for the session.
      const SE::SE_Result r = m_path->InitWanDiscovery(m_fid.Get());
      if (c.from != From::EndedContext) EXPECT_EQ(r, SE::SE_TB_OK);
    } else {
      m_host->analytics.SetFieldSet(m_analytics.Get());
      const _tsCPSConnParams params = Params(SE_CPSFlag::Direct, silent.Port());
      OnContext(m_context.Get(), [&] {
        const SE_Ref<ISE_TBCPS> selector = m_path->Selector();
        m_path->AttachAnalytics(selector.Get());
        SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(selector->SE_Connect(0, &params, m_control.Get()));
        EXPECT_FALSE(e);
      });
    }
    switch (c.from) {
      case From::OffTheContext:
      case From::EndedContext:
        m_path->SE_UnInitialize();
        break;
      case From::OnTheContext:
        OnContext(m_context.Get(), [&] {
          m_path->SE_UnInitialize();
          // At once, not posted.
          EXPECT_EQ(recorder->Count("uninit"), 1);
        });
        break;
      case From::PathsEnd:
        break;
    }
    if (c.from != From::PathsEnd) {
      EXPECT_FALSE(m_path->Selector());
      EXPECT_EQ(m_path->SE_LogCpsData(0x70000), SE::SE_TB_FAIL) << "no selector any more";
    }
    m_path.reset();
    if (c.work == Work::Lookup) Release("held");
    Settle();
    Settle();
    if (c.from == From::EndedContext) {
      EXPECT_EQ(recorder->Count("uninit off the context"), 1);
      EXPECT_EQ(recorder->Count("uninit"), 0);
    } else {
      EXPECT_EQ(recorder->Count("uninit"), 1);
      EXPECT_EQ(recorder->Count("uninit off the context"), 0);
    }
    EXPECT_EQ(m_control->Count(SE_TBTestNotice::kConnected) + m_control->Count(SE_TBTestNotice::kConnFailed), 0u)
        << "a notice after the selector was uninitialised";
    m_host->context = m_context.Get();
  }
}

// SE_LogCpsData has the selector write the connect's outcome on the context, with the host's field set handed
// over first when there is one; without a selector it fails. After a real connect to the simulator the
// fields are in the field set when the call returns.
TEST_F(PathTest, LogCpsDataWithAndWithoutAFieldSet) {
  const struct {
    const char* name;
    bool selector;
    bool fieldSet;
    bool connect;  // to the simulator first (a connect needs the field set)
    SE::SE_Result answer;
    std::vector<std::string> calls;  // of the selector after the connect
  } cases[] = {
      {"no selector", false, true, false, SE::SE_TB_FAIL, {}},
      {"no field set", true, false, false, SE::SE_TB_OK, {"stats 0x70000"}},
      {"field set", true, true, false, SE::SE_TB_OK, {"field set", "stats 0x70000"}},
      {"field set, after a connect", true, true, true, SE::SE_TB_OK, {"field set", "stats 0x70000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<RecordingFields> fields(new RecordingFields);
    m_host = std::make_unique<PathHostDouble>(m_context.Get(), m_tbil.Get());
    if (c.fieldSet) m_host->analytics.SetFieldSet(fields.Get());
    m_path = std::make_unique<CSE_TBPath>(*m_host);
    SE_Ref<RecordingSelector> recorder = Recorder();
    if (c.selector) {
      ASSERT_TRUE(m_path->SE_Make(m_link.Get()));
      m_path->SE_SetPathSelector(recorder.Get());
    }
    m_control->Clear();
    if (c.connect) {
      const _tsCPSConnParams params = Params(SE_CPSFlag::Direct, m_sim.Port());
      OnContext(m_context.Get(), [&] {
        m_path->AttachAnalytics(recorder.Get());
        SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(recorder->SE_Connect(0, &params, m_control.Get()));
        EXPECT_FALSE(e);
      });
      EXPECT_EQ(Outcome().id, SE_TBTestNotice::kConnected);
    }
    std::vector<std::string> before = recorder->Calls();
    fields->Clear();
    EXPECT_EQ(m_path->SE_LogCpsData(0x70000), c.answer);
    std::vector<std::string> calls = recorder->Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before.size()));
    EXPECT_EQ(calls, c.calls);
    if (c.fieldSet && c.selector) {
      EXPECT_EQ(recorder->FieldSet(), static_cast<ISE_LogAnalytics*>(fields.Get()));
    }
    const auto written = fields->Fields();
    if (c.connect) {
      // The winner's type and port are written by the time the call returns.
      ASSERT_TRUE(written.count(5594));
      EXPECT_EQ(std::get<std::string>(written.at(5594)), "TCP");
      EXPECT_TRUE(written.count(5570));
    } else {
      EXPECT_TRUE(written.empty()) << "fields without a connect";
    }
    m_path.reset();
    Settle();
  }
}

// The calls that wait for the context give up after kContextCallMs of engine time when the context is stuck,
// answer 0x80030000 and never run afterwards; a context that comes free in time runs them and they answer as
// the selector does.
TEST_F(PathTest, CallsThatWaitForAStuckContext) {
  enum class Call { LogCpsData, InitWanDiscovery };
  const struct {
    const char* name;
    Call call;
    bool freeInTime;  // the context comes free at half the bound
  } cases[] = {
      {"LogCpsData, stuck", Call::LogCpsData, false},
      {"LogCpsData, free in time", Call::LogCpsData, true},
      {"InitWanDiscovery, stuck", Call::InitWanDiscovery, false},
      {"InitWanDiscovery, free in time", Call::InitWanDiscovery, true},
  };
  const std::string ran[] = {"stats 0x70000", "lookup"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakePath();
    SE_Ref<RecordingSelector> recorder = Recorder();
    m_path->SE_SetPathSelector(recorder.Get());
    ServeLookup("[" + SE_CPSTest::Mode(1, 4, 1) + "]", m_sim.Port());
    // The context is kept busy until the test lets it go (bounded in real time).
    std::promise<void> letGo;
    std::shared_future<void> free = letGo.get_future().share();
    std::promise<void> busy;
    std::thread holder([&] {
      OnContext(m_context.Get(), [&] {
        busy.set_value();
        free.wait_for(60s);
      });
    });
    if (busy.get_future().wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << "the context never ran the holder";
      letGo.set_value();
      holder.join();
      return;
    }
    {
      SE_OSAL::SE_ManualClock clock;
      std::atomic<bool> done{false};
      SE::SE_Result answer = 0;
      std::thread caller([&] {
        answer = c.call == Call::LogCpsData ? m_path->SE_LogCpsData(0x70000) : m_path->InitWanDiscovery(m_fid.Get());
        done.store(true);
      });
      const std::chrono::milliseconds bound(CSE_TBPath::kContextCallMs);
      if (c.freeInTime) {
        clock.Advance(bound / 2);
        letGo.set_value();
        // Real time (bounded) for the context to run the call.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
      } else {
        // Engine time moves until the call gives up, however late the caller starts (bounded in steps and
        // real time); the context is let go afterwards in any case, so the caller cannot hang.
        const auto end = std::chrono::steady_clock::now() + 30s;
        for (int step = 0; step < 20000 && !done.load() && std::chrono::steady_clock::now() < end; ++step) {
          clock.Advance(500ms);
          std::this_thread::sleep_for(2ms);
        }
        EXPECT_TRUE(done.load()) << "the call did not give up";
        EXPECT_GE(clock.Elapsed(), bound);
        letGo.set_value();
      }
      caller.join();
      EXPECT_TRUE(done.load());
      EXPECT_EQ(answer, c.freeInTime ? SE::SE_TB_OK : SE::SE_TB_FAIL);
    }
    holder.join();
    Settle();
    // A withdrawn call never runs, not even once the context is free.
    EXPECT_EQ(recorder->Count(ran[static_cast<int>(c.call)]), c.freeInTime ? 1 : 0);
    m_path.reset();
    Settle();
  }
}

}  // namespace SE_PathTest
