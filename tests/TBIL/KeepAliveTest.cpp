// The keep-alive object of a device session on its own. Its side of the session is a small double that
// records what it is asked and hands out pings the test completes; its timers go to a recording context
// (the tables) or to a real execution context on the manual clock (the ping period, three missed pings
// and the reconnection window in engine time, which a test runs in milliseconds).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceSessionSupport.h"
#include "OSAL/Clock.h"
#include "RequestTestSupport.h"
#include "SM/Error.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

namespace keep_alive_test {

using Ms = std::chrono::milliseconds;

// "{operation, code}" of an error, "{}" for none.
std::string KeepAliveErrorText(ISE_SMError* error) {
  if (!error) return "{}";
  char text[48];
  std::snprintf(text, sizeof text, "{%d, 0x%08x}", error->SE_GetOperation(), static_cast<unsigned>(error->SE_GetCode()));
  return text;
}

// A ping as the session makes it, a device request (of no session here) that the test completes.
class KeepAlivePing final : public CSE_TBRequest {
 public:
  KeepAlivePing() : CSE_TBRequest(nullptr, nullptr) {}
  void MarkSent() { SE_MarkSent(); }
  void MarkReplied() { SE_MarkReplied(); }
};

// A context that only records the timers set and killed on it, into the host's call list.
class KeepAliveTimerLog final : public ISE_SMExecContext {
 public:
  KeepAliveTimerLog(std::vector<std::string>& calls, ISE_SMNotify* receiver) : m_calls(calls), m_receiver(receiver) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostMessage(ISE_SMNotify*, const ISE_SMNotify::SParams&) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostCall(ISE_BaseEx*, SE_SMCall) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_AddNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_RemoveNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_SetTimer(ISE_SMNotify* receiver, uint32_t id, uint32_t ms) override {
    m_calls.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    if (receiver != m_receiver) m_calls.push_back("a timer of another receiver");
    return SE::SE_SM_OK;
  }
  SE::SE_Result SE_KillTimer(ISE_SMNotify* receiver, uint32_t id) override {
    m_calls.push_back("kill " + std::to_string(id));
    if (receiver != m_receiver) m_calls.push_back("a timer of another receiver");
    return SE::SE_SM_OK;
  }
  int32_t SE_IsCurrent() override { return 1; }

 private:
  std::vector<std::string>& m_calls;
  ISE_SMNotify* const m_receiver;
};

// The session's side. Everything it is asked that has an effect goes into calls, in order, together with
// the timers of the recording context; the pings it hands out are kept in pings. With a real context
// (context set by the test) the timers' expiries come back through OnNotify on that context's thread.
class KeepAliveHostDouble final : public ISE_TBKeepAliveHost, public ISE_TBDeviceAnalyticsHost {
 public:
  KeepAliveHostDouble() : m_timerLog(calls, static_cast<ISE_SMNotify*>(this)), context(&m_timerLog) {}

  // ISE_SMNotify: the timers of a real context.
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams& params) override {
    if (params.messageId != SE_SMMsg::kTimer) return SE::SE_TB_FAIL;
    if (!keepAlive.OnTimer(params.value)) calls.push_back("timer " + std::to_string(params.value) + " not taken");
    return SE::SE_TB_OK;
  }

