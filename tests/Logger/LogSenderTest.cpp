// The log sender against the HTTP fake: send statuses by reply, one request in flight and arrival order,
// the queue after a failed transfer, cancelling without telling anyone, and POST bodies.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "Logger/LogSender.h"
#include "LoggerTestSupport.h"
#include "support/ProgramHttpSlot.h"

namespace SE_LoggerTest {
namespace {

using namespace SE_Logger;

// Records every report it gets.
class TestListener final : public ISE_LogDataListener {
 public:
  static SE_Ref<TestListener> Make() {
    auto* l = new TestListener();
    return SE_Ref<TestListener>(l);
  }

  void OnSendDataComplete(const void* context, _SEND_STATUS_E status) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_reports.emplace_back(reinterpret_cast<uintptr_t>(context), status);
    m_cv.notify_all();
  }

  // Waits (bounded) for n reports and returns all of them.
  std::vector<std::pair<uintptr_t, _SEND_STATUS_E>> Wait(size_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cv.wait_for(g, std::chrono::seconds(30), [&] { return m_reports.size() >= n; });
    return m_reports;
  }

  size_t Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_reports.size();
  }

 private:
  ~TestListener() override = default;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::pair<uintptr_t, _SEND_STATUS_E>> m_reports;
};

const void* Ctx(uintptr_t n) { return reinterpret_cast<const void*>(n); }

std::atomic<int> g_deleted{0};
void CountDeleted(const void*) { ++g_deleted; }

class LogSenderTest : public LoggerFixture {
 protected:
  SE_Ref<CSE_LogSender> Sender(const std::string& server, _LOG_SENDER_TYPE_E type = SE_LOG_SENDER_OWN) {
    return SE_Ref<CSE_LogSender>::Adopt(CSE_LogSender::GetInstance(SE_Test::ProgramHttpSlot(), type, Desc(server)));
  }
  // Every sender is dropped the way the manager drops it.
  static void Drop(SE_Ref<CSE_LogSender>& s) {
    if (s) s->CancelAllRequests();
    s.Reset();
  }
};

TEST_F(LogSenderTest, StatusFollowsTheFinalReply) {
  struct Case {
    const char* name;
    const char* reply;     // null: the server refuses the connection
    int32_t timeoutMs;
    _SEND_STATUS_E status;
  } cases[] = {
      {"ok200", R"({"status":200,"body":"GIF"})", 4000, SE_SEND_DELIVERED},
      {"empty204", R"({"status":204})", 4000, SE_SEND_FAILED},
      {"error500", R"({"status":500,"body":"no"})", 4000, SE_SEND_FAILED},
      {"redirect302", R"({"status":302,"location":"/elsewhere"})", 4000, SE_SEND_FAILED},
      {"interim100then200", R"({"status":200,"interim":[{"status":100,"reason":"Continue"}]})", 4000,
       SE_SEND_DELIVERED},
      {"interim100then500", R"({"status":500,"interim":[{"status":100,"reason":"Continue"}]})", 4000,
       SE_SEND_FAILED},
      {"slow", R"({"status":200,"delay_ms":3000})", 300, SE_SEND_FAILED},
      {"refused", nullptr, 4000, SE_SEND_FAILED},
  };
  for (const Case& c : cases) {
    std::string server = Server();
    if (c.reply) {
      Route(std::string("/") + c.name, c.reply);
    } else {
      server = "http://127.0.0.1:" + std::to_string(ClosedPort());
    }
    SE_Ref<CSE_LogSender> sender = Sender(server);
    ASSERT_TRUE(sender) << c.name;
    EXPECT_EQ(sender->GetType(), SE_LOG_SENDER_OWN);
    SE_Ref<TestListener> listener = TestListener::Make();
    SE::SE_Result r = sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc(c.name),
                                       CSE_UAL_Desc8("table_name=t&a=1&"), c.timeoutMs, Ctx(7), nullptr);
    EXPECT_EQ(r, SE_HTTP::SE_HTTP_OK) << c.name;
    auto reports = listener->Wait(1);
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].first, 7u) << c.name;
    EXPECT_EQ(reports[0].second, c.status) << c.name;
    Drop(sender);
  }
  // Every GET carried the record after the path.
  std::vector<Request> got = Requests("/ok200/");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].target, "/ok200/table_name=t&a=1&");
}

