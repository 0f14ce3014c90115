// Timers on a run loop: one-shot or repeating, stopped by Invalidate().
//
// Scheduled() adds the timer to the calling thread's run loop (RunLoop::Current(), or the main loop when
// the thread has none) and returns it; the loop holds the timer until it is invalidated, so a caller may
// keep the returned Ref or drop it. The callback runs on the loop's thread. A one-shot timer invalidates
// itself after its callback. Invalidate() may be called from any thread, any number of times, also from
// inside the timer's own callback; no callback starts after it returns on the loop's thread. A repeating
// timer's interval is at least 0.1 ms. Invalidate a timer before its loop goes away.
//
// Once the loop has let go of a timer (after a one-shot's call, after Invalidate(), or when the loop is
// reset or closed with the timer still pending) the timer lets go of its callback and what the callback
// holds, never during a call of it. So an object that keeps a timer whose callback holds that object
// (a layer and the timer that ends its animation) is freed when the loop drops the timer unfired.
#pragma once

#include <atomic>
#include <functional>

#include "platform/RunLoop.h"
#include "platform/ui/Object.h"

namespace PL {

using SE_Platform::RunLoop;

class Timer : public Object {
 public:
  using Callback = std::function<void(Timer&)>;

  static Ref<Timer> Scheduled(double seconds, bool repeats, Callback fn);
  static Ref<Timer> ScheduledOn(RunLoop& loop, double seconds, bool repeats, Callback fn);

  void Invalidate();
  bool IsValid() const { return m_valid.load(); }
  double Interval() const { return m_seconds; }
  bool Repeats() const { return m_repeats; }

 private:
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  Timer(RunLoop& loop, double seconds, bool repeats, Callback fn);
  void Fire();
  // The loop holds no more calls of this timer: invalid, and the callback is dropped.
  void LetGo();

  RunLoop& m_loop;
  const double m_seconds;
  const bool m_repeats;
  Callback m_fn;
  std::atomic<bool> m_valid{true};
  std::atomic<RunLoop::TimerId> m_id{0};
};

}  // namespace PL
