// A request the player cancels after submitting it from its own thread, while its submission is still queued
// on the context: the submission runs first and queues the start, the cancel runs next and completes the
// request, and the start comes last. A start that finds its request completed does nothing: the session's
// open does not open the session, the stream's start does not start the stream. Started anyway, each held
// its completed request, which nothing would complete again or let go: the session stayed open for nobody,
// the stream streamed for nobody, and once the device library stopped the request, the session, its path
// selector and the stream held each other for ever (the device library's context with them).
#include "Stream/StreamSessionSupport.h"

#include "SM/ExecContext.h"
#include "TBIL/TBILResults.h"
#include "support/Gate.h"

namespace {

using namespace SE_StreamTest;

// Holds the context's thread at a message of its own until the test releases it.
class ContextHold final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result OnNotify(SParams&) override {
    gate.Enter();
    return SE::SE_TB_OK;
  }
  SE_Test::HoldingGate gate;
};

class CancelledBeforeItsStartTest : public StreamFixture {
 protected:
  // Runs issue (which hands out the request it submitted) and cancels that request while the context's
  // thread is held, so both are queued before anything of them runs; then lets the context go on and waits
  // until what the submission queued has run. The request, completed.
  SE_Ref<ISE_SMRequest> IssueAndCancelWhileHeld(const std::function<void(SE_Ref<ISE_SMRequest>&)>& issue) {
    SE_Ref<ContextHold> hold(new ContextHold);
    ISE_SMNotify::SParams p;
    p.messageId = 9996;
    EXPECT_EQ(m_context->SE_PostMessage(hold.Get(), p), SE::SE_SM_OK);
    EXPECT_TRUE(hold->gate.WaitEntered());
    SE_Ref<ISE_SMRequest> r;
    issue(r);
    EXPECT_TRUE(r);
    if (r) r->SE_Cancel(SE::SE_SM_CANCELLED);
    hold->gate.Release();
    if (!r) return r;
    EXPECT_TRUE(Wait(r.Get()));
    // The start was queued behind the cancel: these calls come after it, and after what it queued.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SE_TBTest::ContextRunner::Run(m_context.Get(), [] {}));
    return r;
  }
};

enum class CancelledRequest { SessionOpen, StreamStart, StreamRestart };
struct CancelRow {
  const char* name;
  CancelledRequest what;
};
void PrintTo(const CancelRow& row, std::ostream* os) { *os << row.name; }

class CancelledBeforeItsStart : public CancelledBeforeItsStartTest,
                                public ::testing::WithParamInterface<CancelRow> {};

TEST_P(CancelledBeforeItsStart, TheStartDoesNothingAndNothingIsHeldOnceTheLibraryStops) {
  const CancelRow& row = GetParam();
  SE_Ref<ISE_SMRequest> r;
  if (row.what == CancelledRequest::SessionOpen) {
    StartSim();
    MakeDevice();
    SetConnectionData();
    if (HasFatalFailure()) return;
    r = IssueAndCancelWhileHeld([&](SE_Ref<ISE_SMRequest>& out) {
      EXPECT_EQ(m_device->SE_Open(nullptr, out.Out()), SE::SE_TB_OK);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(m_device->SE_GetFlags(~0u), 0u);
    EXPECT_EQ(Count(SimLog(), R"("what":"connect")"), 0u) << SimLog();
  } else if (row.what == CancelledRequest::StreamStart) {
    OpenWithStream();
    if (HasFatalFailure()) return;
    r = IssueAndCancelWhileHeld([&](SE_Ref<ISE_SMRequest>& out) {
      m_stream->SE_Start(0, m_device.Get(), nullptr, out.Out(), &m_listener);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Idle);
    const std::vector<uint32_t> types = SE_TBTest::ReceivedTypes(SimLog());
    EXPECT_EQ(std::count(types.begin(), types.end(), 126u), 0);
    SE_Ref<ISE_TBStream> registered = SE_Ref<ISE_TBStream>::Adopt(m_device->SE_GetRegisteredStream());
    EXPECT_FALSE(registered);
  } else {
    OpenWithStream();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Start(), SE::SE_TB_OK);
    ASSERT_FALSE(ReadRing(1000).empty());
    r = IssueAndCancelWhileHeld([&](SE_Ref<ISE_SMRequest>& out) { m_stream->SE_Restart(0, nullptr, out.Out()); });
    ASSERT_TRUE(r);
    // The stream goes on on its first connection: no second one is made.
    EXPECT_EQ(StreamNumber(SE_TBStreamProp::State), SE_TBStreamState::Streaming);
    EXPECT_EQ(Count(SimLog(), R"("what":"stream_start")"), 1u);
  }
  EXPECT_EQ(Result(r.Get()), SE::SE_SM_CANCELLED);

  // The player's tear-down: the session and the stream are let go as the library stops.
  StopLibraryThenExpectNothingHeld([&] { r.Reset(); });
}

INSTANTIATE_TEST_SUITE_P(Requests, CancelledBeforeItsStart,
                         ::testing::Values(CancelRow{"SessionOpen", CancelledRequest::SessionOpen},
                                           CancelRow{"StreamStart", CancelledRequest::StreamStart},
                                           CancelRow{"StreamRestart", CancelledRequest::StreamRestart}),
                         [](const ::testing::TestParamInfo<CancelRow>& i) { return std::string(i.param.name); });

}  // namespace
