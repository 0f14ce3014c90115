// The stream part of a device session on its own (CSE_TBDeviceStream): its side of the session is a double
// that records the troubles passed on to it, and the streams are doubles that record their stops and
// restarts. Both call back into the part from every call they get (and a stream from its destruction), so a
// call made while the part's lock is held would not come back; the cases run on a worker thread with a bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SM/Value.h"
#include "TBIL/Session/TBDeviceStream.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"

namespace device_stream_part_test {

constexpr int32_t kStreamProperty = 5512;
constexpr uint32_t kUntouched = 99;
constexpr auto kBound = std::chrono::seconds(20);

// What happened, in order, from any thread.
class Trace {
 public:
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.push_back(text);
  }
  // Appends text to the entry at index (a step's result after the calls it made).
  void Append(size_t index, const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries[index] += text;
  }
  size_t Size() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries.size();
  }
  std::string Text() {
    std::lock_guard<std::mutex> g(m_lock);
    std::string text;
    for (const std::string& e : m_entries) text += (text.empty() ? "" : " ") + e;
    return text;
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (const std::string& e : m_entries) n += e == text;
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_entries;
};

// A registered stream that records its stops and restarts as "<name>.stop" and "<name>.restart", answers
// kStreamProperty with 7, and reads the part back from each of these calls and from its destruction.
class StreamDouble final : public ISE_TBStream {
 public:
  StreamDouble(const char* name, Trace& trace) : m_name(name), m_trace(trace) {}
  ~StreamDouble() override { ReadBack(); }

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_EnumProperties(int32_t, int32_t&) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_SetProperty(int32_t, CSE_SMValue) override { return SE::SE_TB_FAIL; }
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override {
    ReadBack();
    if (id != kStreamProperty) return SE::SE_TB_FAIL;
    value = 7u;
    return SE::SE_TB_OK;
  }
  void SE_Stop(ISE_SMNotify*, ISE_SMRequest**) override {
    ReadBack();
    m_trace.Add(m_name + ".stop");
  }
  void SE_Restart(uint32_t, ISE_SMNotify*, ISE_SMRequest**) override {
    ReadBack();
    m_trace.Add(m_name + ".restart");
  }
  uint8_t SE_IsErrorHandlingRequired() override { return 0; }

  CSE_TBDeviceStream* part = nullptr;

 private:
  void ReadBack() {
    if (part) part->Get();
  }
  std::string m_name;
  Trace& m_trace;
};

// The session's side: records "stall" and "timeout", reads the part back, and runs inFlight (when set)
// while the trouble is being passed on.
class StreamHostDouble final : public ISE_TBDeviceStreamHost {
 public:
  explicit StreamHostDouble(Trace& trace) : m_trace(trace) {}
  void RegisteredStreamStalled() override { Call("stall"); }
  void RegisteredStreamRecvTimedOut() override { Call("timeout"); }

  std::function<void()> inFlight;
  CSE_TBDeviceStream part{*this};

 private:
  void Call(const char* what) {
    part.Get();
    m_trace.Add(what);
    if (inFlight) inFlight();
  }
  Trace& m_trace;
};

// Runs fn on a thread of its own and waits for it within kBound; a call that never comes back (a lock
// taken again on its own thread) ends the program with a message rather than hanging the run.
void RunBounded(const std::function<void()>& fn) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(kBound) != std::future_status::ready) {
    std::fprintf(stderr, "a call into the stream part did not come back within the bound\n");
    std::abort();
  }
  worker.join();
  done.get();
}

// The streams of a case: A and B, and none ("0").
struct Streams {
  explicit Streams(Trace& trace) : a(new StreamDouble("A", trace)), b(new StreamDouble("B", trace)) {}
  ISE_TBStream* Named(char name) {
    if (name == 'A') return a.Get();
    if (name == 'B') return b.Get();
    return nullptr;
  }
  const char* NameOf(ISE_TBStream* stream) {
    if (!stream) return "none";
    return stream == a.Get() ? "A" : stream == b.Get() ? "B" : "another";
  }
  SE_Ref<StreamDouble> a, b;
};