  ISE_SMExecContext* SE_GetExecContext() override { return context; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    auto* ping = dynamic_cast<KeepAlivePing*>(request);
    if (!ping) {
      calls.push_back("a request that is not a ping");
      return SE::SE_TB_FAIL;
    }
    pings.push_back(SE_Ref<KeepAlivePing>(ping));
    // A ping that fails as it is submitted (the send fails) completes before the submission returns.
    if (failAtSubmit) takenAtSubmit = Complete(failAtSubmit);
    return SE::SE_TB_OK;
  }
  uint16_t SE_GetSessionId() const override { return sessionId; }
  CSE_TBDeviceAnalytics& SE_Analytics() override { return analytics; }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    if (id != 200 || !product) return SE::SE_TB_FAIL;
    value = *product;
    return SE::SE_TB_OK;
  }
  bool KeepAliveConnected() override { return connected; }
  CSE_TBRequest* KeepAliveNewPing() override {
    if (!canMakePings) return nullptr;
    auto* ping = new KeepAlivePing;
    ping->AddRef();
    return ping;
  }
  bool KeepAliveClosing() override { return closing; }
  void KeepAliveReconnect() override {
    calls.push_back("reconnect");
    ++reconnects;
  }
  void OnConnectionClosed(ISE_SMError* error) override { calls.push_back("closed " + KeepAliveErrorText(error)); }
  void OnConnectionError(ISE_SMError* error) override { calls.push_back("given up " + KeepAliveErrorText(error)); }
  void SignalCloseWith(ISE_SMError* error) override { calls.push_back("end " + KeepAliveErrorText(error)); }

  // ISE_TBDeviceAnalyticsHost.
  void PingForRoundTrip() override { ++roundTripPings; }
  void OnRoundTripMeasured() override { ++measured; }

  // Completes the last ping handed out (error null: answered) and hands its completion to the object as
  // the session's routing does; false when there is no ping or the object did not take it.
  bool Complete(ISE_SMError* error) {
    if (pings.empty()) return false;
    SE_Ref<KeepAlivePing> ping = pings.back();
    ping->SE_Complete(error);
    return keepAlive.OnRequestComplete(ping.Get());
  }

  // The host's own calls without the timers'.
  std::vector<std::string> Endings() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("set ", 0) != 0 && c.rfind("kill ", 0) != 0) out.push_back(c);
    return out;
  }

 private:
  KeepAliveTimerLog m_timerLog;

 public:
  std::vector<std::string> calls;
  std::vector<SE_Ref<KeepAlivePing>> pings;
  ISE_SMExecContext* context;
  bool connected = true;
  bool closing = false;
  bool canMakePings = true;
  ISE_SMError* failAtSubmit = nullptr;
  bool takenAtSubmit = false;
  uint16_t sessionId = 0;
  std::optional<uint32_t> product;
  int reconnects = 0;
  int roundTripPings = 0;
  int measured = 0;
  CSE_TBDeviceAnalytics analytics{*this};
  CSE_TBKeepAlive keepAlive{*this};
};

SE_Ref<ISE_SMError> KeepAliveError(int32_t operation, SE::SE_Result code) {
  return SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(operation, code));
}

// The refusal a missed ping carries, and its text.
const SE::SE_Result kRefused = SE::SE_TBReplyResult(1);
const std::string kRefusedText = "{4, 0x80050001}";

TEST(KeepAliveTest, PingBudget) {
  // Each step is a ping timer expiry and that ping's outcome: a answered, m missed (refused by the device);
  // s is a new start (the session ready again). The budget is 3 missed pings in a row.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> endings;
  };
  const Case cases[] = {
      {"all answered", "aaaa", {}},
      {"one missed", "maaa", {}},
      {"two missed in a row", "mma", {}},
      {"three missed in a row end it", "mmm", {"closed " + kRefusedText}},
      {"an answer after a miss gives the budget back", "mmammammm", {"closed " + kRefusedText}},
      {"misses between answers never end it", "mamamamma", {}},
      {"a new start gives the budget back", "mmsmm", {}},
      {"a new start, then three missed", "mmsmmm", {"closed " + kRefusedText}},
  };
  SE_Ref<ISE_SMError> refused = KeepAliveError(4, kRefused);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<KeepAliveHostDouble> host(new KeepAliveHostDouble);
    size_t pings = 0;
    for (const char* s = c.steps; *s; ++s) {
      if (*s == 's') {
        host->keepAlive.Start();
        continue;
      }
      ASSERT_TRUE(host->keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing));
      ASSERT_EQ(host->pings.size(), ++pings);
      ASSERT_TRUE(host->Complete(*s == 'm' ? refused.Get() : nullptr));
    }
    EXPECT_EQ(host->Endings(), c.endings);
  }
}

