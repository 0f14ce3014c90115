// The system volume: one level from 0 to 1 kept for the whole process, and the slider view that shows it.
//
// SystemVolume::Set() stores the level (clamped to 0..1) and, when it changed, posts kChangeNotification
// to the main run loop, where the default notification centre hands it to its observers (the level in the
// user info under "Volume"). Get() reads the level from any thread. VolumeView is the level's slider on
// screen: a Slider (0..1) filling the view, showing the level; the user's change of the slider's value
// (a drag, a click on the track, the wheel) sets the level, and a change of the level from elsewhere moves
// the slider. Thread-safe apart from the view, which is for the main thread.
#pragma once

#include <string>

#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace PL {

class SystemVolume {
 public:
  static constexpr const char* kChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
  static constexpr double kDefaultLevel = 0.5;

  static double Get();
  // Stores the level (clamped); a change posts the notification to the main loop.
  static void Set(double level);
  // Back to the default level without a notification (for tests).
  static void Reset();
};

class VolumeView : public View {
 public:
  explicit VolumeView(Rect frame = {});
  ~VolumeView() override;
  std::string ClassName() const override { return "VolumeView"; }
  double Value() const { return SystemVolume::Get(); }
  PL::Slider* Slider() const { return m_slider.Get(); }
  void LayoutSubviews() override;

 private:
  Ref<PL::Slider> m_slider;
};

}  // namespace PL