TEST_F(LogSenderTest, OneRequestInFlightInArrivalOrder) {
  // The fake holds the replies until the three records are queued.
  Route("/q", R"({"status":200,"hold":"q"})");
  SE_Ref<CSE_LogSender> sender = Sender(Server(), SE_LOG_SENDER_SHARED);
  ASSERT_TRUE(sender);
  SE_Ref<TestListener> listener = TestListener::Make();
  EXPECT_EQ(sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("q"), Desc("r=1"), 4000, Ctx(1)),
            SE_HTTP::SE_HTTP_OK);
  // The others wait behind the one in flight.
  EXPECT_EQ(sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("q"), Desc("r=2"), 4000, Ctx(2)), 0);
  EXPECT_EQ(sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("q"), Desc("r=3"), 4000, Ctx(3)), 0);
  ASSERT_EQ(WaitRequests(1, "/q/").size(), 1u);
  ASSERT_TRUE(Ok(m_fake.Control(R"({"cmd":"release","name":"q"})")));
  auto reports = listener->Wait(3);
  ASSERT_EQ(reports.size(), 3u);
  for (uintptr_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reports[i].first, i + 1);
    EXPECT_EQ(reports[i].second, SE_SEND_DELIVERED);
  }
  std::vector<Request> got = Requests("/q/");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/q/r=1");
  EXPECT_EQ(got[1].target, "/q/r=2");
  EXPECT_EQ(got[2].target, "/q/r=3");
  Drop(sender);
}

TEST_F(LogSenderTest, AfterAFailedTransferTheQueueWaitsForTheNextSend) {
  ASSERT_TRUE(Ok(m_fake.Control(
      R"({"cmd":"route","path":"/t","match":"prefix","replies":[{"status":200,"delay_ms":3000},{"status":200}]})")));
  SE_Ref<CSE_LogSender> sender = Sender(Server());
  SE_Ref<TestListener> listener = TestListener::Make();
  EXPECT_EQ(sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("t"), Desc("n=1"), 300, Ctx(1)),
            SE_HTTP::SE_HTTP_OK);
  EXPECT_EQ(sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("t"), Desc("n=2"), 4000, Ctx(2)), 0);
  auto reports = listener->Wait(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, SE_SEND_FAILED);
  // Nothing starts the second record now: only the first reached the server.
  EXPECT_EQ(Requests("/t/").size(), 1u);
  EXPECT_EQ(listener->Count(), 1u);
  // The next send starts the oldest waiting record first.
  sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("t"), Desc("n=3"), 4000, Ctx(3));
  reports = listener->Wait(3);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].first, 2u);
  EXPECT_EQ(reports[1].second, SE_SEND_DELIVERED);
  EXPECT_EQ(reports[2].first, 3u);
  std::vector<Request> got = Requests("/t/");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].target, "/t/n=2");
  EXPECT_EQ(got[2].target, "/t/n=3");
  Drop(sender);
}

