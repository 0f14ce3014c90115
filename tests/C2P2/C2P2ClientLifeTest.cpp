// The client's end: its message-loop thread runs the sessions' code, so releasing the client returns only
// once that thread has ended, and what is still queued then is not handled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "C2P2/C2P2Client.h"
#include "C2P2/C2P2Results.h"
#include "Engine/EngineContext.h"
#include "support/Gate.h"

namespace {

using namespace std::chrono_literals;
using Params = ISE_SMNotify::SParams;

// Stands in for a session's internal message: its first message blocks until let go, then takes a moment
// more before it is done.
class SlowReceiver final : public ISE_SMNotify {
 public:
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_C2P2::SE_C2P2_FAIL; }
  SE::SE_Result OnNotify(Params& p) override {
    if (p.messageId == SE_UAL::ISE_UALExecContext::kQuitMessage) return 0;
    ++handled;
    m_gate.Enter();
    std::this_thread::sleep_for(100ms);
    done = true;
    return 0;
  }
  bool WaitEntered() { return m_gate.WaitEntered(); }
  void Open() { m_gate.Release(); }
  std::atomic<bool> done{false};
  std::atomic<int> handled{0};

 private:
  SE_Test::HoldingGate m_gate;
};

TEST(C2P2ClientLife, ReleaseWaitsForItsThreadAndDropsWhatIsQueued) {
  SE_Ref<SlowReceiver> receiver(new SlowReceiver());
  SE_C2P2::CSE_C2P2Client* client = SE_C2P2::CSE_C2P2Client::SE_GetInstance(
      SE::CSE_EngineContext::Default().HttpServerManagerSlot(), SE::CSE_EngineContext::Default().HttpManagerSlot());
  ASSERT_NE(client, nullptr);
  SE_UAL::ISE_UALExecContext* context = client->SE_GetExecContext();
  ASSERT_NE(context, nullptr);
  Params p;
  p.messageId = 1;
  ASSERT_EQ(context->SE_PostMessage(receiver.Get(), p), 0);
  ASSERT_TRUE(receiver->WaitEntered());
  ASSERT_EQ(context->SE_PostMessage(receiver.Get(), p), 0);  // still queued when the client goes

  std::atomic<bool> released{false};
  std::atomic<bool> doneAtRelease{false};
  std::thread releaser([&] {
    client->ReleaseRef();
    doneAtRelease = receiver->done.load();
    released = true;
  });
  // A release that does not wait returns at once, with the handler still blocked.
  for (int i = 0; i < 50 && !released; ++i) std::this_thread::sleep_for(10ms);
  receiver->Open();
  releaser.join();
  EXPECT_TRUE(doneAtRelease) << "the client was gone while its thread still ran a message";
  EXPECT_EQ(receiver->handled.load(), 1) << "a message queued at the release was handled";
  EXPECT_EQ(receiver->SE_RefCount(), 1) << "the queued message still holds the receiver";
}

}  // namespace