TEST(KeepAliveTest, WhenAPingIsSent) {
  SE_Ref<KeepAliveHostDouble> host(new KeepAliveHostDouble);
  CSE_TBKeepAlive& keepAlive = host->keepAlive;
  // The start arms the ping timer with the ping period, the default or the one set (property 250).
  keepAlive.Start();
  EXPECT_EQ(keepAlive.PingPeriod(), 10000u);
  keepAlive.SetPingPeriod(5000);
  keepAlive.Start();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"set 0 10000", "set 0 5000"}));
  // One ping at a time: an expiry while one is outstanding sends none.
  keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  EXPECT_EQ(host->pings.size(), 1u);
  // Another request's completion is not the ping's.
  SE_Ref<KeepAlivePing> other(new KeepAlivePing);
  other->SE_Complete(nullptr);
  EXPECT_FALSE(keepAlive.OnRequestComplete(other.Get()));
  EXPECT_FALSE(keepAlive.OnRequestComplete(nullptr));
  ASSERT_TRUE(host->Complete(nullptr));
  // Its completion handled, the same ping is not taken again.
  EXPECT_FALSE(keepAlive.OnRequestComplete(host->pings.back().Get()));
  // Without the control connection, or when no ping can be made, nothing is sent; the next expiry tries.
  host->connected = false;
  keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  host->connected = true;
  host->canMakePings = false;
  keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  EXPECT_EQ(host->pings.size(), 1u);
  host->canMakePings = true;
  keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  EXPECT_EQ(host->pings.size(), 2u);
  ASSERT_TRUE(host->Complete(nullptr));
  // A ping that completes before its submission returns is taken as the ping (it counts against the
  // budget), and the next expiry sends the next one.
  SE_Ref<ISE_SMError> refused = KeepAliveError(4, kRefused);
  host->failAtSubmit = refused.Get();
  for (size_t n = 3; n <= 5; ++n) {
    host->takenAtSubmit = false;
    keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
    EXPECT_EQ(host->pings.size(), n);
    EXPECT_TRUE(host->takenAtSubmit);
  }
  EXPECT_EQ(host->Endings(), std::vector<std::string>{"closed " + kRefusedText});
  host->failAtSubmit = nullptr;
  // The timers of the other ids are not this object's; the clean-up stops its three.
  host->calls.clear();
  EXPECT_FALSE(keepAlive.OnTimer(1));
  EXPECT_FALSE(keepAlive.OnTimer(4));
  keepAlive.StopTimers();
  EXPECT_EQ(host->calls, (std::vector<std::string>{"kill 0", "kill 2", "kill 3"}));
}

TEST(KeepAliveTest, RoundTripPingsFollowEachOther) {
  // While a measurement runs, an answered ping is followed at once by the next; each ping's response time
  // is a sample (a missed one counts 0 ms), and the third ends the measurement.
  SE_OSAL::SE_ManualClock clock;
  SE_Ref<KeepAliveHostDouble> host(new KeepAliveHostDouble);
  host->analytics.StartRoundTrip();
  EXPECT_EQ(host->roundTripPings, 1);  // the measurement's own first ping goes through the session
  host->keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  ASSERT_EQ(host->pings.size(), 1u);
  const uint32_t times[] = {40, 80};
  for (uint32_t ms : times) {
    host->pings.back()->MarkSent();
    clock.Advance(Ms(ms));
    host->pings.back()->MarkReplied();
    ASSERT_TRUE(host->Complete(nullptr));
  }
  // Two answers, two pings that followed at once; the third is missed and ends the measurement.
  ASSERT_EQ(host->pings.size(), 3u);
  SE_Ref<ISE_SMError> refused = KeepAliveError(4, kRefused);
  ASSERT_TRUE(host->Complete(refused.Get()));
  EXPECT_EQ(host->measured, 1);
  EXPECT_EQ(host->analytics.RoundTripAverage(), 40u);  // (40 + 80 + 0) / 3
  EXPECT_FALSE(host->analytics.IsMeasuringRoundTrip());
  // Once it is over an answer is followed by nothing.
  host->keepAlive.OnTimer(CSE_TBKeepAlive::kTimerPing);
  ASSERT_TRUE(host->Complete(nullptr));
  EXPECT_EQ(host->pings.size(), 4u);
  EXPECT_TRUE(host->Endings().empty());
}