TEST_F(LogSenderTest, CancelAllRequestsTellsNobody) {
  Route("/hang", R"({"action":"hang","hang_ms":20000})");
  SE_Ref<CSE_LogSender> sender = Sender(Server());
  SE_Ref<TestListener> listener = TestListener::Make();
  g_deleted = 0;
  for (uintptr_t i = 1; i <= 3; ++i)
    sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("hang"), Desc("x=1"), 15000, Ctx(i), &CountDeleted);
  ASSERT_EQ(WaitRequests(1, "/hang/").size(), 1u);
  sender->CancelAllRequests();
  // Every record was dropped at once: its context went to its deleter and the listener was let go.
  EXPECT_EQ(g_deleted.load(), 3);
  EXPECT_EQ(listener->SE_RefCount(), 1);
  // A sender that was cancelled sends nothing more: neither the dropped records nor a new one.
  sender->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("after"), Desc("y=2"), 4000, Ctx(9), &CountDeleted);
  // A witness through a fresh sender: once its record has arrived, anything the cancelled sender still
  // sent on its own connection (it would go at once, the fake answers immediately) has arrived too.
  Route("/witness", R"({"status":200})");
  SE_Ref<CSE_LogSender> witness = Sender(Server());
  SE_Ref<TestListener> witnessListener = TestListener::Make();
  witness->SendData(witnessListener.Get(), SE_LOG_TYPE_GET, Desc("witness"), Desc("w=1"), 4000, Ctx(10));
  ASSERT_EQ(witnessListener->Wait(1).size(), 1u);
  EXPECT_EQ(Requests("/hang/").size(), 1u);
  EXPECT_EQ(Requests("/after/").size(), 0u);
  sender.Reset();
  EXPECT_EQ(listener->Count(), 0u);
  // The record handed to the closed sender went to its deleter, unreported, by now.
  EXPECT_EQ(g_deleted.load(), 4);
  Drop(witness);
}

