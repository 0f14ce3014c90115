// NUIStreamingOverlaysController: the overlays over the live video and the gestures on it, moved out of the
// view manager: the what's-connected screen's choice, back and touch outside; the favourites strip (from the
// streaming bar, its back, touch outside, choice and edit, and the guide's "done" that brings it back); the
// guide from the streaming bar; the gesture help (from the options bar or the quality screen, and its close);
// the listen-only screen's back; the quality screen (from the streaming bar, its close, help and choice);
// the options bar's items that lead elsewhere (its bit rate, the inputs, the help page, the gesture help,
// the format key and the disconnect); and the swipes, the tap and the double tap on the video. It runs those
// commands from its own command table (NUIStreamingOverlaysController.cpp): 33-37, 39, 45-53, 59-60, 65-72,
// 76 and 118-121.
//
// What stays with the navigator, and why. The overlays' slots other than the quality screen's (the gesture
// help, what's connected, the favourites strip, the listen-only screen, the guide, the help page) are made,
// switched and torn down by the view manager's other groups too (the view switch's completion shows the
// gesture help, the streaming teardown drops them, the favourites' answer rebuilds the strip), so the
// navigator keeps them and lends them by reference. The interface state, the view switch, the streaming
// screen, the player, the remote control, the user's favourite list with the chosen position and the stop
// are shared with every other streaming feature; the player's mode, the channel and input changes, the keys,
// the quality check and the what's-connected screen's inputs are the streaming controller's
// (Streaming/NUIStreamingController.h, reached through the navigator's streamingController()). The stream
// values a quality screen reads (the profile's first mode, the product id, the video quality) are the
// session's (streamValues()). The options bar, the bars, the channel boxes, the remote's data and
// the guide are other controllers', asked for by name. The analytics records and counters are the view
// manager's.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamingOverlaysNavigator (not retained). The controller owns the
// quality screen (mChangeVideoQualityView) and whether the gesture help came from it; the view manager sits
// the controller where that screen's slot was among its screens, so the screens go in the same order. The
// quality screen's switch waits for the next turn of the run loop and reaches the controller through its
// liveness token (cleared when the controller goes, so a turn after that does nothing). The screens send
// their commands to the navigator's command target (the dispatcher), not to this controller.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Streaming/NUIStreamingErrorsController.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class NUIStreamingActions;
class NUIScreenMaking;
class NUIChannelOverlaysController;
class NUIDataArchiver;
class NUIGuideController;
class NUIOptionsBarController;
class NUIRemoteController;
class NUIStreamingBarsController;
class NUIStreamingView;

namespace SE {
class ISE_RuvuvIvizud;
class ISE_TACChannelList;
}  // namespace SE

namespace SE_RCIL {
class ISE_TB_RemoteControl;
}  // namespace SE_RCIL

class NUIUsageRecording;
class NUIStreamStatusActions;
class NUISettingsActions;
class NUIFavoritesActions;

// What the overlays controller asks of the navigator that owns it. Main thread only.
class NUIStreamingOverlaysNavigator : public virtual NUIInterfaceStateNavigator,
                                      public virtual NUISessionNavigator,
                                      public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamingOverlaysNavigator() = default;

  // ---- The interface state, the screens and the view switch
  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // (Whether the video comes back bare after the next overlay leaves is the session's mShowFSV.)
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the streaming screen's, the overlays' the navigator keeps
  // (the gesture help, what's connected, the favourites strip, the listen-only screen and the guide screen)
  // and the help page's.
  virtual NUIScreens& screens() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // Adds an overlay over the video (codes 10-14).
  virtual void switchtoStreamingSubView(PL::View* overlay, int32_t transition) = 0;
  // Takes the overlay in the field off the video (codes 10-14); unless retain is set it is released and the
  // field cleared when the animation ends.
  virtual void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) = 0;
  virtual void showAcitivityIndicator(bool show) = 0;
  // The guide's first-launch tip (shown when the guide controller says the current input has guide data).
  virtual void showFirstTimeEPGLaunchTipMessage() = 0;

  // ---- Other features
  // (NUIFeatureAccess's optionsBarController().)
  // (NUIFeatureAccess's streamingBarsController().)
  // (NUIFeatureAccess's channelOverlaysController().)
  // (NUIFeatureAccess's remoteController().)
  // The guide controller: the guide screens' delegate.
  // (NUIFeatureAccess's guideController().)
  // The settings controller (the help page made when there is none).
  // (NUIFeatureAccess's settingsActions().)
  // The favourites (the favourites strip made anew, the old one released).
  // (NUIFeatureAccess's favoritesActions().)

  // ---- The stream
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the player, the connected device's remote control (null without one), the user's favourite list (null
  // without one) and the archive (the gesture help's first showing, the swipe settings, the guide data).
  virtual NUIEngineHandles& handles() = 0;
  virtual bool hasPlayer() const = 0;
  // (The stream values the quality screen reads, and the video quality its choice writes, are the session's.)
  // The stream's control (Streaming/NUIStreamingController.h): whether the stream can switch quality, the
  // player mode (audio and video, or audio only), whether the current input takes IR keys, the input switch,
  // the channel number, step and favourite, a key, and the what's-connected screen with the device's inputs.
  // (NUIFeatureAccess's streamingActions().)
  // Stops the stream (the device kept on request), and forgets the streaming screens too.
  virtual void stopStreaming(bool keepDevice, bool appExit) = 0;
  virtual void stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) = 0;
  // The screen factories (stopStreamingSwitchToNonStreamingView: the stream stopped and the home screen back).
  // (NUIFeatureAccess's screenMaking().)

  // ---- What it asks of the other features
  // The analytics recorder (remote functions, favourites, call signs; the user state 4 when the user
  // switched the quality; the first action, the usage counters under the privacy switch, the disconnect
  // method and the events naming the device).
  // (NUIFeatureAccess's usageRecording().)
  // The stream status (the HTTP live stream's bit rate from its status reports).
  // (NUIFeatureAccess's streamStatusActions().)
};