TEST(KeepAliveTest, ReconnectionWindow) {
  // Steps at engine times (ms from the case's start): c a peer close (or a failed reconnection) with its
  // error, n one without an error, t the reconnect timer expiring, o an open message completed, s the
  // session's clean-up stopping the timers.
  struct Step {
    uint32_t at;
    char what;
  };
  const SE_Ref<ISE_SMError> peerClosed = KeepAliveError(2, SE::SE_TB_FAIL);
  const std::string closedText = "{2, 0x80030000}";
  const std::string idChanged = "{3, 0x800300dc}";
  struct Case {
    const char* name;
    uint16_t sessionId;
    bool closing;
    std::vector<Step> steps;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"a close waits a second, then reconnects", 7, false, {{0, 'c'}, {1000, 't'}},
       {"set 2 1000", "kill 2", "reconnect"}},
      {"failed reconnections wait again up to 60000 ms after the first close", 7, false,
       {{0, 'c'}, {1000, 't'}, {1000, 'c'}, {60000, 'c'}},
       {"set 2 1000", "kill 2", "reconnect", "set 2 1000", "set 2 1000"}},
      {"a close past the window ends the session with its error", 7, false, {{0, 'c'}, {60001, 'c'}},
       {"set 2 1000", "kill 2", "end " + closedText}},
      {"past the window without an error: the session id changed", 7, false, {{0, 'n'}, {60001, 'n'}},
       {"set 2 1000", "kill 2", "end " + idChanged}},
      {"the window counts from the first close", 7, false, {{0, 'c'}, {59000, 'c'}, {61000, 'c'}},
       {"set 2 1000", "set 2 1000", "kill 2", "end " + closedText}},
      {"a completed open starts a new window", 7, false, {{0, 'c'}, {30000, 'o'}, {70000, 'c'}, {130000, 'c'}},
       {"set 2 1000", "set 2 1000", "set 2 1000"}},
      {"without a session id the session ends at once", 0, false, {{0, 'c'}}, {"end " + closedText}},
      {"without a session id or an error", 0, false, {{0, 'n'}}, {"end " + idChanged}},
      {"a running close is left to end it", 7, true, {{0, 'c'}, {70000, 'c'}}, {}},
      {"an expiry posted before the clean-up stopped the timer is stale", 7, false,
       {{0, 'c'}, {1000, 's'}, {1000, 't'}}, {"set 2 1000", "kill 0", "kill 2", "kill 3"}},
  };
  SE_OSAL::SE_ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<KeepAliveHostDouble> host(new KeepAliveHostDouble);
    host->sessionId = c.sessionId;
    host->closing = c.closing;
    uint32_t now = 0;
    for (const Step& s : c.steps) {
      clock.Advance(Ms(s.at - now));
      now = s.at;
      switch (s.what) {
        case 'c': host->keepAlive.OnConnectionReopen(peerClosed.Get()); break;
        case 'n': host->keepAlive.OnConnectionReopen(nullptr); break;
        case 't': ASSERT_TRUE(host->keepAlive.OnTimer(CSE_TBKeepAlive::kTimerReconnect)); break;
        case 'o': host->keepAlive.EndReconnectWindow(); break;
        case 's': host->keepAlive.StopTimers(); break;
        default: FAIL() << s.what;
      }
    }
    EXPECT_EQ(host->calls, c.calls);
  }
}

TEST(KeepAliveTest, StallTimer) {
  // Steps: e the stream reports a stall (OnStreamStalled), t its connection timed out (OnStreamRecvTimedOut),
  // x the stall timer expires, d the stall is disarmed (a lost connection, an open, an ending).
  struct Case {
    const char* name;
    const char* steps;
    bool connected;
    std::optional<uint32_t> product;
    const char* setting;  // the stream-stall setting, null for none
    std::vector<std::string> calls;
    bool armed;
  };
  const std::string givenUp = "given up {114, 0x80030000}";
  const Case cases[] = {
      {"a stall arms the timer once", "ee", true, 4, nullptr, {"set 3 60000"}, true},
      {"its expiry gives the connection up", "ex", true, 4, nullptr, {"set 3 60000", "kill 3", givenUp}, false},
      {"an expiry without a connection", "ex", false, 4, nullptr, {"set 3 60000", "kill 3"}, false},
      {"a disarmed timer expires without effect", "edx", true, 4, nullptr, {"set 3 60000", "kill 3"}, false},
      {"an expiry that was never armed", "x", true, 4, nullptr, {"kill 3"}, false},
      {"after an expiry the next stall arms again", "exe", true, 4, nullptr,
       {"set 3 60000", "kill 3", givenUp, "set 3 60000"}, true},
      {"after a disarm the next stall arms again", "ede", true, 4, nullptr, {"set 3 60000", "set 3 60000"}, true},
      {"a time-out of product 9 is a peer close", "t", true, 9, nullptr, {"set 2 1000"}, false},
      {"a time-out of another product is a stall", "t", true, 4, nullptr, {"set 3 60000"}, true},
      {"a time-out with no product known is a stall", "t", true, std::nullopt, nullptr, {"set 3 60000"}, true},
      {"the stall setting", "e", true, 4, "2500", {"set 3 2500"}, true},
      {"a stall setting of 0", "e", true, 4, "0", {"set 3 60000"}, true},
      {"a negative stall setting", "e", true, 4, "-5", {"set 3 60000"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setting) SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::StreamStallMs, c.setting);
    SE_Ref<KeepAliveHostDouble> host(new KeepAliveHostDouble);
    host->connected = c.connected;
    host->product = c.product;
    host->sessionId = 7;
    for (const char* s = c.steps; *s; ++s) {
      switch (*s) {
        case 'e': host->keepAlive.OnStreamError(); break;
        case 't': host->keepAlive.OnStreamTimeout(); break;
        case 'x': ASSERT_TRUE(host->keepAlive.OnTimer(CSE_TBKeepAlive::kTimerStall)); break;
        case 'd': host->keepAlive.DisarmStall(); break;
        default: FAIL() << *s;
      }
    }
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::StreamStallMs);
    EXPECT_EQ(host->calls, c.calls);
    EXPECT_EQ(host->keepAlive.StallArmed(), c.armed);
  }
}

