// Tearing the device layer down while a device request is still outstanding, against the device simulator:
// the session is released (or closed without waiting) with a request the simulator never answers, then the
// device library stops. The outstanding request must end with {105, 0x80030012} and nothing of the session
// may stay behind: the device-interface object and the execution context are held by the test alone. A close
// the device leaves unanswered, still running when the library stops, ends by its own time-out. A close whose
// requester cancels it just before the library stops (its 104 still unanswered) leaves nothing either.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceSessionSupport.h"
#include "OSAL/Clock.h"
#include "SM/ExecContext.h"
#include "TBIL/Input/TBInput.h"

using namespace SE_TBTest;

namespace {

class DeviceTeardownTest : public DeviceSimFixture {
 protected:
  void Script(const std::string& json) {
    ASSERT_NE(m_sim.Control(R"({"cmd":"script",)" + json + "}").find("\"ok\":true"), std::string::npos) << json;
  }
  void WaitIn(uint32_t type) {
    ASSERT_NE(m_sim.Control(R"({"cmd":"wait","match":{"dir":"in","type":)" + std::to_string(type) +
                            R"(},"timeout_ms":20000})")
                  .find("\"ok\":true"),
              std::string::npos)
        << type;
  }
  // Stops the device library as the player's tear-down does; the fixture's own stop then finds none.
  void StopLibrary() { EXPECT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(10000), SE::SE_TB_OK); }
};

// What the session is doing when it is let go, and how it is let go.
enum class Outstanding { PrivateMessage, InputLoad };
enum class Ending { ReleaseOnly, CloseWithoutWaiting, UnansweredCloseRunning, CloseCancelledAsTheLibraryStops };

