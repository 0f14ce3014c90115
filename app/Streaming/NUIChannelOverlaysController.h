// NUIChannelOverlaysController: the short-lived boxes over the live video, moved out of the view manager:
// the channel logo (the favourite a swipe chose, or the channel a completed channel change reports), the
// channel step (up or down) and the swipe error, each on the root view with a one-shot timer of the
// layout's delay that takes it away. The controller runs no command of its own: the swipes on the video
// (47-50) choose the favourite, count, and change the channel through the stream's session, so they are the
// streaming-overlays controller's (Streaming/NUIStreamingOverlaysController.h), which asks this controller for
// the boxes.
//
// What stays with the navigator, and why. The favourites (the user's list, the selected index, whether
// favourites are available) belong to the favourites strip and the swipes as well, so the navigator answers
// with the selected favourite's channel record. The usage counters, the activity indicator, the interface
// state and the connected device are shared with every other feature. The channel change itself (the
// request) is the stream's session's; only its completion comes here (handleChannelChangeCompletedWithError).
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIChannelOverlaysNavigator (not retained). The controller owns the three
// boxes and their three timers. Each timer reaches the controller through the controller's liveness token,
// which the controller clears when it goes, so a timer that fires after that does nothing. The view manager
// sits the controller where the channel-step box's slot was among its screens (see its header), and
// invalidates the three timers in its destructor where it did before.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Base/Base.h"
#include "SM/PropSet.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "platform/ui/Object.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

namespace SE {
class ISE_Tavrabox;
}  // namespace SE

class NUIUsageRecording;
class NUIFavoritesActions;

// What the channel-overlays controller asks of the navigator that owns it. Main thread only.
class NUIChannelOverlaysNavigator : public virtual NUIInterfaceStateNavigator,
                                    public virtual NUISessionNavigator,
                                    public virtual NUIFeatureAccess {
 public:
  virtual ~NUIChannelOverlaysNavigator() = default;

  // The root view the boxes go onto (null while the root controller has no view loaded).
  virtual PL::View* overlaysRootView() = 0;
  // The screens made so far (the boxes go onto the streaming view while it is on screen).
  virtual NUIScreens& screens() = 0;
  // (The layout's "UIController" entry, with the boxes' delays ChannelLogoViewTimerDelay,
  // ChannelUpDownViewTimerDelay and SwipeErrorViewTimerDelay, is the session's mControllerDict.)
  // Whether the player is made (the favourite's counts need one).
  virtual bool hasPlayer() const = 0;
  // Shows or hides the activity indicator.
  virtual void showAcitivityIndicator(bool show) = 0;
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the connected device (null without one).
  virtual NUIEngineHandles& handles() = 0;

  // ---- What it asks of the other features
  // The analytics recorder (a favourite chosen count times, by its name; the usage counters under the
  // privacy switch).
  // (NUIFeatureAccess's usageRecording().)
  // The favourites (the channel record of the selected favourite).
  // (NUIFeatureAccess's favoritesActions().)
};

class NUIChannelOverlaysController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIChannelOverlaysController(NUIChannelOverlaysNavigator& navigator);
  // Clears the liveness token and invalidates any timer still running.
  ~NUIChannelOverlaysController();
  NUIChannelOverlaysController(const NUIChannelOverlaysController&) = delete;
  // A channel record's property as text: an 8-bit or UTF-16 text (each unit narrowed), or a number in
  // decimal; none when it cannot be read (also for a null record).
  static std::optional<std::string> ChannelText(ISE_SMPropSet* channel, int32_t id);
  NUIChannelOverlaysController& operator=(const NUIChannelOverlaysController&) = delete;

  // ---- The boxes
  // The selected favourite's logo (its affiliate id's picture, its call sign and number), replacing a
  // shown one and restarting the delay; counted as a favourite chosen while counting is allowed and there
  // is a player. Nothing without a selected favourite.
  void showChannelLogosView();
  void channelLogoViewTimerTriggered(PL::Timer& timer);
  // The channel-step box of type (0 up, 1 down), replacing a shown one and restarting the delay.
  void showChannelUpDownView(int32_t type);
  void channelUpDownViewTimerTriggered(PL::Timer& timer);
  // The swipe-error box of errorType (0 no favourites, 1 list not loaded, 2 input without favourites, 3-4
  // no channel key); nothing while one is shown.
  void showErrorMessageWhileLeftRightSwipe(int32_t errorType);
  void swipeErrorViewTimerTriggered(PL::Timer& timer);

  // ---- The channel change's completion
  // A failure hides the activity indicator. Success while streaming with a connected device: the current
  // input's channel number (and a digital channel's programme name) in a new channel logo, replacing a
  // shown one and restarting the delay.
  void handleChannelChangeCompletedWithError(int32_t result);

  // ===== State
  NUIChannelOverlaysNavigator& mNavigator;
  // The boxes (null while not shown), in the order the view manager declared them; each timer takes its box
  // away and is cleared when it fires.
  PL::Ref<PL::View> mChannelUpDownView;
  PL::Ref<PL::View> mChannelLogoView;
  PL::Ref<PL::View> mFavoriteSwipeErrorView;
  PL::Ref<PL::Timer> mChannelUpDownTimer;
  PL::Ref<PL::Timer> mChannelLogoViewTimer;
  PL::Ref<PL::Timer> mSwipeErrorViewTimer;

 private:
  // Shows overlay in field on the root view with a one-shot timer of delay seconds that runs expired.
  void showTimedOverlay(PL::Ref<PL::View>& field, PL::Ref<PL::Timer>& timer, const PL::Ref<PL::View>& overlay,
                        double delay, void (NUIChannelOverlaysController::*expired)(PL::Timer&));

  // Tells the boxes' timers whether this controller still exists.
  std::shared_ptr<NUIChannelOverlaysController*> mLiveness = std::make_shared<NUIChannelOverlaysController*>(this);
};
