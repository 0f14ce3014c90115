// Layers and their animations: layer transitions (fade, or push from a side) and basic animations of one
// property (the repeating rotation of a spinner).
//
// Every view has one layer. AddAnimation() starts an animation on it under a key; the animation ends on a
// main-loop timer after its active duration (duration / speed x max(1, repeat count)), or on the next turn
// when the instant-animation setting is on. Nothing is drawn: while it runs, an animation is readable from
// the layer (key, animation, start time on the loop's clock) so a presenter can draw its progress.
//
// Completion: the delegate's AnimationDidStop(animation, finished) is called exactly once per added
// animation, always asynchronously (never from inside AddAnimation or a removal): with finished = true when
// it ran to its end, false when it was removed, or replaced by another animation under the same key, before
// that. An animation that repeats for ever ends only by removal. The delegate is not retained: it must
// outlive the animation's report, or be cleared. Layers and animations are for the main thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"

namespace PL {

class Animation;
class View;

class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void AnimationDidStop(Animation& animation, bool finished) = 0;
};

enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

class Animation : public Object {
 public:
  static constexpr double kForever = std::numeric_limits<double>::infinity();

  double Duration() const { return m_duration; }
  void SetDuration(double seconds) { m_duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0; }
  double Speed() const { return m_speed; }
  void SetSpeed(double speed) { m_speed = speed; }
  // 0 plays once; kForever repeats without end.
  double RepeatCount() const { return m_repeatCount; }
  void SetRepeatCount(double n) { m_repeatCount = n; }
  TimingFunction Timing() const { return m_timing; }
  void SetTiming(TimingFunction t) { m_timing = t; }
  AnimationDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(AnimationDelegate* d) { m_delegate = d; }
  // Whether the layer drops the animation when it ends (true by default).
  bool RemovedOnCompletion() const { return m_removedOnCompletion; }
  void SetRemovedOnCompletion(bool r) { m_removedOnCompletion = r; }

  // Seconds from start to end; infinity for an animation that never ends by itself.
  double ActiveDuration() const;
  virtual bool IsTransition() const { return false; }

 private:
  double m_duration = 0.25;
  double m_speed = 1;
  double m_repeatCount = 0;
  TimingFunction m_timing = TimingFunction::Default;
  AnimationDelegate* m_delegate = nullptr;
  bool m_removedOnCompletion = true;
};

class Transition : public Animation {
 public:
  enum class Type { Fade, Push, MoveIn, Reveal };
  enum class Subtype { None, FromLeft, FromRight, FromTop, FromBottom };

  Type GetType() const { return m_type; }
  void SetType(Type t) { m_type = t; }
  Subtype GetSubtype() const { return m_subtype; }
  void SetSubtype(Subtype s) { m_subtype = s; }
  bool IsTransition() const override { return true; }

 private:
  Type m_type = Type::Fade;
  Subtype m_subtype = Subtype::None;
};

class BasicAnimation : public Animation {
 public:
  explicit BasicAnimation(std::string keyPath = {}) : m_keyPath(std::move(keyPath)) {}
  const std::string& KeyPath() const { return m_keyPath; }
  void SetKeyPath(std::string k) { m_keyPath = std::move(k); }
  double From() const { return m_from; }
  void SetFrom(double v) { m_from = v; }
  double To() const { return m_to; }
  void SetTo(double v) { m_to = v; }
  // The animated value after `elapsed` seconds (linear within each repetition; the end value once done).
  double ValueAt(double elapsed) const;

 private:
  std::string m_keyPath;
  double m_from = 0, m_to = 0;
};

class Layer : public Object {
 public:
  struct Running {
    std::string key;
    Ref<Animation> animation;
    SE_Platform::RunLoop::Clock::time_point started;
    bool finished = false;  // ended but kept (RemovedOnCompletion false)
    uint64_t id = 0;
    Ref<Timer> timer;  // the end; none for an animation without end
  };

  // The view whose layer this is; null once the view is gone.
  View* GetView() const { return m_view; }

  // Starts animation under key (an empty key is allowed and never replaces another).
  void AddAnimation(const Ref<Animation>& animation, const std::string& key);
  Animation* AnimationForKey(const std::string& key) const;
  std::vector<std::string> AnimationKeys() const;
  const std::vector<Running>& Animations() const { return m_running; }
  void RemoveAnimationForKey(const std::string& key);
  void RemoveAllAnimations();
  // Whether a transition runs on the layer now (its view then takes no touches).
  bool HasTransitionRunning() const;

 private:
  friend class View;
  template <class T, class... Args>
  friend Ref<T> Make(Args&&... args);  // the one maker of objects with private constructors
  explicit Layer(View* view) : m_view(view) {}
  void Complete(uint64_t id);
  // Takes an animation off the layer; its report (not finished) follows on the main loop.
  void Drop(size_t index);

  View* m_view;
  std::vector<Running> m_running;
  uint64_t m_nextId = 1;
};

}  // namespace PL
