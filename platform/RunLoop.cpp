/*
 * Keeps timers, posted work and turn observers under one mutex, m_lock, and calls them with that
 * mutex released. Run, RunPending, RunUntil and Advance first construct a Drive, which claims the
 * loop for the calling thread, and then reach RunTurn, where the callbacks run. Functions whose
 * names end in Locked expect the caller to hold m_lock, which is not recursive. Run and RunUntil
 * sleep on m_wake when nothing is ready; adding a timer, posting, stopping or switching the clock
 * wakes them to look again.
 */
#include "platform/RunLoop.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace SE_Platform {

namespace {
// The loop the calling thread is driving now (innermost), or null.
thread_local RunLoop* tDriving = nullptr;
// Bounds an Advance() whose callbacks keep posting work, which would otherwise never run out of
// ready turns.
constexpr size_t kMaxAdvanceTurns = 100000;
}  // namespace

// Marks the calling thread as the loop's driver for one driving call; refused while another thread drives.
// The same thread may drive again from inside a callback (a nested loop).
class RunLoop::Drive {
 public:
  explicit Drive(RunLoop& loop) : m_loop(loop) {
    std::lock_guard<std::mutex> g(loop.m_lock);
    const std::thread::id me = std::this_thread::get_id();
    // A refused Drive leaves m_ok false, so its destructor changes nothing that belongs to the
    // thread now driving.
    if (loop.m_driver != std::thread::id() && loop.m_driver != me) return;
    m_nested = loop.m_driver == me;
    loop.m_driver = me;
    loop.m_owner = me;
    m_ok = true;
    m_previous = tDriving;
    tDriving = &loop;
  }
  ~Drive() {
    if (!m_ok) return;
    tDriving = m_previous;
    std::lock_guard<std::mutex> g(m_loop.m_lock);
    // Only the outermost Drive gives the loop up: if a nested one cleared m_driver, another thread
    // could start driving while the outer call is still running. m_owner is left as it is, so
    // IsCurrent() still holds here afterwards.
    if (!m_nested) m_loop.m_driver = std::thread::id();
  }
  bool Ok() const { return m_ok; }

 private:
  RunLoop& m_loop;
  RunLoop* m_previous = nullptr;
  bool m_ok = false;
  bool m_nested = false;
};

RunLoop::~RunLoop() {
  if (tDriving == this) tDriving = nullptr;
}

// Loop time runs m_realAhead in front of the steady clock, so waits on m_wake must subtract it
// again.
RunLoop::Clock::time_point RunLoop::NowLocked() const { return m_manual ? m_manualNow : Clock::now() + m_realAhead; }

RunLoop::Clock::time_point RunLoop::Now() const {
  std::lock_guard<std::mutex> g(m_lock);
  return NowLocked();
}

double RunLoop::WallNow() const {
  using namespace std::chrono;
  std::lock_guard<std::mutex> g(m_lock);
  system_clock::time_point t = system_clock::now();
  // With an origin of 1000 s and a manual clock moved on by 60 s, the answer is 1060 s.
  if (m_manual) t = m_wallOrigin + duration_cast<system_clock::duration>(m_manualNow - m_manualOrigin);
  return duration<double>(t.time_since_epoch()).count();
}

void RunLoop::UseManualClock(std::chrono::system_clock::time_point wallOrigin, Clock::time_point start) {
  std::lock_guard<std::mutex> g(m_lock);
  m_manual = true;
  m_manualNow = start;
  m_manualOrigin = m_manualNow;
  m_wallOrigin = wallOrigin;
  // A sleeping driver chose its wake time by the old clock and must work it out again.
  m_wake.notify_all();
}

void RunLoop::UseRealClock(Clock::duration ahead) {
  std::lock_guard<std::mutex> g(m_lock);
  m_manual = false;
  m_realAhead = ahead;
  m_wake.notify_all();
}