TEST_F(DeviceTeardownTest, OutstandingRequestsDoNotKeepTheSession) {
  struct Row {
    const char* name;
    Outstanding what;
    Ending ending;
  };
  const Row rows[] = {
      {"private message, session released", Outstanding::PrivateMessage, Ending::ReleaseOnly},
      {"private message, closed without waiting", Outstanding::PrivateMessage, Ending::CloseWithoutWaiting},
      {"input load, session released", Outstanding::InputLoad, Ending::ReleaseOnly},
      {"input load, closed without waiting", Outstanding::InputLoad, Ending::CloseWithoutWaiting},
      {"private message, unanswered close running", Outstanding::PrivateMessage, Ending::UnansweredCloseRunning},
      {"private message, close cancelled as the library stops", Outstanding::PrivateMessage,
       Ending::CloseCancelledAsTheLibraryStops},
  };
  bool first = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!first) LibraryFixture::SetUp();  // each row stops the library it ran on
    first = false;
    ASSERT_TRUE(m_context && m_tbil);
    StartSim();
    MakeDevice();
    Open(false);

    SE_Ref<ISE_SMRequest> pending;
    if (row.what == Outstanding::PrivateMessage) {
      Script(R"("type":1002,"action":"silence")");
      SE_Ref<CSE_SMPropSet> pvt = SE_Ref<CSE_SMPropSet>::Adopt(CSE_SMPropSet::SE_CreateInstance());
      pvt->SE_SetProperty(1, CSE_SMValue(5u));
      ASSERT_EQ(m_device->SE_SendPvtMessage(pvt.Get(), nullptr, pending.Out()), SE::SE_TB_OK);
      WaitIn(1002);
    } else {
      ISE_SMRequest* out = nullptr;
      ASSERT_EQ(m_device->SE_LoadConfig(SE_TBConfigGroup::OpenLoad, nullptr, &out), SE::SE_TB_OK);
      SE_Ref<ISE_SMRequest> load = SE_Ref<ISE_SMRequest>::Adopt(out);
      auto* impl = dynamic_cast<CSE_SMRequest*>(out);
      ASSERT_NE(impl, nullptr);
      impl->SE_CompletionEvent()->SE_Wait(20000);
      ASSERT_EQ(load->SE_IsCompleted(), 1);
      SE_Ref<CSE_TBInput> input = InputAt(0);
      ASSERT_TRUE(input);
      Script(R"("type":146,"action":"silence")");
      ASSERT_EQ(input->SE_LoadConfig(0x000f0000, nullptr, pending.Out()), SE::SE_TB_OK);
      WaitIn(146);
    }
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->SE_IsCompleted(), 0);
    SE_Ref<ISE_SMRequest> close;
    // The unanswered close's time-out runs on a manual clock, moved on while the library stops.
    std::optional<SE_OSAL::SE_ManualClock> clock;

    if (row.ending == Ending::CloseWithoutWaiting) {
      EXPECT_EQ(m_device->SE_Close(0, nullptr, nullptr), SE::SE_TB_OK);
    } else if (row.ending == Ending::UnansweredCloseRunning) {
      // The close (7000 ms) has sent its 104 when the library stops.
      clock.emplace();
      Script(R"("type":104,"action":"silence")");
      EXPECT_EQ(m_device->SE_Close(0, nullptr, nullptr), SE::SE_TB_OK);
      WaitIn(104);
    } else if (row.ending == Ending::CloseCancelledAsTheLibraryStops) {
      // As the player's tear-down does: its close is cancelled, then the library stops. Both are queued from
      // the context's own thread, so the cancel is handled first and the session's clean-up comes after the
      // quit, with the 104 still outstanding.
      Script(R"("type":104,"action":"silence")");
      ASSERT_EQ(m_device->SE_Close(0, nullptr, close.Out()), SE::SE_TB_OK);
      WaitIn(104);
      auto* context = dynamic_cast<CSMExecContext*>(m_context.Get());
      ASSERT_NE(context, nullptr);
      ASSERT_TRUE(ContextRunner::Run(m_context.Get(), [&] {
        close->SE_Cancel(SE::SE_SM_CANCELLED);
        context->SE_Stop(0);  // on its own thread: queues the quit without waiting
      }));
    }
    m_device->SE_SetNotify(nullptr);
    m_device.Reset();
    if (clock) {
      // The library stops on another thread while the clock moves on past the close's time-out; then the
      // system clocks come back for whatever is left.
      std::atomic<bool> stopped{false};
      std::thread stopper([&] {
        StopLibrary();
        stopped.store(true);
      });
      clock->AdvanceUntil([&] { return stopped.load(); }, std::chrono::milliseconds(100), std::chrono::milliseconds(8000));
      clock.reset();
      stopper.join();
    } else {
      StopLibrary();
    }

    // The outstanding request was cancelled by the session's ending, not left behind.
    auto* impl = dynamic_cast<CSE_SMRequest*>(pending.Get());
    ASSERT_NE(impl, nullptr);
    impl->SE_CompletionEvent()->SE_Wait(20000);
    ASSERT_EQ(pending->SE_IsCompleted(), 1);
    ISE_SMError* e = nullptr;
    ASSERT_EQ(pending->SE_GetResult(&e), SE::SE_TB_OK);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kClose);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_CANCELLED);
    e->ReleaseRef();
    pending.Reset();
    if (close) {
      auto* closing = dynamic_cast<CSE_SMRequest*>(close.Get());
      ASSERT_NE(closing, nullptr);
      closing->SE_CompletionEvent()->SE_Wait(20000);
      EXPECT_EQ(close->SE_IsCompleted(), 1);
      close.Reset();
    }

    // Nothing of the session is left: the device-interface object and the context are the test's alone.
    EXPECT_EQ(m_tbil->SE_RefCount(), 1);
    EXPECT_EQ(m_context->SE_RefCount(), 1);
    EXPECT_EQ(m_log->SE_RefCount(), 1);

    m_tbil.Reset();
    m_context.Reset();
    m_sim.Stop();
  }
}

// Runs a function on the context when its message is delivered.
class TeardownCall final : public ISE_SMNotify {
 public:
  explicit TeardownCall(std::function<void()> fn) : m_fn(std::move(fn)) {}
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override {
    m_fn();
    return SE::SE_TB_OK;
  }

