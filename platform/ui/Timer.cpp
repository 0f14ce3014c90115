#include "platform/ui/Timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace PL {

Timer::Timer(RunLoop& loop, double seconds, bool repeats, Callback fn)
    : m_loop(loop), m_seconds(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0), m_repeats(repeats), m_fn(std::move(fn)) {}

Ref<Timer> Timer::Scheduled(double seconds, bool repeats, Callback fn) {
  RunLoop* loop = RunLoop::Current();
  return ScheduledOn(loop ? *loop : RunLoop::Main(), seconds, repeats, std::move(fn));
}

Ref<Timer> Timer::ScheduledOn(RunLoop& loop, double seconds, bool repeats, Callback fn) {
  Ref<Timer> t = Make<Timer>(loop, seconds, repeats, std::move(fn));
  using std::chrono::microseconds;
  // At most about 30 years ahead, so the due time stays within the clock's range.
  const double us = std::min(t->m_seconds * 1e6, 1e15);
  microseconds first(static_cast<int64_t>(us));
  microseconds interval(0);
  if (repeats) interval = std::max(first, microseconds(100));
  // The loop's reference, dropped when the timer is removed. The loop destroys its callback only once no
  // call of it is running, so the holder's end is where the timer may let go of its own callback.
  struct LoopHold {
    Ref<Timer> timer;
    ~LoopHold() {
      if (timer) timer->LetGo();
    }
  };
  auto hold = std::make_shared<LoopHold>();
  hold->timer = t;
  const RunLoop::TimerId id = loop.AddTimer(first, interval, [hold](RunLoop::TimerId) { hold->timer->Fire(); });
  if (id == 0) {
    t->m_valid = false;  // the loop is closed
    return t;
  }
  t->m_id = id;
  // Invalidated by another thread before the id was known: remove it now.
  if (!t->m_valid.load()) loop.RemoveTimer(id);
  return t;
}

void Timer::Fire() {
  if (!m_valid.load()) return;
  if (m_fn) m_fn(*this);
  if (!m_repeats) Invalidate();
}

void Timer::LetGo() {
  m_valid.store(false);
  Callback drop = std::move(m_fn);
  m_fn = nullptr;
}

void Timer::Invalidate() {
  if (!m_valid.exchange(false)) return;
  const RunLoop::TimerId id = m_id.load();
  if (id != 0) m_loop.RemoveTimer(id);
}

}  // namespace PL