bool RunLoop::IsManualClock() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_manual;
}

RunLoop::TimerId RunLoop::AddTimer(std::chrono::microseconds first, std::chrono::microseconds interval,
                                   TimerCallback cb) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_closed) return 0;
  TimerId id = m_nextId++;
  // 0 is the answer of a closed loop, so the counter skips it on wrapping.
  if (m_nextId == 0) m_nextId = 1;
  if (first.count() < 0) first = std::chrono::microseconds(0);
  if (interval.count() < 0) interval = std::chrono::microseconds(0);
  // The callback is shared so that RunTurn can hold it through the call even if it removes its own
  // timer.
  m_timers[id] = Timer{NowLocked() + first, interval, std::make_shared<TimerCallback>(std::move(cb))};
  m_wake.notify_all();
  return id;
}

bool RunLoop::RemoveTimer(TimerId id) {
  // Declared before the guard on purpose: what the callback captured may call the loop from its
  // destructor, which would deadlock under m_lock.
  std::shared_ptr<TimerCallback> drop;  // destroyed after the lock is released
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return false;
  drop = std::move(it->second.cb);
  m_timers.erase(it);
  return true;
}

bool RunLoop::Perform(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_closed) {
      m_posted.push_back(std::move(fn));
      m_wake.notify_all();
      return true;
    }
  }
  return false;  // fn is destroyed here, with no lock held
}

void RunLoop::Stop() {
  std::lock_guard<std::mutex> g(m_lock);
  m_stop = true;
  m_wake.notify_all();
}

void RunLoop::Close() {
  // Swapped out under the lock and destroyed after it, because releasing captured objects may call
  // back into the loop.
  std::map<TimerId, Timer> timers;
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_closed = true;
    m_stop = true;
    timers.swap(m_timers);
    posted.swap(m_posted);
    m_wake.notify_all();
  }
}

void RunLoop::Reset() {
  std::map<TimerId, Timer> timers;
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_closed = false;
    m_stop = false;
    m_manual = false;
    m_realAhead = Clock::duration::zero();
    timers.swap(m_timers);
    posted.swap(m_posted);
  }
}

bool RunLoop::IsClosed() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_closed;
}

bool RunLoop::IsCurrent() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_owner == std::this_thread::get_id();
}

void RunLoop::BindToCurrentThread() {
  std::lock_guard<std::mutex> g(m_lock);
  // Ignored while the loop is being driven, so that m_owner keeps naming the driving thread.
  if (m_driver == std::thread::id()) m_owner = std::this_thread::get_id();
}

RunLoop* RunLoop::Current() {
  if (tDriving) return tDriving;
  RunLoop& main = Main();
  return main.IsCurrent() ? &main : nullptr;
}

bool RunLoop::IsMainThread() { return Main().IsCurrent(); }

size_t RunLoop::TimerCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_timers.size();
}

uint64_t RunLoop::TurnCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_turns;
}

RunLoop::ObserverId RunLoop::AddTurnObserver(TurnObserver observer) {
  std::lock_guard<std::mutex> g(m_lock);
  ObserverId id = m_nextObserver++;
  m_observers[id] = std::make_shared<TurnObserver>(std::move(observer));
  return id;
}

bool RunLoop::RemoveTurnObserver(ObserverId id) {
  std::shared_ptr<TurnObserver> drop;
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_observers.find(id);
  if (it == m_observers.end()) return false;
  drop = std::move(it->second);
  m_observers.erase(it);
  return true;
}

RunLoop::Clock::time_point RunLoop::NextDueLocked() const {
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [id, t] : m_timers) {
    // A one-shot timer that has fired stays in the map with a past due time; counting it would
    // make the loop look ready forever and never sleep.
    if (t.fired_once && t.interval.count() == 0) continue;
    next = std::min(next, t.due);
  }
  return next;
}

