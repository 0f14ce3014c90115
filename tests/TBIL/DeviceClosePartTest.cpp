// The close part of a device session on its own (CSE_TBDeviceClose): its side of the session is a double that
// records the traffic stopped, the flags, the events, the session id forgotten, the endings, the requests
// submitted and the close timer set and stopped on its context; the close request and its 104 are real.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "SM/ExecContext.h"
#include "SM/Request.h"
#include "TBIL/Session/TBDeviceClose.h"
#include "TBIL/Session/TBDeviceEvents.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/TBILResults.h"

namespace device_close_part_test {

std::string Hex(SE::SE_Result code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(code));
  return text;
}

// A context that records the host's timers set and stopped (not the requests' own) into the host's call list;
// nothing is posted.
class CloseContextDouble final : public ISE_SMExecContext {
 public:
  explicit CloseContextDouble(std::vector<std::string>& calls) : m_calls(calls) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostMessage(ISE_SMNotify*, const ISE_SMNotify::SParams&) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_PostCall(ISE_BaseEx*, SE_SMCall) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_AddNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_RemoveNotify(ISE_SMNotify*) override { return SE::SE_SM_FAIL; }
  SE::SE_Result SE_SetTimer(ISE_SMNotify* receiver, uint32_t id, uint32_t ms) override {
    if (receiver == m_receiver) m_calls.push_back("timer " + std::to_string(id) + " " + std::to_string(ms));
    return SE::SE_SM_OK;
  }
  SE::SE_Result SE_KillTimer(ISE_SMNotify* receiver, uint32_t id) override {
    if (receiver == m_receiver) m_calls.push_back("stop timer " + std::to_string(id));
    return SE::SE_SM_OK;
  }
  int32_t SE_IsCurrent() override { return 1; }
  ISE_SMNotify* m_receiver = nullptr;

 private:
  std::vector<std::string>& m_calls;
};

// The session's side of its close.
class CloseHostDouble final : public ISE_TBDeviceCloseHost {
 public:
  CloseHostDouble() { context->m_receiver = this; }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override { return SE::SE_TB_OK; }
  ISE_SMExecContext* SE_GetExecContext() override { return context.Get(); }
  ISE_SMError* SE_SendTBMessage(ISE_SMData*) override { return nullptr; }
  SE::SE_Result SE_SubmitRequest(CSE_SMRequest* request) override {
    SE_Ref<CSE_TBMsgRequest> msg = SE_QueryInterface<CSE_TBMsgRequest>(request, SE_IID::TBMsgRequest);
    calls.push_back(msg ? "submit " + std::to_string(msg->SE_GetMsgType()) : "submit close");
    submitted.push_back(SE_Ref<CSE_SMRequest>(request));
    return SE::SE_TB_OK;
  }
  uint8_t SE_IsLongKind() override { return 0; }
  uint8_t DoesBoxSupportMessage(uint32_t) override { return 1; }
  void SE_QueueEvent(uint32_t mask, uint32_t id, ISE_SMPropSet*) override {
    calls.push_back(mask == SE_TBEventMask::Event ? "event " + std::to_string(id) : "status");
  }
  // No configuration: the session never opened.
  CSE_TBConfig* SE_GetConfig() override { return nullptr; }
  uint32_t SE_GetFlags(uint32_t mask) const override { return flags & mask; }
  void SE_SetFlags(uint32_t mask, uint8_t set) override {
    flags = set ? (flags | mask) : (flags & ~mask);
    calls.push_back((set ? "set flags " : "clear flags ") + std::to_string(mask));
  }
  void CloseStopTraffic() override { calls.push_back("stop traffic"); }
  uint16_t SE_GetSessionId() const override { return sessionId; }
  void CloseForgetSessionId() override {
    sessionId = 0;
    calls.push_back("forget session id");
  }
  // Every ending, with its error's operation and code.
  void SignalCloseWith(ISE_SMError* error) override {
    calls.push_back(error ? "end " + std::to_string(error->SE_GetOperation()) + " " + Hex(error->SE_GetCode()) : "end");
  }

  // The close request and the last message request submitted, or null.
  CSE_TBRequest* CloseRequest() {
    for (const SE_Ref<CSE_SMRequest>& r : submitted)
      if (!SE_QueryInterface<CSE_TBMsgRequest>(r.Get(), SE_IID::TBMsgRequest))
        return static_cast<CSE_TBRequest*>(r.Get());
    return nullptr;
  }
  CSE_SMRequest* LastMessage() {
    for (auto it = submitted.rbegin(); it != submitted.rend(); ++it)
      if (SE_QueryInterface<CSE_TBMsgRequest>(it->Get(), SE_IID::TBMsgRequest)) return it->Get();
    return nullptr;
  }

  // Completes what is still running, the last submitted first, and lets it go: the requests hold the host.
  void Finish() {
    for (auto it = submitted.rbegin(); it != submitted.rend(); ++it) {
      (*it)->SE_Complete(nullptr);
      close.OnRequestComplete(it->Get());
    }
    submitted.clear();
  }

  std::vector<std::string> calls;
  std::vector<SE_Ref<CSE_SMRequest>> submitted;
  uint32_t flags = 0;
  uint16_t sessionId = 0;
  // The requests hold their context: it is held, not a member.
  SE_Ref<CloseContextDouble> context{new CloseContextDouble(calls)};
  CSE_TBDeviceClose close{*this};
};

