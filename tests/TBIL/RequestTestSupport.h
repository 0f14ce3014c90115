// Helpers for the device layer's request tests: a listener that records notices, the outcome of a
// completed request, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/SMResults.h"
#include "SM/ExecContext.h"
#include "SM/Request.h"

namespace SE_TBILTest {

// Records (message id, value) of every notice, on whatever thread it comes.
class RecordingListener final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_SM_FAIL; }
  SE::SE_Result OnNotify(SParams& p) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_notices.emplace_back(p.messageId, p.value);
      if (onNotice) onNotice(p);
    }
    m_cv.notify_all();
    return SE::SE_SM_OK;
  }
  // Number of notices with that message id.
  int Count(uint32_t messageId) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (auto& e : m_notices)
      if (e.first == messageId) ++n;
    return n;
  }
  bool WaitCount(uint32_t messageId, int n, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, bound, [&] {
      int c = 0;
      for (auto& e : m_notices)
        if (e.first == messageId) ++c;
      return c >= n;
    });
  }

  // Optional action inside each notice (under the recorder's lock).
  std::function<void(SParams&)> onNotice;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::pair<uint32_t, uint32_t>> m_notices;
};

// What a completed request reports.
struct Outcome {
  int32_t operation = -1;  // -1: no error object
  SE::SE_Result code = 0;
  int32_t exCode = 0;
  std::string text;
  SE_Ref<ISE_BaseEx> data;  // property 4, when set
};

inline Outcome OutcomeOf(ISE_SMRequest* r) {
  Outcome o;
  ISE_SMError* e = nullptr;
  EXPECT_EQ(r->SE_GetResult(&e), SE::SE_SM_OK);
  if (e) {
    o.operation = e->SE_GetOperation();
    o.code = e->SE_GetCode();
    o.exCode = e->SE_GetExCode();
    CSE_UAL_Desc8 t("");
    e->SE_GetErrorCode(t);
    o.text = t.Data() ? t.Data() : "";
    e->ReleaseRef();
  }
  CSE_SMValue v;
  if (r->SE_GetProperty(ISE_SMRequest::kPropData, v) == SE::SE_SM_OK && v.GetBase()) o.data = SE_Ref<ISE_BaseEx>(v.GetBase());
  return o;
}

// Waits (bounded) for the request's completion event.
inline bool WaitDone(CSE_SMRequest* r, uint32_t ms = 40000) { return r->SE_CompletionEvent()->SE_Wait(ms) == 0; }

inline std::string Text(const CSE_SMValue& v) {
  CSE_UAL_Desc8 out("");
  if (const CSE_UAL_Desc8* s = v) out = *s;
  if (const CSE_UAL_Desc16* w = v) SE_ConvertDesc16ToDescr8(*w, out);
  return out.Data() ? std::string(out.Data(), out.Length()) : std::string();
}

// A property of a set as text ("<none>" when it cannot be read) or as a number (-1 when it cannot).
inline std::string PropText(ISE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return "<none>";
  return Text(v);
}
inline int64_t PropInt(ISE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return -1;
  return static_cast<int32_t>(v);
}

// A started execution context for one test, stopped at its end.
struct ContextHolder {
  ContextHolder() : ctx(SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext())) {}
  ~ContextHolder() {
    if (ctx) ctx->SE_Stop(0);
  }
  SE_Ref<CSMExecContext> ctx;
};

}  // namespace SE_TBILTest