class NUIStreamingOverlaysController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIStreamingOverlaysController(NUIStreamingOverlaysNavigator& navigator);
  // Clears the liveness token (a quality screen's switch still waiting then does nothing).
  ~NUIStreamingOverlaysController();
  NUIStreamingOverlaysController(const NUIStreamingOverlaysController&) = delete;
  NUIStreamingOverlaysController& operator=(const NUIStreamingOverlaysController&) = delete;

  // Whether command is one of the controller's (33-37, 39, 45-53, 59-60, 65-72, 76, 118-121).
  static constexpr bool IsStreamingOverlaysCommand(int32_t command) {
    return (command >= EGestureViewCloseCmd && command <= EStreamingBarFavoritesCmd) ||
           command == EStreamingGuideCmd ||
           (command >= EStreamingBarVideoQualityCmd && command <= EStreamingViewNaturalSizeCmd) ||
           command == EOptionsBarWhatsConnectedCmd || command == EOptionsBarHelpCmd ||
           (command >= EOptionsBarGestureHelpCmd && command <= EEPGViewFavoritesDoneCmd) ||
           command == EListenOnlyViewBackCmd ||
           (command >= EChangeVideoQualityViewSelectCmd && command <= EChangeVideoQualityViewHelpCmd);
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleStreamingOverlaysCommand(int32_t command, NUICommandData data);

  // Command 45, and the gesture help's close when the help came from the quality screen: a new quality
  // screen (the old one leaves first) for the stream as it is, switched to on the next turn of the run loop
  // (after the handler that asked for it has returned) in place of the gesture help.
  void switchToChangeQualityView();

  // The table's handlers (data: the chosen input's first byte, a 32-bit choice or position).
  void handleGestureViewCloseCmd();
  void handleWhatsConnectedViewSelectInputCmd(const uint32_t* input);
  void handleWhatsConnectedViewBackCmd();
  void handleWhatsConnectedViewTouchOutsideCmd();
  void handleStreamingBarFavoritesCmd();
  void handleStreamingGuideCmd();
  void handleOptionsBarBitrateRefreshCmd();
  void handleStreamingViewNaturalSizeCmd();
  void handleOptionsBarWhatsConnectedCmd();
  void handleOptionsBarHelpCmd();
  void handleOptionsBarGestureHelpCmd();
  void handleOptionsBarFormatCmd();
  void handleOptionsBarDisconnectCmd();
  void handleFavoriteViewBackCmd();
  void handleFavoriteViewTouchOutsideCmd();
  void handleFavoriteViewSelectCmd(const int32_t* choice);
  void handleFavoriteViewEditCmd();
  void handleEPGViewFavoritesDoneCmd();
  void handleListenOnlyViewBackCmd();
  // Commands 119-120: the change-quality view's back and touch outside.
  void handleChangeVideoQualityViewCloseCmd();
  void handleChangeVideoQualityViewHelpCmd();
  void handleChangeVideoQualityViewSelectCmd(const int32_t* quality);
  // Commands 47-48: the next favourite channel to the right or the left.
  void handleStreamingViewFavoriteSwipeCmd(int32_t command);
  // Commands 49-50: channel up or down.
  void handleStreamingViewChannelSwipeCmd(int32_t command);
  void handleStreamingViewTapCmd();
  void handleStreamingViewDoubleTapCmd();

  // ===== State
  NUIStreamingOverlaysNavigator& mNavigator;
  // The quality screen (null while it is not made).
  PL::Ref<PL::View> mChangeVideoQualityView;
  // Whether the gesture help on screen came from the quality screen (its close then brings that back).
  bool m_bFromChangeQualityView = false;

 private:
  // Tells the quality screen's waiting switch whether this controller still exists.
  std::shared_ptr<NUIStreamingOverlaysController*> mLiveness =
      std::make_shared<NUIStreamingOverlaysController*>(this);
};
