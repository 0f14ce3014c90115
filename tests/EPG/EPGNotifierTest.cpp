// The guide notifier on a real engine thread: messages reach the object they name, in posting order, on
// the engine thread, from any thread; an object that has unregistered receives nothing more.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EPG/EPGNotifier.h"
#include "EPGTestSupport.h"

using SE_EPGTest::EngineFixture;
using SE_EPGTest::Receiver;

namespace {

// An object that does not answer interface 101.
class Mute final : public ISE_SMNotify {
 public:
  SE::SE_Result OnNotify(SParams&) override {
    ++calls;
    return 0;
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return -1; }
  int calls = 0;
};

class EPGNotifierTest : public EngineFixture {};

}  // namespace

TEST_F(EPGNotifierTest, MessagesReachTheirTargetInOrderOnTheEngineThread) {
  auto a = Receiver::Make();
  auto b = Receiver::Make();
  ASSERT_EQ(m_notifier->SE_RegisterNotify(a.Get(), 1), 0);
  ASSERT_EQ(m_notifier->SE_RegisterNotify(b.Get(), 1), 0);
  auto object = SE_EPGTest::Data("reply");
  constexpr int kThreads = 4;
  constexpr uint32_t kEach = 50;
  std::vector<std::thread> posters;
  for (int p = 0; p < kThreads; ++p)
    posters.emplace_back([&, p] {
      for (uint32_t i = 0; i < kEach; ++i)
        EXPECT_EQ(
            m_notifier->SE_PostEPGMsg(p % 2 ? b.Get() : a.Get(), 6, i == 7 ? object.Get() : nullptr, p * 1000 + i), 0);
    });
  for (auto& t : posters) t.join();
  const auto gotA = a->Wait(kEach * kThreads / 2);
  const auto gotB = b->Wait(kEach * kThreads / 2);
  ASSERT_EQ(gotA.size(), kEach * kThreads / 2);
  ASSERT_EQ(gotB.size(), kEach * kThreads / 2);
  for (const auto* got : {&gotA, &gotB}) {
    std::vector<uint32_t> next(kThreads, 0);
    for (const auto& r : *got) {
      EXPECT_EQ(r.id, 6u);
      EXPECT_TRUE(r.onEngineThread);
      const int p = r.value / 1000;
      const uint32_t i = static_cast<uint32_t>(r.value % 1000);
      EXPECT_EQ(i, next[p]++) << "poster " << p << " out of order";
      EXPECT_EQ(r.hasObject, i == 7);
      if (i == 7) {
        EXPECT_EQ(r.bytes, "reply");
      }
      EXPECT_EQ(p % 2 == 1, got == &gotB) << "a message reached the wrong object";
    }
  }
  EXPECT_EQ(m_notifier->SE_RegisterNotify(a.Get(), 0), 0);
  EXPECT_EQ(m_notifier->SE_RegisterNotify(b.Get(), 0), 0);
}

TEST_F(EPGNotifierTest, AnUnregisteredObjectReceivesNothing) {
  auto gone = Receiver::Make();
  auto marker = Receiver::Make();
  ASSERT_EQ(m_notifier->SE_RegisterNotify(gone.Get(), 1), 0);
  ASSERT_EQ(m_notifier->SE_RegisterNotify(marker.Get(), 1), 0);
  ASSERT_EQ(m_notifier->SE_PostEPGMsg(gone.Get(), 3, nullptr, 1), 0);
  ASSERT_EQ(gone->Wait(1).size(), 1u);
  ASSERT_EQ(m_notifier->SE_RegisterNotify(gone.Get(), 0), 0);
  // Posted after the unsubscription: queued, then dropped at delivery. The marker, posted later, shows
  // that the engine thread has gone past it.
  EXPECT_EQ(m_notifier->SE_PostEPGMsg(gone.Get(), 3, nullptr, 2), 0);
  EXPECT_EQ(m_notifier->SE_PostEPGMsg(marker.Get(), 3, nullptr, 3), 0);
  ASSERT_EQ(marker->Wait(1).size(), 1u);
  EXPECT_EQ(gone->Got().size(), 1u);
  EXPECT_EQ(m_notifier->SE_RegisterNotify(marker.Get(), 0), 0);
  // Unsubscribing twice: nothing left to take back.
  EXPECT_EQ(m_notifier->SE_RegisterNotify(marker.Get(), 0), -1);
}

TEST_F(EPGNotifierTest, RefusedAndDroppedMessages) {
  EXPECT_EQ(m_notifier->SE_PostEPGMsg(nullptr, 3, nullptr, 0), -1);
  EXPECT_EQ(m_notifier->SE_RegisterNotify(nullptr, 1), -1);
  EXPECT_EQ(CSE_EPGNotifier::SE_Create(nullptr, nullptr), nullptr);
  // A target without interface 101 is delivered to nobody; the queue goes on.
  SE_Ref<Mute> mute = SE_Ref<Mute>::Adopt(SE_InitNewObject(new Mute()));
  auto marker = Receiver::Make();
  ASSERT_EQ(m_notifier->SE_RegisterNotify(mute.Get(), 1), 0);
  ASSERT_EQ(m_notifier->SE_RegisterNotify(marker.Get(), 1), 0);
  EXPECT_EQ(m_notifier->SE_PostEPGMsg(mute.Get(), 3, nullptr, 0), 0);
  EXPECT_EQ(m_notifier->SE_PostEPGMsg(marker.Get(), 3, nullptr, 0), 0);
  ASSERT_EQ(marker->Wait(1).size(), 1u);
  EXPECT_EQ(mute->calls, 0);
  m_notifier->SE_RegisterNotify(mute.Get(), 0);
  m_notifier->SE_RegisterNotify(marker.Get(), 0);
}