RunLoop::Clock::time_point RunLoop::NextDue() const {
  std::lock_guard<std::mutex> g(m_lock);
  return NextDueLocked();
}

bool RunLoop::ReadyLocked() const { return !m_posted.empty() || NextDueLocked() <= NowLocked(); }

// Takes the posted work and the ids of the due timers in one locked step, then runs them unlocked;
// what they post lands in the emptied m_posted and waits for a later turn. A nested turn started
// by a callback does not see the rest of this turn's posted work, which is held in a local.
bool RunLoop::RunTurn() {
  using Due = std::pair<Clock::time_point, TimerId>;
  std::vector<std::function<void()>> work;
  // The timers due this turn: in place for the usual few (a repeating timer's turn allocates nothing),
  // all of them in a vector past those.
  std::array<Due, 8> dueHere;
  size_t dueCount = 0;
  std::vector<Due> dueMore;
  {
    std::lock_guard<std::mutex> g(m_lock);
    work.swap(m_posted);
    const Clock::time_point now = NowLocked();
    for (const auto& [id, t] : m_timers) {
      if (t.fired_once && t.interval.count() == 0) continue;
      if (t.due > now) continue;
      // With nine timers due, the first eight sit in dueHere; the ninth copies them to dueMore and
      // joins them there, so the sort below has one contiguous range.
      if (dueCount < dueHere.size() && dueMore.empty()) {
        dueHere[dueCount++] = Due(t.due, id);
      } else {
        if (dueMore.empty()) dueMore.assign(dueHere.begin(), dueHere.begin() + static_cast<std::ptrdiff_t>(dueCount));
        dueMore.emplace_back(t.due, id);
      }
    }
  }
  Due* const dueBegin = dueMore.empty() ? dueHere.data() : dueMore.data();
  Due* const dueEnd = dueMore.empty() ? dueHere.data() + dueCount : dueMore.data() + dueMore.size();
  // Pairs compare by due time and then by id, so timers due at the same moment fire in id order.
  std::sort(dueBegin, dueEnd);
  bool ran = !work.empty();
  for (auto& fn : work) {
    fn();
    fn = nullptr;  // what the work holds goes now, in order
  }
  for (const Due* next = dueBegin; next != dueEnd; ++next) {
    const TimerId id = next->second;
    std::shared_ptr<TimerCallback> cb;
    {
      std::lock_guard<std::mutex> g(m_lock);
      auto it = m_timers.find(id);
      if (it == m_timers.end()) continue;  // removed by earlier work of this turn
      Timer& t = it->second;
      // An earlier callback may have run a nested loop that already fired this one.
      if (t.fired_once && t.interval.count() == 0) continue;
      const Clock::time_point now = NowLocked();
      if (t.due > now) continue;  // moved by an earlier callback
      cb = t.cb;
      // The timer is marked and rescheduled before its callback runs, so a nested turn inside the
      // callback does not fire the same expiry again.
      t.fired_once = true;
      if (t.interval.count() > 0) {
        // Keep the schedule: skip expiries that were missed while the loop was busy.
        t.due += t.interval;
        // A timer due at 100 ms with a 10 ms interval, served at 104, is next due at 110; served
        // at 135, it is next due at 145, one interval from now.
        if (t.due <= now) t.due = now + t.interval;
      }
    }
    ran = true;
    (*cb)(id);
  }
  // An idle turn is neither counted nor reported, and the false answer is what lets a driver go to
  // sleep.
  if (!ran) return false;
  std::vector<std::shared_ptr<TurnObserver>> observers;
  uint64_t turn = 0;
  {
    std::lock_guard<std::mutex> g(m_lock);
    turn = ++m_turns;
    // Copied so that observers can add or remove observers while being called; one removed during
    // this round still gets this turn's call.
    for (const auto& [id, o] : m_observers) observers.push_back(o);
  }
  for (const auto& o : observers) (*o)(turn);
  return true;
}

