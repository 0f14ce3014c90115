// Device-session tests against the device simulator: a fixture that starts the simulator with the engine's
// protocol constants, makes a device session through the device library and opens it on loopback with
// SE_Open (in session-key or fixed-key mode), a listener that drains the session's events as the player
// does, and helpers that read the simulator's log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Analytics/LogAnalytics.h"
#include "OSAL/Clock.h"
#include "OSAL/Sys.h"
#include "OSAL/Timer.h"
#include "PeerProcess.h"
#include "support/SimScripts.h"
#include "SM/Error.h"
#include "SM/PropSet.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/NoticeLabels.h"
#include "TBIL/Session/KeyDerivation.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBConn.h"
#include "TBTestSupport.h"
#include "UAL/Settings.h"

namespace SE_TBTest {

// One drained event: its id and its property set.
struct DrainedEvent {
  uint32_t id = 0;
  SE_Ref<ISE_SMPropSet> props;
  uint32_t Number(int32_t prop, bool* present = nullptr) const {
    CSE_SMValue v;
    const bool ok = props && SE::SE_Succeeded(props->SE_GetProperty(prop, v));
    if (present) *present = ok;
    return ok ? static_cast<uint32_t>(v) : 0;
  }
  bool Has(int32_t prop) const {
    bool present = false;
    Number(prop, &present);
    return present;
  }
  ISE_SMError* Error() const {
    CSE_SMValue v;
    if (!props || SE::SE_Failed(props->SE_GetProperty(SE_TBEventProp::Error, v)) || !v.GetBase()) return nullptr;
    return dynamic_cast<ISE_SMError*>(v.GetBase());
  }
};

// The session's listener: counts the 1300 notices (each on the context thread) and drains the queue on the
// test thread, as the player does after each notice.
class EventSink final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (p.messageId == SE::SE_TBMsg::kNewEvent) {
      ++notices;
      lastMask = p.value;
    }
    m_cv.notify_all();
    return SE::SE_TB_OK;
  }

  // Drains what is queued now into the drained list.
  void Drain(ISE_TBDevice* device) {
    device->SE_GetEventMask();
    for (;;) {
      ISE_SMPropSet* set = nullptr;
      if (device->SE_GetEvent(&set) != SE::SE_TB_OK) break;
      DrainedEvent e;
      e.props = SE_Ref<ISE_SMPropSet>::Adopt(set);
      e.id = e.Number(SE_TBEventProp::Id);
      drained.push_back(e);
    }
  }
  // Waits (bounded) until an event with id has been drained at or after position *from; on success *from
  // moves past it.
  // The notices are counted before each drain, not after it: the session raises a notice only for the
  // first event after the mask was read, so one queued while the drain runs (after it read the mask) may
  // have raised its notice before the wait begins, and no other follows; counted after the drain, that
  // notice would be taken as already seen and the wait would sleep out its bound with the event queued.
  bool WaitEvent(ISE_TBDevice* device, uint32_t id, DrainedEvent& out, size_t* from,
                 std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const int seen = Notices();
      Drain(device);
      for (size_t i = from ? *from : 0; i < drained.size(); ++i) {
        if (drained[i].id != id) continue;
        out = drained[i];
        if (from) *from = i + 1;
        return true;
      }
      std::unique_lock<std::mutex> g(m_lock);
      if (!m_cv.wait_until(g, end, [&] { return notices != seen; })) {
        ++boundsRunOut;
        g.unlock();
        Drain(device);
        for (size_t i = from ? *from : 0; i < drained.size(); ++i)
          if (drained[i].id == id) {
            out = drained[i];
            if (from) *from = i + 1;
            return true;
          }
        return false;
      }
    }
  }
  size_t CountDrained(uint32_t id) const {
    size_t n = 0;
    for (const auto& e : drained) n += e.id == id;
    return n;
  }
  int Notices() {
    std::lock_guard<std::mutex> g(m_lock);
    return notices;
  }

  std::vector<DrainedEvent> drained;  // test thread only
  int boundsRunOut = 0;                // waits that slept out their bound without a new notice; test thread only

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  int notices = 0;
  uint32_t lastMask = 0;
};

