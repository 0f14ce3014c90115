/*
 * Keeps the process-wide volume in one atomic value and ties a slider to it through change
 * notifications on the main run loop.
 */
#include "platform/ui/VolumeView.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/RunLoop.h"
#include "platform/ui/NotificationCenter.h"

namespace PL {

namespace {
std::atomic<double> g_level{SystemVolume::kDefaultLevel};
}  // namespace

double SystemVolume::Get() { return g_level.load(); }

void SystemVolume::Set(double level) {
  // NaN would pass through the clamp unchanged, so it is dropped first along with the infinities.
  if (!std::isfinite(level)) return;
  level = std::clamp(level, 0.0, 1.0);
  // Exchanging stores and compares in one step: when two threads set the same new level, only one
  // of them posts.
  if (g_level.exchange(level) == level) return;
  SE_Platform::RunLoop::Main().Perform([level] {
    Value info{Value::DictType{}};
    info.Set("Volume", level);
    NotificationCenter::Default().Post(kChangeNotification, {}, std::move(info));
  });
}

void SystemVolume::Reset() { g_level.store(kDefaultLevel); }

VolumeView::VolumeView(Rect frame) : View(frame), m_slider(Make<PL::Slider>(Rect(Point{}, frame.size))) {
  m_slider->SetValue(static_cast<float>(SystemVolume::Get()));
  m_slider->AddTarget(this, [](Control& c) { SystemVolume::Set(static_cast<PL::Slider&>(c).Value()); },
                      ControlEvent::kValueChanged);
  AddSubview(m_slider);
  // The level changed elsewhere (or by this slider: the same value again) moves the thumb.
  PL::Slider* slider = m_slider.Get();
  NotificationCenter::Default().AddObserver(this, SystemVolume::kChangeNotification, [slider](const Notification&) {
    slider->SetValue(static_cast<float>(SystemVolume::Get()));
  });
}

// The observer's closure holds a raw slider pointer, so it must be removed before m_slider is
// released.
VolumeView::~VolumeView() { NotificationCenter::Default().RemoveObserver(this); }

void VolumeView::LayoutSubviews() { m_slider->SetFrame(Rect(Point{}, Frame().size)); }

}  // namespace PL