TEST(DeviceCloseTest, TheCloseRunsItsStepsAndEndsTheSession) {
  // Steps: o the session is open, i it has session id 9, c a close (time-out 0) handing out its request,
  // C a close with time-out 300, n a close with neither listener nor request, s the close request starts,
  // m its 104 completes, k the close request completes, t it completes timed out, x the close timer expires,
  // y another timer expires, l the control connection is lost, r the close timer is re-armed after a quit,
  // u the clean-up stops the timer, R the close request's result, P whether a close is pending and
  // running.
  struct Case {
    const char* name;
    const char* steps;
    std::vector<std::string> expected;
  };
  const std::string timedOut = "end " + std::to_string(SE::SE_TBOp::kClose) + " " + Hex(SE::SE_TB_TIMED_OUT);
  const std::string open = std::to_string(SE_TBFlag::Open);
  const Case cases[] = {
      {"a session never opened: nothing is made", "n", {}},
      {"a close of a session that is not open fails", "csRP",
       {"submit close", "stop traffic", "result " + Hex(SE::SE_TB_SESSION_NOT_OPEN), "pending 0 running 0"}},
      {"an open session without a session id: the close succeeds at once", "ocsRPkP",
       {"submit close", "stop traffic", "timer 1 7000", "clear flags " + open, "event 103", "result ok",
        "pending 1 running 1", "end", "pending 0 running 0"}},
      {"an open session with a session id: 104 goes out, its end forgets the id", "oicsPmPkP",
       {"submit close", "stop traffic", "timer 1 7000", "clear flags " + open, "event 103", "submit 104",
        "pending 1 running 1", "forget session id", "pending 1 running 1", "end", "pending 0 running 0"}},
      {"a close with its own time-out", "oiCs", {"submit close", "stop traffic", "timer 1 300",
                                                 "clear flags " + open, "event 103", "submit 104"}},
      {"a close that runs out of time ends the session as the timer does", "oicst",
       {"submit close", "stop traffic", "timer 1 7000", "clear flags " + open, "event 103", "submit 104", timedOut}},
      {"the close timer ends the session; another timer is not the close's", "oicsyx",
       {"submit close", "stop traffic", "timer 1 7000", "clear flags " + open, "event 103", "submit 104",
        "stop timer 1", timedOut}},
      {"a connection lost while closing completes the close with its error", "oicslR",
       {"submit close", "stop traffic", "timer 1 7000", "clear flags " + open, "event 103", "submit 104",
        "lost: the close's", "result " + Hex(SE::SE_TB_CONN_LOST)}},
      {"a connection lost without a close is not the close's", "l", {"lost: not the close's"}},
      {"after a quit a running close gets its time-out again, an ended one does not", "oiCsrmkr",
       {"submit close", "stop traffic", "timer 1 300", "clear flags " + open, "event 103", "submit 104",
        "timer 1 300", "forget session id", "end"}},
      {"the clean-up stops the close timer", "u", {"stop timer 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<CloseHostDouble> host(new CloseHostDouble);
    ISE_SMRequest* out = nullptr;
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'o': host->flags |= SE_TBFlag::InUse | SE_TBFlag::Open; break;
        case 'i': host->sessionId = 9; break;
        case 'c': EXPECT_EQ(host->close.Close(0, nullptr, &out), SE::SE_TB_OK); break;
        case 'C': EXPECT_EQ(host->close.Close(300, nullptr, &out), SE::SE_TB_OK); break;
        case 'n': EXPECT_EQ(host->close.Close(0, nullptr, nullptr), SE::SE_TB_OK); break;
        case 's': host->close.OnStart(host->CloseRequest()); break;
        case 'm':
          host->LastMessage()->SE_Complete(nullptr);
          EXPECT_TRUE(host->close.OnRequestComplete(host->LastMessage()));
          break;
        case 'k':
          host->CloseRequest()->SE_Complete(nullptr);
          EXPECT_TRUE(host->close.OnRequestComplete(host->CloseRequest()));
          break;
        case 't': {
          SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(1, SE::SE_TB_TIMED_OUT));
          host->CloseRequest()->SE_Complete(e.Get());
          EXPECT_TRUE(host->close.OnRequestComplete(host->CloseRequest()));
          break;
        }
        case 'x': EXPECT_TRUE(host->close.OnTimer(CSE_TBDeviceClose::kTimer)); break;
        case 'y': EXPECT_FALSE(host->close.OnTimer(CSE_TBDeviceClose::kTimer + 1)); break;
        case 'l': {
          SE_Ref<ISE_SMError> e = SE_Ref<ISE_SMError>::Adopt(CSE_SMError::SE_CreateError(1, SE::SE_TB_CONN_LOST));
          const bool theClose = host->close.OnConnectionClosed(e.Get());
          host->calls.push_back(theClose ? "lost: the close's" : "lost: not the close's");
          break;
        }
        case 'r': host->close.RearmTimer(); break;
        case 'u': host->close.StopTimer(); break;
        case 'R': {
          SE_Ref<ISE_SMError> e =
              SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(host->CloseRequest()));
          host->calls.push_back(e ? "result " + Hex(e->SE_GetCode()) : "result ok");
          break;
        }
        case 'P':
          host->calls.push_back("pending " + std::to_string(host->close.Pending()) + " running " +
                                std::to_string(host->close.Closing()));
          break;
        default: FAIL() << "no step " << *step;
      }
    }
    EXPECT_EQ(host->calls, c.expected);
    if (out) out->ReleaseRef();
    host->Finish();
  }
}

// The request handed out is the one submitted, and a submission's failure is the close's result.
TEST(DeviceCloseTest, TheRequestHandedOutIsTheOneSubmitted) {
  SE_Ref<CloseHostDouble> host(new CloseHostDouble);
  ISE_SMRequest* out = nullptr;
  ASSERT_EQ(host->close.Close(0, nullptr, &out), SE::SE_TB_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out, static_cast<ISE_SMRequest*>(host->CloseRequest()));
  out->ReleaseRef();
  host->Finish();
}

}  // namespace device_close_part_test