// Runs the steps (separated by spaces) on part, each into trace ("=" and the step's result appended when
// it has one): "+X" registers X (A, B, or 0 for none), "-X" unregisters it, "sX" and "tX" report X's stall
// and timed receive, "p" reads kStreamProperty (kUntouched without an answer), "r" restarts, "x" stops
// (the close's), "k" takes the stream away and stops it (the clean-up's).
void RunSteps(const std::string& steps, CSE_TBDeviceStream& part, Streams& streams, Trace& trace) {
  std::istringstream in(steps);
  std::string step;
  auto Result = [](SE::SE_Result r) { return r == SE::SE_TB_OK ? "=ok" : r == SE::SE_TB_FAIL ? "=fail" : "=?"; };
  while (in >> step) {
    const size_t at = trace.Size();
    trace.Add(step);
    ISE_TBStream* named = step.size() > 1 ? streams.Named(step[1]) : nullptr;
    switch (step[0]) {
      case '+':
        trace.Append(at, Result(part.Register(named, 1)));
        break;
      case '-':
        trace.Append(at, Result(part.Register(named, 0)));
        break;
      case 's':
        part.OnStalled(named);
        break;
      case 't':
        part.OnRecvTimedOut(named);
        break;
      case 'p': {
        CSE_SMValue value = kUntouched;
        part.GetProperty(kStreamProperty, value);
        trace.Append(at, "=" + std::to_string(static_cast<uint32_t>(value)));
        break;
      }
      case 'r':
        trace.Append(at, Result(part.Restart(0, nullptr, nullptr)));
        break;
      case 'x':
        part.Stop();
        break;
      case 'k': {
        const SE_Ref<ISE_TBStream> taken = part.Take();
        trace.Append(at, std::string("=") + streams.NameOf(taken.Get()));
        if (taken) taken->SE_Stop(nullptr, nullptr);
        break;
      }
      default:
        ADD_FAILURE() << "unknown step " << step;
    }
  }
}