 private:
  std::function<void()> m_fn;
};

TEST_F(DeviceTeardownTest, SubmissionsFromAnotherThreadAroundTheContextsEnd) {
  // A session on a context of its own gets a request from this thread as that context ends. Queued behind
  // the quit, the submission is dropped unrun with the loop's end: the request completes with {6, 0x80030000}
  // (its listener is not left waiting) and is given back (nothing of it or of the session is held any more).
  // After the loop's end the context refuses it: the request completes at once with the same error, which
  // is also what the submission answers.
  enum class When { BehindTheQuit, AfterTheEnd };
  struct Row {
    const char* name;
    When when;
    SE::SE_Result expectedResult;
  };
  const Row rows[] = {
      {"queued behind the quit: dropped unrun", When::BehindTheQuit, SE::SE_TB_OK},
      {"after the loop's end: refused", When::AfterTheEnd, SE::SE_TB_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SE_Ref<CSMExecContext> context = SE_Ref<CSMExecContext>::Adopt(CSMExecContext::SE_CreateExecContext());
    ASSERT_TRUE(context);
    SE_Ref<CSE_TBDevice> device = SE_Ref<CSE_TBDevice>::Adopt(CSE_TBDevice::SE_Create(context.Get(), m_tbil.Get()));
    ASSERT_TRUE(device);
    const std::vector<uint8_t> m = Message(TAVRA_MSG_PING, {});
    SE_Ref<CSE_TBMsgRequest> request = SE_Ref<CSE_TBMsgRequest>::Adopt(
        CSE_TBMsgRequest::SE_Create(device.Get(), nullptr, m.data(), static_cast<uint32_t>(m.size())));
    ASSERT_TRUE(request);
    SE::SE_Result result = 0;
    if (row.when == When::BehindTheQuit) {
      // On the context: the quit is queued (the context's own stop there does not wait), then the
      // submission from this thread behind it, before the context goes on.
      std::mutex lock;
      std::condition_variable changed;
      bool quitQueued = false, submitted = false;
      SE_Ref<TeardownCall> stopper(new TeardownCall([&] {
        context->SE_Stop(0);
        std::unique_lock<std::mutex> g(lock);
        quitQueued = true;
        changed.notify_all();
        changed.wait_for(g, std::chrono::seconds(20), [&] { return submitted; });
      }));
      ISE_SMNotify::SParams p;
      p.messageId = 9997;
      EXPECT_EQ(context->SE_PostMessage(stopper.Get(), p), SE::SE_SM_OK);
      {
        std::unique_lock<std::mutex> g(lock);
        EXPECT_TRUE(changed.wait_for(g, std::chrono::seconds(20), [&] { return quitQueued; }));
      }
      result = device->SE_SubmitRequest(request.Get());
      {
        std::lock_guard<std::mutex> g(lock);
        submitted = true;
        changed.notify_all();
      }
      // Waits for the loop's end: the stopper has run before anything of this scope goes.
      EXPECT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
    } else {
      EXPECT_EQ(context->SE_Stop(0), SE::SE_SM_OK);
      result = device->SE_SubmitRequest(request.Get());
    }
    EXPECT_EQ(result, row.expectedResult);
    EXPECT_EQ(request->SE_IsCompleted(), 1);
    ISE_SMError* e = nullptr;
    ASSERT_EQ(request->SE_GetResult(&e), SE::SE_TB_OK);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->SE_GetOperation(), SE::SE_TBOp::kPosting);
    EXPECT_EQ(e->SE_GetCode(), SE::SE_TB_FAIL);
    e->ReleaseRef();
    // Nothing holds the request or the session any more: the queue gave back what the call held.
    EXPECT_EQ(request->SE_RefCount(), 1);
    request.Reset();
    EXPECT_EQ(device->SE_RefCount(), 1);
    device.Reset();
    EXPECT_EQ(context->SE_RefCount(), 1);
  }
}

}  // namespace