// On a real execution context with the manual clock: the ping timer runs with its 10 s period, three
// missed pings end the connection 40 s after the start, and a peer close followed by reconnections that
// keep failing ends the session 61 s after the close, after 61 reconnections a second apart.
TEST(KeepAliveTest, PingPeriodAndWindowOnTheManualClock) {
  SE_TBILTest::ContextHolder holder;
  ASSERT_TRUE(holder.ctx);
  ISE_SMExecContext* context = holder.ctx.Get();
  SE_Ref<KeepAliveHostDouble> host(new KeepAliveHostDouble);
  host->context = context;
  SE_OSAL::SE_ManualClock clock;
  // Runs fn on the context; after a clock move, the expiries it posted have been handled once it returns.
  const auto onContext = [&](const std::function<void()>& fn) { return SE_TBTest::ContextRunner::Run(context, fn); };
  size_t pings = 0;
  const auto pingsNow = [&] {
    EXPECT_TRUE(onContext([&] { pings = host->pings.size(); }));
    return pings;
  };
  SE_Ref<ISE_SMError> refused = KeepAliveError(4, kRefused);

  ASSERT_TRUE(onContext([&] { host->keepAlive.Start(); }));
  clock.Advance(Ms(9999));
  EXPECT_EQ(pingsNow(), 0u);
  clock.Advance(Ms(1));
  ASSERT_EQ(pingsNow(), 1u);
  bool taken = false;
  ASSERT_TRUE(onContext([&] { taken = host->Complete(nullptr); }));
  EXPECT_TRUE(taken);
  // Three missed pings in a row, ten seconds apart.
  for (size_t n = 2; n <= 4; ++n) {
    clock.Advance(Ms(10000));
    ASSERT_EQ(pingsNow(), n);
    ASSERT_TRUE(onContext([&] { taken = host->Complete(refused.Get()); }));
    EXPECT_TRUE(taken);
  }
  EXPECT_EQ(clock.Elapsed(), Ms(40000));
  std::vector<std::string> endings;
  ASSERT_TRUE(onContext([&] { endings = host->Endings(); }));
  EXPECT_EQ(endings, std::vector<std::string>{"closed " + kRefusedText});

  // The peer closes; every reconnection fails the same way at once.
  const SE_Ref<ISE_SMError> peerClosed = KeepAliveError(2, SE::SE_TB_FAIL);
  ASSERT_TRUE(onContext([&] {
    host->keepAlive.StopTimers();
    host->calls.clear();
    host->sessionId = 7;
    host->keepAlive.OnConnectionReopen(peerClosed.Get());
  }));
  const auto closedAt = clock.Elapsed();
  int reconnects = 0;
  bool ended = false;
  for (int second = 0; second < 100 && !ended; ++second) {
    clock.Advance(Ms(999));
    ASSERT_TRUE(onContext([&] { EXPECT_EQ(host->reconnects, reconnects) << "before the second is up"; }));
    clock.Advance(Ms(1));
    ASSERT_TRUE(onContext([&] {
      EXPECT_EQ(host->reconnects, reconnects + 1);
      reconnects = host->reconnects;
      host->keepAlive.OnConnectionReopen(peerClosed.Get());
      ended = !host->Endings().empty() && host->Endings().back().rfind("end ", 0) == 0;
    }));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(reconnects, 61);
  EXPECT_EQ(clock.Elapsed() - closedAt, Ms(61000));
  ASSERT_TRUE(onContext([&] {
    host->keepAlive.StopTimers();
    EXPECT_EQ(host->Endings().back(), "end {2, 0x80030000}");
  }));
}

}  // namespace keep_alive_test