// Reports come with none of the sender's locks held: a listener may cancel the sender, send the next
// record, or drop its last reference to the sender from inside OnSendDataComplete.
TEST_F(LogSenderTest, ListenersMayCallBackFromTheirReport) {
  class Calling final : public ISE_LogDataListener {
   public:
    void OnSendDataComplete(const void* context, _SEND_STATUS_E status) override {
      if (auto f = std::exchange(action, nullptr)) f();
      std::lock_guard<std::mutex> g(m_lock);
      m_reports.emplace_back(reinterpret_cast<uintptr_t>(context), status);
      m_cv.notify_all();
    }
    bool Wait(size_t n) {
      std::unique_lock<std::mutex> g(m_lock);
      return m_cv.wait_for(g, std::chrono::seconds(30), [&] { return m_reports.size() >= n; });
    }
    std::vector<std::pair<uintptr_t, _SEND_STATUS_E>> Reports() {
      std::lock_guard<std::mutex> g(m_lock);
      return m_reports;
    }
    std::function<void()> action;

   private:
    ~Calling() override = default;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::pair<uintptr_t, _SEND_STATUS_E>> m_reports;
  };
  Route("/r", R"({"status":200})");
  enum What { kCancel, kSendNext, kDropSender, kFailedSendCancels };
  const struct {
    const char* name;
    What what;
    size_t reports;
  } cases[] = {
      {"cancel from a delivered report", kCancel, 1},
      {"send the next record from a report", kSendNext, 2},
      {"drop the last sender reference from a report", kDropSender, 1},
      {"cancel from the report of a record that cannot be sent", kFailedSendCancels, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Ref<Calling> held(new Calling());  // listeners are reference counted
    Calling& l = *held;
    SE_Ref<CSE_LogSender> sender = Sender(Server());
    CSE_LogSender* raw = sender.Get();
    switch (c.what) {
      case kCancel:
      case kFailedSendCancels:
        l.action = [raw] { raw->CancelAllRequests(); };
        break;
      case kSendNext:
        l.action = [&l, raw] { raw->SendData(&l, SE_LOG_TYPE_GET, Desc("r"), Desc("n=2"), 4000, Ctx(2)); };
        break;
      case kDropSender:
        l.action = [&sender] { sender->CancelAllRequests(), sender.Reset(); };
        break;
    }
    // An unknown log type is reported before SendData returns, on this thread.
    const _LOG_TYPE_E type = c.what == kFailedSendCancels ? static_cast<_LOG_TYPE_E>(9) : SE_LOG_TYPE_GET;
    raw->SendData(&l, type, Desc("r"), Desc("n=1"), 4000, Ctx(1));
    ASSERT_TRUE(l.Wait(c.reports));
    auto reports = l.Reports();
    EXPECT_EQ(reports[0].first, 1u);
    EXPECT_EQ(reports[0].second, c.what == kFailedSendCancels ? SE_SEND_FAILED : SE_SEND_DELIVERED);
    if (c.what == kSendNext) {
      EXPECT_EQ(reports[1].first, 2u);
      EXPECT_EQ(reports[1].second, SE_SEND_DELIVERED);
    }
    if (sender) Drop(sender);
  }
}

TEST_F(LogSenderTest, PostCarriesTheRecordAsBody) {
  Route("/post", R"({"status":200})", "exact");
  SE_Ref<CSE_LogSender> sender = Sender(Server());
  SE_Ref<TestListener> listener = TestListener::Make();
  sender->SendData(listener.Get(), SE_LOG_TYPE_POST, Desc("post"), Desc("table_name=p&v=1&"), 4000, Ctx(1));
  auto reports = listener->Wait(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, SE_SEND_DELIVERED);
  std::vector<Request> got = Requests("/post");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/post");
  EXPECT_EQ(got[0].body, "table_name=p&v=1&");
  Drop(sender);
}

TEST_F(LogSenderTest, RefusedAndUnsendableRecords) {
  EXPECT_EQ(CSE_LogSender::GetInstance(SE_Test::ProgramHttpSlot(), SE_LOG_SENDER_OWN, CSE_UAL_Desc8("")), nullptr);
  SE_Ref<CSE_LogSender> sender = Sender(Server());
  ASSERT_TRUE(sender);
  CSE_UAL_Desc8 name("");
  EXPECT_EQ(sender->GetServerName(name), SE_LOGGER_OK);
  EXPECT_EQ(Text(name), Server());

  g_deleted = 0;
  bool queued = true;
  EXPECT_EQ(sender->SendData(nullptr, SE_LOG_TYPE_GET, Desc("p"), Desc("x=1"), 4000, Ctx(1), &CountDeleted, &queued),
            SE_LOGGER_FAIL);
  EXPECT_FALSE(queued);
  EXPECT_EQ(g_deleted.load(), 1);

  // An unknown log type is reported with status 4 before SendData returns its failure.
  SE_Ref<TestListener> listener = TestListener::Make();
  EXPECT_EQ(sender->SendData(listener.Get(), static_cast<_LOG_TYPE_E>(9), Desc("p"), Desc("x=1"), 4000, Ctx(5),
                             &CountDeleted, &queued),
            SE_LOGGER_FAIL);
  EXPECT_TRUE(queued);
  ASSERT_EQ(listener->Count(), 1u);
  EXPECT_EQ(listener->Wait(1)[0], std::make_pair(uintptr_t{5}, SE_SEND_FAILED));
  EXPECT_EQ(g_deleted.load(), 1);  // reported, so not handed to the deleter
  EXPECT_EQ(Requests("/p").size(), 0u);
  Drop(sender);
}

TEST_F(LogSenderTest, ConcurrentSendersAndSendsFromSeveralThreads) {
  Route("/c", R"({"status":200})");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5;
  SE_Ref<CSE_LogSender> shared = Sender(Server(), SE_LOG_SENDER_SHARED);
  SE_Ref<TestListener> listener = TestListener::Make();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string rec = "t=" + std::to_string(t) + "&i=" + std::to_string(i) + "&";
        shared->SendData(listener.Get(), SE_LOG_TYPE_GET, Desc("c"), Desc(rec), 10000,
                         Ctx(static_cast<uintptr_t>(t * 100 + i)));
      }
    });
  }
  for (auto& th : threads) th.join();
  // A send that finds the queue waiting after a failure starts it again; every record is reported once.
  auto reports = listener->Wait(kThreads * kPerThread);
  ASSERT_EQ(reports.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> perThread(kThreads, -1);
  for (const auto& [ctx, status] : reports) {
    EXPECT_EQ(status, SE_SEND_DELIVERED);
    int t = static_cast<int>(ctx / 100), i = static_cast<int>(ctx % 100);
    EXPECT_GT(i, perThread[t]) << "records of one thread are sent in the order handed over";
    perThread[t] = i;
  }
  EXPECT_EQ(Requests("/c/").size(), static_cast<size_t>(kThreads * kPerThread));
  Drop(shared);
}

}  // namespace
}  // namespace SE_LoggerTest
