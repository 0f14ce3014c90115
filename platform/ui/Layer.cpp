/*
 * Works out how long animations last and what value they have, and keeps a layer's list of them.
 * AddAnimation adds an entry to m_running and, for a finite duration, a timer that leads to
 * Complete. Removal and replacement go through Drop, which queues the report on the main loop
 * unless Complete already made it.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/Settings.h"

namespace PL {

double Animation::ActiveDuration() const {
  if (!(m_speed > 0) || std::isinf(m_repeatCount)) return kForever;
  const double repeats = m_repeatCount > 1 ? m_repeatCount : 1;
  return m_duration / m_speed * repeats;
}

double BasicAnimation::ValueAt(double elapsed) const {
  const double one = Duration() / (Speed() > 0 ? Speed() : 1);
  if (!(one > 0) || !(elapsed >= 0)) return elapsed >= 0 ? m_to : m_from;
  // Must come before the fmod: at the exact end of a cycle the remainder is 0, which would give
  // m_from instead of m_to. From 0 to 10 over 2 s repeated twice, 3 s gives phase 0.5 and value 5.
  if (elapsed >= ActiveDuration()) return m_to;
  const double phase = std::fmod(elapsed, one) / one;
  return m_from + (m_to - m_from) * phase;
}

void Layer::AddAnimation(const Ref<Animation>& animation, const std::string& key) {
  if (!animation) return;
  if (!key.empty()) {
    for (size_t i = 0; i < m_running.size(); ++i)
      if (m_running[i].key == key) {
        Drop(i);
        break;
      }
  }
  Running r;
  r.key = key;
  r.animation = animation;
  r.started = SE_Platform::RunLoop::Main().Now();
  r.id = m_nextId++;
  const double active = animation->ActiveDuration();
  if (!std::isinf(active)) {
    const double seconds = Settings::Current().instantAnimations ? 0 : active;
    // The timer's callback holds a reference to the layer, and finds its entry by id because
    // indexes shift as entries are erased.
    Ref<Layer> self(this);
    const uint64_t id = r.id;
    r.timer = Timer::Scheduled(seconds, false, [self, id](Timer&) { self->Complete(id); });
  }
  m_running.push_back(std::move(r));
}

void Layer::Complete(uint64_t id) {
  auto it = std::find_if(m_running.begin(), m_running.end(), [&](const Running& r) { return r.id == id; });
  if (it == m_running.end() || it->finished) return;  // removed or replaced meanwhile: reported then
  Ref<Animation> animation = it->animation;
  it->timer.Reset();
  if (animation->RemovedOnCompletion())
    m_running.erase(it);
  else
    it->finished = true;
  // Called last, with m_running already updated and a reference held, so the delegate may add or
  // remove animations here.
  if (AnimationDelegate* d = animation->Delegate()) d->AnimationDidStop(*animation, true);
}

void Layer::Drop(size_t index) {
  Running r = std::move(m_running[index]);
  m_running.erase(m_running.begin() + static_cast<std::ptrdiff_t>(index));
  if (r.timer) r.timer->Invalidate();
  if (r.finished) return;  // its end was reported already
  Ref<Animation> animation = r.animation;
  // The delegate is read when the queued call runs, so clearing it before then suppresses the
  // report.
  SE_Platform::RunLoop::Main().Perform([animation] {
    if (AnimationDelegate* d = animation->Delegate()) d->AnimationDidStop(*animation, false);
  });
}

Animation* Layer::AnimationForKey(const std::string& key) const {
  for (const Running& r : m_running)
    if (r.key == key) return r.animation.Get();
  return nullptr;
}

std::vector<std::string> Layer::AnimationKeys() const {
  std::vector<std::string> keys;
  for (const Running& r : m_running) keys.push_back(r.key);
  return keys;
}

void Layer::RemoveAnimationForKey(const std::string& key) {
  for (size_t i = 0; i < m_running.size(); ++i)
    if (m_running[i].key == key) {
      Drop(i);
      return;
    }
}

void Layer::RemoveAllAnimations() {
  while (!m_running.empty()) Drop(m_running.size() - 1);
}

bool Layer::HasTransitionRunning() const {
  for (const Running& r : m_running)
    if (!r.finished && r.animation->IsTransition()) return true;
  return false;
}

}  // namespace PL