// A registered stream session that answers its property-set interface (ids 0 and 1), enumerates no
// properties, starts, stops and restarts as asked without doing anything, has no encoding parameters and
// asks for no error handling; doubles override what they answer.
class StreamDouble : public ISE_TBStream {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    if (!out || id > 1) return SE::SE_TB_FAIL;
    AddRef();
    *out = static_cast<ISE_SMPropSet*>(this);
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  void SE_Start(uint32_t, ISE_TBDevice*, ISE_SMNotify*, ISE_SMRequest**, ISE_TBStreamNotify*) override {}
  void SE_Stop(ISE_SMNotify*, ISE_SMRequest**) override {}
  void SE_Restart(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override {}
  void SE_UpdateEncodeParams(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override {}
  SE::SE_Result SE_GetEncodeParams(ISE_SMPropSet**) override { return SE::SE_TB_FAIL; }
  uint8_t SE_IsErrorHandlingRequired() override { return 0; }
};

// A registered stream session as the device session sees it (the stream session itself is not part of
// these tests): whether stream conditions end the session, its restarting property (2109), the player
// control mode it was given (2103), and how often it was stopped and restarted.
class StreamStandIn final : public StreamDouble {
 public:
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override {
    if (id != SE_TBStreamProp::ControlMode) return SE::SE_TB_FAIL;
    controlMode = static_cast<int32_t>(value);
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    if (id != SE_TBStreamProp::Restarting || !restartingReadable) return SE::SE_TB_FAIL;
    value = restarting;
    return SE::SE_TB_OK;
  }
  void SE_Stop(ISE_SMNotify*, ISE_SMRequest**) override { ++stops; }
  void SE_Restart(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override { ++restarts; }
  uint8_t SE_IsErrorHandlingRequired() override { return handling; }

  uint8_t handling = 0;
  bool restartingReadable = true;
  uint32_t restarting = 0;
  std::atomic<int32_t> controlMode{0};
  std::atomic<int> stops{0};
  std::atomic<int> restarts{0};
};

// A path selector for tests around the session's own one (ISE_TBCPS::GetCPSObject): it connects as that
// one does and reports what a test sets over it: the winner's type, a relay's shared port with its client id
// and address, the bit-rate limit; with reconnects set, SE_Reconnect connects again with the last connect's
// arguments (the session's own selector makes no reconnection). Notices pass on with this selector as
// theirs. It is not the owner of the connections: asked for the owner side (interface 122) it answers with
// its listener's, so the real selector hands a winning connection straight to the session, and what the
// session hands back goes to the real selector unchanged.
class TestPaths final : public ForwardingSelector, public ISE_TBPathListener {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override {
    ISE_TBPathListener* listener = m_listener;
    if (id == SE_IID::TBConnListener && listener) return listener->SE_GetOtherInterface(id, out);
    return SE::SE_TB_CPS_FAIL;
  }
  // The inner selector's notices pass on with this selector as theirs (another's as they come).
  void OnPathFailed(ISE_TBCPS* s, ISE_SMError* e) override {
    if (SE_Ref<ISE_TBPathListener> listener = Listener()) listener->OnPathFailed(Mine(s), e);
  }
  void OnPathConnected(ISE_TBCPS* s, ISE_TB_Conn* c) override {
    ++connects;
    if (SE_Ref<ISE_TBPathListener> listener = Listener()) listener->OnPathConnected(Mine(s), c);
  }
  void OnPathClosed(ISE_TBCPS* s, ISE_SMError* e) override {
    if (SE_Ref<ISE_TBPathListener> listener = Listener()) listener->OnPathClosed(Mine(s), e);
  }
  void OnPathSelecting(ISE_TBCPS* s) override {
    if (SE_Ref<ISE_TBPathListener> listener = Listener()) listener->OnPathSelecting(Mine(s));
  }
  SE::SE_Result Initialize(const _tsCPSInitParams& params) override { return m_inner->Initialize(params); }
  ISE_SMError* SE_Connect(uint8_t stream, const _tsCPSConnParams* params, ISE_TBPathListener* listener) override {
    if (stream) return m_inner->SE_Connect(1, params, listener);
    if (params) {
      m_params = *params;
      lastFlags = params->m_flags;
    }
    m_listener = listener;
    return m_inner->SE_Connect(0, params, this);
  }
  ISE_SMError* SE_NextConnect() override { return m_inner->SE_NextConnect(); }
  ISE_SMError* SE_Reconnect(uint8_t flag) override {
    ++reconnectAsks;
    if (!reconnects) return m_inner->SE_Reconnect(flag);
    return m_inner->SE_Connect(0, &m_params, this);
  }
  SE::SE_Result SE_Close(uint8_t role, ISE_SMError* reason) override { return m_inner->SE_Close(role, reason); }
  void SE_Stop() override { m_inner->SE_Stop(); }
  void UnInitialize() override {
    m_listener = nullptr;
    m_inner->UnInitialize();
  }
  uint32_t SE_GetMaxBitRate() override { return maxBitRate; }
  SE::SE_Result SE_GetCurrConnType(int32_t& type) override {
    m_inner->SE_GetCurrConnType(type);
    if (type != 0) type = connType;
    return SE::SE_TB_OK;
  }
  void SE_GetNwTypeUsed(CSE_UAL_Desc8& type) override { m_inner->SE_GetNwTypeUsed(type); }
  bool IsRISharedPortUsed() override { return sharedPort; }
  SE::SE_Result SE_GetRelayClientid(CSE_UAL_Desc8& id) override {
    if (connType == SE_CONN_RELAY) id = CSE_UAL_Desc8(relayClientId.c_str());
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address) override {
    if (connType == SE_CONN_RELAY) address = CSE_UAL_Desc8(relayIp.c_str());
    return SE::SE_TB_OK;
  }
  SE::SE_Result SE_GetRelayIp(CSE_UAL_Desc8& address, uint32_t& port) override {
    if (connType != SE_CONN_RELAY) return SE::SE_TB_CPS_FAIL;
    address = CSE_UAL_Desc8(relayIp.c_str());
    port = 80;
    return SE::SE_TB_OK;
  }
  void SE_SetLogInterface(ISE_LogAnalytics* analytics) override { m_inner->SE_SetLogInterface(analytics); }
  void LogCPSStats(SE::SE_Result result) override { m_inner->LogCPSStats(result); }
  SE::SE_Result InitiateVornexRequest(ISE_SMData* finderId) override { return m_inner->InitiateVornexRequest(finderId); }
  ISE_SMPropSet* SE_GetLookupRecord() override { return m_inner->SE_GetLookupRecord(); }

  // Set before the open; read after it.
  int32_t connType = SE_CONN_TCP;
  bool sharedPort = false;
  bool reconnects = false;
  uint32_t maxBitRate = 500;
  std::string relayClientId = "client-7";
  std::string relayIp = "127.0.0.1";
  std::atomic<int> connects{0};
  std::atomic<int> reconnectAsks{0};
  std::atomic<uint32_t> lastFlags{0};

 private:
  SE_Ref<ISE_TBPathListener> Listener() const { return SE_Ref<ISE_TBPathListener>(m_listener); }
  ISE_TBCPS* Mine(ISE_TBCPS* s) { return s == m_inner.Get() ? this : s; }

  _tsCPSConnParams m_params;
  ISE_TBPathListener* m_listener = nullptr;
};

// A field set that records what is written to it (the session only writes fields and asks whether
// logging is on).
class RecordingFields final : public ISE_LogAnalytics {
 public:
  using Value = std::variant<uint32_t, std::string>;
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue v) override {
    std::lock_guard<std::mutex> g(m_lock);
    const CSE_UAL_Desc8* text = v;
    if (text)
      fields[id] = std::string(text->Data() ? text->Data() : "", text->Length());
    else
      fields[id] = static_cast<uint32_t>(v);
    ++writes;
    return 0x70000;
  }
  SE::SE_Result SE_GetProperty(int32_t, CSE_SMValue&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result Initialize(ISE_ConfigService*, const CSE_UAL_Desc8&) override { return 0x70000; }
  void UnInitialize() override {}
  SE::SE_Result LogStats(const CSE_UAL_Desc8&, const CSE_SMValue&, const uint32_t&, const _LOGGER_FIELD_TYPE_E_&) override {
    return 0x70000;
  }
  SE::SE_Result SE_SendData(const uint32_t&, uint8_t, CSE_UAL_Desc8*) override { return 0x70000; }
  void ResetAnalyticsFields() override {}
  uint8_t SE_IsLoggingEnabled() override { return enabled; }
  void SE_EnableLogging(const uint32_t&, uint8_t) override {}
  SE::SE_Result SE_FlushAnalyticsData(const uint32_t&) override { return 0; }
  SE::SE_Result SE_SendCachedData() override { return 0x70000; }
  void SE_FlushCommonFields() override {}

  std::map<int32_t, Value> Fields() {
    std::lock_guard<std::mutex> g(m_lock);
    return fields;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    fields.clear();
    writes = 0;
  }
  uint8_t enabled = 1;
  int writes = 0;

 private:
  std::mutex m_lock;
  std::map<int32_t, Value> fields;
};

inline std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// A message (header and payload) of type with payload, as a request carries it before numbering.
inline std::vector<uint8_t> Message(uint32_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m(32 + payload.size());
  _tsSMTL_MsgHeader h;
  h.type = type;
  h.lengthWord = static_cast<uint32_t>(payload.size());
  SE_WriteMsgHeader(h, m.data());
  if (!payload.empty()) std::memcpy(m.data() + 32, payload.data(), payload.size());
  return m;
}

// Types of the messages the simulator received, in order, from log position since on.
inline std::vector<uint32_t> ReceivedTypes(const std::string& logReply) {
  std::vector<uint32_t> types;
  static const std::regex entry(R"re("dir":"in","what":"message","conn":\d+,"type":(\d+))re");
  for (auto it = std::sregex_iterator(logReply.begin(), logReply.end(), entry); it != std::sregex_iterator(); ++it)
    types.push_back(static_cast<uint32_t>(std::stoul((*it)[1])));
  return types;
}

// A look, without waiting, for an event with id drained at or after from (into out, from moving past it):
// true from the first time it is there, for a manual clock's AdvanceUntil.
inline std::function<bool()> EventArrived(EventSink& sink, ISE_TBDevice* device, uint32_t id, DrainedEvent& out,
                                          size_t& from) {
  auto arrived = std::make_shared<bool>(false);
  return [&sink, device, id, &out, &from, arrived] {
    if (!*arrived) *arrived = sink.WaitEvent(device, id, out, &from, std::chrono::milliseconds(0));
    return *arrived;
  };
}

// How long a session waits after its peer's close before it reconnects.
constexpr std::chrono::milliseconds kReconnectDelay(1000);

// A peer's close and the session's reconnect step after it on a manual clock. The clock stands still from
// the close until the session has taken it: taking it arms the step's timer, which must be the only engine
// timer due within the delay (the sessions of these tests ping once a
// minute). Only then does the clock move, in steps, until done() holds. closeIt makes the peer close; real
// time is bounded by a close never taken, engine time by the limit. *moved is the engine time from the
// close to done().
inline ::testing::AssertionResult ReconnectStepOnTheManualClock(const std::function<void()>& closeIt,
                                                               const std::function<bool()>& done,
                                                               std::chrono::milliseconds* moved) {
  // The step's timer is found by the session's own delay, which the caller checks against kReconnectDelay.
  const std::chrono::milliseconds delay(CSE_TBKeepAlive::kReconnectDelayMs);
  SE_OSAL::SE_ManualClock clock;
  const SE_OSAL::SE_Clock::TimePoint closed = SE_OSAL::SE_Clock::Now();
  if (SE_OSAL::SE_TimerClock::NextDue() <= closed + delay)
    return ::testing::AssertionFailure() << "an engine timer is due within the reconnect delay before the close";
  closeIt();
  // Real time (bounded) until the step's timer is armed, or until done() for a session that does not wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SE_OSAL::SE_TimerClock::NextDue() > closed + delay && !done()) {
    if (std::chrono::steady_clock::now() >= end)
      return ::testing::AssertionFailure() << "the session never took the peer's close";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool ok = clock.AdvanceUntil(done, std::chrono::milliseconds(50), 10 * delay);
  *moved = clock.Elapsed();
  if (!ok) return ::testing::AssertionFailure() << "not done " << moved->count() << " ms of engine time after the close";
  return ::testing::AssertionSuccess();
}

class DeviceSimFixture : public LibraryFixture {
 protected:
  static constexpr const char* kPassword = "tavra-test";
  static constexpr uint8_t kFinderId[16] = {0xf1, 0xd0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

  void SetUp() override {
    LibraryFixture::SetUp();
    m_sink = SE_Ref<EventSink>(new EventSink);
  }
  void TearDown() override {
    if (m_device) {
      End();
      m_device->SE_SetNotify(nullptr);
    }
    m_device.Reset();
    m_sim.Stop();
    LibraryFixture::TearDown();
  }

  // Starts the simulator with the engine's client key and rotation and the profile.
  void StartSim(const char* profile = "extended", std::vector<std::string> extra = {}) {
    CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
    CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
    std::vector<std::string> args = {"--quiet",    "--rotation", rotation.Data(), "--client-key", key.Data(),
                                     "--password", kPassword,    "--profile",     profile};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(m_sim.Start("devsim.py", args)) << m_sim.Error();
  }

  // The session's input at index as the player reads it (property 256 + index), held; none without one.
  SE_Ref<CSE_TBInput> InputAt(uint32_t index) {
    CSE_SMValue v;
    if (SE::SE_Failed(m_device->SE_GetProperty(256 + static_cast<int32_t>(index), v))) return {};
    return SE_Ref<CSE_TBInput>(dynamic_cast<CSE_TBInput*>(v.GetBase()));
  }
  // The number of the session's inputs as the player reads it (property 253).
  uint32_t InputCount() {
    CSE_SMValue v;
    EXPECT_EQ(m_device->SE_GetProperty(253, v), SE::SE_TB_OK);
    return static_cast<uint32_t>(v);
  }

  // Makes the session through the device library, with the sink as its listener; with selector, it is made
  // on the library's context with the test's path selector, as the library makes it with one of its own.
  void MakeDevice(ISE_TBCPS* selector = nullptr) {
    if (selector) {
      m_device = SE_Ref<CSE_TBDevice>::Adopt(CSE_TBDevice::SE_Create(m_context.Get(), m_tbil.Get(), selector));
    } else {
      ISE_TBDevice* device = nullptr;
      ASSERT_EQ(m_tbil->SE_CreateDevice(&device), SE::SE_TB_OK);
      ASSERT_NE(device, nullptr);
      m_device = SE_Ref<CSE_TBDevice>(dynamic_cast<CSE_TBDevice*>(device));
      device->ReleaseRef();
    }
    ASSERT_TRUE(m_device);
    m_device->SE_SetNotify(m_sink.Get());
    // The path selector's attempts need a field set, as the player attaches one; this one is never
    // initialised, so it records nothing.
    if (!m_fields) {
      ISE_LogAnalytics* fields = nullptr;
      ASSERT_TRUE(SE::SE_Succeeded(ISE_LogAnalytics::SE_GetLogAnalyticsInterface(&fields)));
      m_fields.Attach(fields);
    }
    m_device->SE_SetStatsInterface(m_fields.Get());
  }

  // Submits a message request through the session and waits for its completion.
  SE_Ref<CSE_TBMsgRequest> Exchange(uint32_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m = Message(type, payload);
    SE_Ref<CSE_TBMsgRequest> r = SE_Ref<CSE_TBMsgRequest>::Adopt(
        CSE_TBMsgRequest::SE_Create(m_device.Get(), nullptr, m.data(), static_cast<uint32_t>(m.size())));
    EXPECT_TRUE(r);
    if (!r) return r;
    EXPECT_EQ(m_device->SE_SubmitRequest(r.Get()), SE::SE_TB_OK);
    r->SE_CompletionEvent()->SE_Wait(30000);
    EXPECT_EQ(r->SE_IsCompleted(), 1);
    return r;
  }
  static SE::SE_Result Result(ISE_SMRequest* r) {
    ISE_SMError* e = nullptr;
    if (r->SE_GetResult(&e) != SE::SE_TB_OK) return SE::SE_TB_FAIL;
    const SE::SE_Result code = e ? e->SE_GetCode() : SE::SE_TB_OK;
    if (e) e->ReleaseRef();
    return code;
  }

  // Gives the session the simulator's address and the account, with a ping period long enough that no
  // ping runs during a test unless it asks for one.
  void SetConnectionData(const char* password = kPassword, uint32_t pingPeriod = 60000) {
    // Every connect carries the device's finder id, as the player gives it.
    SE_Ref<ISE_SMData> finderId;
    ASSERT_EQ(ISE_SMData::SE_SMNewData(finderId.Out()), 0);
    ASSERT_TRUE(finderId->SE_SetData(kFinderId, sizeof kFinderId));
    ASSERT_EQ(m_device->SE_SetProperty(201, CSE_SMValue(static_cast<ISE_BaseEx*>(finderId.Get()))), SE::SE_TB_OK);
    ASSERT_EQ(m_device->SE_SetProperty(202, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1"))), SE::SE_TB_OK);
    ASSERT_EQ(m_device->SE_SetProperty(203, CSE_SMValue(static_cast<uint32_t>(m_sim.Port()))), SE::SE_TB_OK);
    ASSERT_EQ(m_device->SE_SetProperty(206, CSE_SMValue(CSE_UAL_Desc16("admin"))), SE::SE_TB_OK);
    ASSERT_EQ(m_device->SE_SetProperty(207, CSE_SMValue(CSE_UAL_Desc16(password))), SE::SE_TB_OK);
    ASSERT_EQ(m_device->SE_SetProperty(250, CSE_SMValue(pingPeriod)), SE::SE_TB_OK);
  }

  // Starts an open and waits (bounded) for its completion: the open request, completed.
  SE_Ref<ISE_SMRequest> OpenRequest() {
    SE_Ref<ISE_SMRequest> r;
    EXPECT_EQ(m_device->SE_Open(nullptr, r.Out()), SE::SE_TB_OK);
    if (!r) return r;
    SE_Ref<CSE_SMRequest> impl = SE_QueryInterface<CSE_SMRequest>(r.Get(), SE_IID::SMRequestImpl);
    EXPECT_TRUE(impl);
    if (impl) impl->SE_CompletionEvent()->SE_Wait(60000);
    EXPECT_EQ(r->SE_IsCompleted(), 1);
    return r;
  }

  // Opens the session with SE_Open on the simulator's address. Without sessionKey the simulator answers
  // the key exchange with status 45, so the session goes on in fixed-key mode.
  void Open(bool sessionKey) {
    SetConnectionData();
    if (!sessionKey) {
      ASSERT_NE(m_sim.Control(SE_Test::SimScript("open-198-scheme-refused")).find("\"ok\":true"), std::string::npos);
    }
    SE_Ref<ISE_SMRequest> r = OpenRequest();
    ASSERT_TRUE(r);
    ASSERT_EQ(Result(r.Get()), SE::SE_TB_OK);
    ASSERT_EQ(SimHasSessionKey(), sessionKey);
    // The open's own events (102, 101) are not what the tests look for.
    m_sink->Drain(m_device.Get());
    m_sink->drained.clear();
  }

  // Whether the simulator's record of the session (by its id) holds a session key: the key exchange
  // succeeded on the device's side.
  bool SimHasSessionKey() {
    const std::string sessions = m_sim.Control(R"({"cmd":"sessions"})");
    const std::regex record(R"re(\{"session_id":\s*)re" + std::to_string(m_device->SE_GetSessionId()) +
                            R"re(,[^{}]*"key":\s*(true|false))re");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(sessions, m, record)) << sessions;
    return m.size() > 1 && m[1].str() == "true";
  }

  // Ends the session (if it is open) and waits for its event 104.
  void End() {
    if (!m_device->SE_GetFlags(SE_TBFlag::InUse)) return;
    ContextRunner::Run(m_context.Get(), [&] { SE_Ref<ISE_SMError>::Adopt(m_device->SE_SignalClose(nullptr)); });
    m_sink->drained.clear();
    DrainedEvent e;
    size_t from = 0;
    m_sink->WaitEvent(m_device.Get(), SE_TBEvent::Ended, e, &from);
  }

  // Pushes device event id with the simulator's default payload built from fields (a JSON object text).
  std::string Push(uint32_t event, const std::string& fields = "{}", const std::string& extra = "") {
    return m_sim.Control(R"({"cmd":"push","event":)" + std::to_string(event) + R"(,"fields":)" + fields + extra + "}");
  }
  std::string PushHex(uint32_t event, const std::string& hex, const std::string& extra = "") {
    return m_sim.Control(R"({"cmd":"push","event":)" + std::to_string(event) + R"(,"payload_hex":")" + hex + "\"" +
                         extra + "}");
  }
  std::string Errors() { return m_sim.Control(R"({"cmd":"errors"})"); }
  bool NoErrors() { return Errors().find(R"("errors":[])") != std::string::npos; }

  SE_Test::PeerProcess m_sim;
  SE_Ref<CSE_TBDevice> m_device;
  SE_Ref<EventSink> m_sink;
  SE_Ref<ISE_LogAnalytics> m_fields;
};

}  // namespace SE_TBTest