TEST(DeviceStreamPartTest, RegistrationAndTheTroublesThatReachTheSession) {
  const struct {
    const char* name;
    const char* steps;
    const char* trace;
    const char* registered;  // the registered stream afterwards
  } cases[] = {
      {"nothing registered: troubles and calls go nowhere", "sA tA s0 -A -0 p r x k",
       "sA tA s0 -A=fail -0=fail p=99 r=fail x k=none", "none"},
      {"a registered stream's troubles reach the session", "+A sA tA sA", "+A=ok sA stall tA timeout sA stall", "A"},
      {"another stream's troubles and none's do not", "+A sB tB s0 t0", "+A=ok sB tB s0 t0", "A"},
      {"none is not registered", "+0 sA -0", "+0=fail sA -0=fail", "none"},
      {"a replacement takes over: the first one's troubles are dropped", "+A +B sA tA sB tB",
       "+A=ok +B=ok sA tA sB stall tB timeout", "B"},
      {"the same stream twice stays registered once", "+A +A sA -A sA", "+A=ok +A=ok sA stall -A=ok sA", "none"},
      {"unregistered: its troubles are dropped", "+A -A sA tA +A tA", "+A=ok -A=ok sA tA +A=ok tA timeout", "A"},
      {"unregistering another stream forgets the registered one all the same", "+A -B sA -A",
       "+A=ok -B=fail sA -A=fail", "none"},
      {"unregistering none forgets it too", "+A -0 tA", "+A=ok -0=fail tA", "none"},
      {"the property, the restart and the close's stop reach the registered stream", "+A p r x sA",
       "+A=ok p=7 r=ok A.restart x A.stop sA stall", "A"},
      {"the property and the restart reach the replacement", "+A +B p r", "+A=ok +B=ok p=7 r=ok B.restart", "B"},
      {"the clean-up takes the stream away", "+A k sA k r p", "+A=ok k=A A.stop sA k=none r=fail p=99", "none"},
      {"a stream registered after the clean-up is the session's again", "+A k +B sB", "+A=ok k=A A.stop +B=ok sB stall",
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    StreamHostDouble host(trace);
    Streams streams(trace);
    streams.a->part = &host.part;
    streams.b->part = &host.part;
    RunBounded([&] { RunSteps(c.steps, host.part, streams, trace); });
    EXPECT_EQ(trace.Text(), c.trace);
    const SE_Ref<ISE_TBStream> registered = host.part.Get();
    EXPECT_STREQ(streams.NameOf(registered.Get()), c.registered);
    // The part holds one reference on the registered stream and none on any other.
    EXPECT_EQ(streams.a->SE_RefCount(), registered.Get() == streams.a.Get() ? 3 : 1);
    EXPECT_EQ(streams.b->SE_RefCount(), registered.Get() == streams.b.Get() ? 3 : 1);
    host.part.Take();
  }
}

// A stream whose only holder is the part is let go (and destroyed, reading the part back) after the lock:
// by a replacement, an unregistration and the clean-up's take.
TEST(DeviceStreamPartTest, AStreamLetGoIsReleasedWithNoLockHeld) {
  const struct {
    const char* name;
    std::function<void(CSE_TBDeviceStream&, ISE_TBStream* other)> letGo;
  } cases[] = {
      {"replaced", [](CSE_TBDeviceStream& part, ISE_TBStream* other) { part.Register(other, 1); }},
      {"unregistered", [](CSE_TBDeviceStream& part, ISE_TBStream*) { part.Register(nullptr, 0); }},
      {"taken away", [](CSE_TBDeviceStream& part, ISE_TBStream*) { part.Take(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace;
    StreamHostDouble host(trace);
    SE_Ref<StreamDouble> other(new StreamDouble("B", trace));
    std::atomic<bool> gone{false};
    {
      SE_Ref<StreamDouble> only(new StreamDouble("A", trace));
      only->part = &host.part;
      ASSERT_EQ(host.part.Register(only.Get(), 1), SE::SE_TB_OK);
      EXPECT_EQ(only->SE_RefCount(), 2);
    }
    RunBounded([&] {
      c.letGo(host.part, other.Get());
      gone = true;
    });
    EXPECT_TRUE(gone.load());
    host.part.Take();
    EXPECT_EQ(other->SE_RefCount(), 1);
  }
}

// While a trouble is being passed on (the host is in its call on the session's thread), another thread
// registers a new stream: it does not wait for the call to end, and from then on only the new stream's
// troubles reach the session.
TEST(DeviceStreamPartTest, ARegistrationFromAnotherThreadGoesOnWithANoticeInFlight) {
  Trace trace;
  StreamHostDouble host(trace);
  Streams streams(trace);
  ASSERT_EQ(host.part.Register(streams.a.Get(), 1), SE::SE_TB_OK);

  std::mutex lock;
  std::condition_variable cv;
  bool inFlight = false, registered = false, registeredInTime = false;
  host.inFlight = [&] {
    std::unique_lock<std::mutex> g(lock);
    inFlight = true;
    cv.notify_all();
    registeredInTime = cv.wait_for(g, kBound, [&] { return registered; });
  };
  std::thread session([&] { host.part.OnStalled(streams.a.Get()); });
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(cv.wait_for(g, kBound, [&] { return inFlight; }));
  }
  // Were the part's lock held through the host's call, this would wait until the call gave up.
  EXPECT_EQ(host.part.Register(streams.b.Get(), 1), SE::SE_TB_OK);
  {
    std::lock_guard<std::mutex> g(lock);
    registered = true;
    cv.notify_all();
  }
  session.join();
  host.inFlight = nullptr;
  EXPECT_TRUE(registeredInTime);

  host.part.OnStalled(streams.a.Get());
  host.part.OnRecvTimedOut(streams.a.Get());
  host.part.OnRecvTimedOut(streams.b.Get());
  EXPECT_EQ(trace.Text(), "stall timeout");
  EXPECT_EQ(streams.a->SE_RefCount(), 1);
  EXPECT_EQ(streams.b->SE_RefCount(), 2);
  host.part.Take();
}

// A burst of troubles on the session's thread while another thread registers, replaces and unregisters
// streams as fast as it can: a stream never registered gets nothing through, the registered one's at most
// one call a report, and every reference the part took is given back.
TEST(DeviceStreamPartTest, ABurstOfTroublesWhileAnotherThreadRegisters) {
  constexpr int kRounds = 4000;
  constexpr int kMaxRegistrations = 400000;
  Trace trace;
  StreamHostDouble host(trace);
  Streams streams(trace);
  SE_Ref<StreamDouble> never(new StreamDouble("C", trace));

  std::atomic<int> registrations{0};
  std::atomic<bool> reported{false};
  // The registrar goes on until the reports are done (at most kMaxRegistrations rounds).
  std::thread registrar([&] {
    for (int i = 0; i < kMaxRegistrations && !reported.load(); ++i) {
      host.part.Register(streams.a.Get(), 1);
      host.part.Register(streams.b.Get(), 1);
      host.part.Register(i % 2 ? streams.b.Get() : nullptr, 0);
      host.part.Register(streams.a.Get(), 1);
      host.part.Register(streams.a.Get(), 0);
      registrations.fetch_add(1);
    }
  });
  // The registrar is under way (bounded real time); then the never-registered stream's troubles, then the
  // others', while it runs.
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (registrations.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_GT(registrations.load(), 0);
  for (int i = 0; i < kRounds; ++i) {
    host.part.OnStalled(never.Get());
    host.part.OnRecvTimedOut(never.Get());
  }
  EXPECT_EQ(trace.Size(), 0u) << trace.Text();
  int reports = 0;
  for (int i = 0; i < kRounds; ++i, reports += 2) {
    host.part.OnStalled(i % 2 ? streams.a.Get() : streams.b.Get());
    host.part.OnRecvTimedOut(i % 2 ? streams.b.Get() : streams.a.Get());
  }
  reported = true;
  registrar.join();
  EXPECT_LE(trace.Count("stall") + trace.Count("timeout"), reports);

  // Whatever the registrar left, a fresh registration's trouble gets through once.
  const size_t before = trace.Size();
  ASSERT_EQ(host.part.Register(streams.b.Get(), 1), SE::SE_TB_OK);
  host.part.OnStalled(streams.b.Get());
  host.part.OnStalled(streams.a.Get());
  EXPECT_EQ(trace.Size(), before + 1);
  host.part.Take();
  EXPECT_EQ(streams.a->SE_RefCount(), 1);
  EXPECT_EQ(streams.b->SE_RefCount(), 1);
  EXPECT_EQ(never->SE_RefCount(), 1);
}

}  // namespace device_stream_part_test