void RunLoop::Run() {
  Drive drive(*this);
  if (!drive.Ok()) return;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_stop) break;
    }
    if (RunTurn()) continue;
    std::unique_lock<std::mutex> g(m_lock);
    // Checked again under the same lock that the wait releases: a post or stop arriving after
    // RunTurn looked would otherwise have signalled before the wait began and be slept through.
    if (m_stop || ReadyLocked()) continue;
    const Clock::time_point next = NextDueLocked();
    // Real time never makes a timer due on the manual clock, so only a signal ends that wait.
    // Otherwise the due time is turned back into steady-clock time: due at 65 s with the loop 5 s
    // ahead means waking at 60 s.
    if (m_manual || next == Clock::time_point::max())
      m_wake.wait(g);
    else
      m_wake.wait_until(g, next - m_realAhead);
  }
  std::lock_guard<std::mutex> g(m_lock);
  // The stop is used up here, so a later Run() works again, and of two nested runs one Stop() ends
  // just the inner one.
  m_stop = false;
}

size_t RunLoop::RunPending(size_t maxTurns) {
  Drive drive(*this);
  if (!drive.Ok()) return 0;
  size_t turns = 0;
  while (turns < maxTurns && RunTurn()) ++turns;
  return turns;
}

bool RunLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  Drive drive(*this);
  if (!drive.Ok()) return false;
  // Measured on the steady clock itself, so neither a manual clock nor m_realAhead changes how
  // long the limit lasts.
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_stop) {
        m_stop = false;
        break;
      }
    }
    if (RunTurn()) continue;
    std::unique_lock<std::mutex> g(m_lock);
    if (m_stop || ReadyLocked()) continue;
    // Tested only once nothing is ready, so even a limit of 0 runs the turns already pending.
    if (Clock::now() >= deadline) break;
    // done() may turn true on another thread without a post: it is asked again at least every 10 ms.
    Clock::time_point wake = std::min(deadline, Clock::now() + std::chrono::milliseconds(10));
    const Clock::time_point due = NextDueLocked();
    if (!m_manual && due != Clock::time_point::max()) wake = std::min(wake, due - m_realAhead);
    m_wake.wait_until(g, wake);
  }
  // Asked once more, since the condition may have come true just as the stop or the deadline ended
  // the loop.
  return done();
}

bool RunLoop::Advance(std::chrono::microseconds step) {
  Drive drive(*this);
  if (!drive.Ok()) return false;
  Clock::time_point target;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_manual) return false;
    if (step.count() < 0) step = std::chrono::microseconds(0);
    target = m_manualNow + step;
  }
  size_t turns = 0;
  // Moves the clock from one due time to the next. From 0 with a 10 ms repeating timer and a step
  // of 25 ms, it stands at 10 and 20, firing at both; the next due time, 30, lies past the target,
  // so the loop ends and the clock goes to 25.
  for (;;) {
    turns += RunPending(kMaxAdvanceTurns - std::min(turns, kMaxAdvanceTurns));
    if (turns >= kMaxAdvanceTurns) break;
    std::lock_guard<std::mutex> g(m_lock);
    const Clock::time_point next = NextDueLocked();
    // With no timer left, next is time_point::max() and ends the loop here too.
    if (next > target) break;
    if (next > m_manualNow) m_manualNow = next;
  }
  {
    std::lock_guard<std::mutex> g(m_lock);
    // A callback may have moved the clock past the target with a nested Advance(); it must not go
    // back.
    m_manualNow = std::max(m_manualNow, target);
  }
  RunPending();
  return true;
}

// Never destroyed: the work and timers still queued on the main loop when the program ends hold objects
// (views, watchers, engine objects) whose release reaches other static objects, which exit may already have
// destroyed; so what the loop holds at exit is never released.
RunLoop& RunLoop::Main() {
  static RunLoop* const loop = new RunLoop;
  return *loop;
}

}  // namespace SE_Platform
