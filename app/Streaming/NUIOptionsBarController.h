// NUIOptionsBarController: the options bar over the live video, moved out of the view manager: its screen
// (mOptionsView, made anew each time it comes up), how it comes up from the streaming bar's options button
// and how it goes (back, a touch outside), its audio/video-mode item (the player mode, and whether that item
// is dimmed), and its display-mode items (letterbox, standard, zoom, automatic). It runs those commands from
// its own command table (NUIOptionsBarController.cpp): 42, 56-58 and 61-64; the other streaming commands
// are the other streaming controllers' (the view manager's dispatcher hands each to its one owner).
//
// What stays with the navigator, and why. The bar's other items leave it for something that is not the
// bar's: the disconnect (67) and the help page (60) stop the stream's session; the format item (66) sends
// the remote's format key through the session; the inputs item (59) opens the what's-connected screen and
// the gesture item (65) the gesture help, screens (and the gesture help's way back, shared with the change
// quality screen) that are the view manager's. The bar's bit rate (46, every second) is the stream's status
// (player properties, the HTTP live stream's rate from the status events). Those handlers are the
// streaming-overlays controller's (Streaming/NUIStreamingOverlaysController.h) and reach the bar here
// (mOptionsView) only as the field it leaves from or to
// write the bit rate into; the what's-connected screen's back and the gesture help's close bring the bar
// back with createOptionsView(). The player-mode request itself (changePlayerMode) and the connection mode
// are the streaming controller's (Streaming/NUIStreamingController.h, reached through the navigator's
// streamingController()); the interface state's flags, the view switch, the streaming screen and the
// stream's profile are shared with every other streaming feature and stay the navigator's. The favourites and
// the audio-only events say whether the audio/video item is dimmed (mDimAVModeButtonInOptionsView,
// enableAVModeButton()).
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIOptionsBarNavigator (not retained). The controller owns the bar's screen;
// the view manager sits the controller where that screen's slot was among its screens, so the screens go in
// the same order as before. The bar sends its commands to the navigator's command target (the dispatcher),
// not to this controller. A switch away from the bar releases the screen and clears mOptionsView through its
// field address; the streaming teardown does the same directly.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIStreamingActions;
class NUIScreenMaking;
class NUIDataArchiver;
class NUIStreamingView;

namespace SE_RCIL {
class ISE_TB_RemoteControl;
}  // namespace SE_RCIL

// What the options-bar controller asks of the navigator that owns it. Main thread only.
class NUIOptionsBarNavigator : public virtual NUIInterfaceStateNavigator,
                               public virtual NUISessionNavigator,
                               public virtual NUIFeatureAccess {
 public:
  virtual ~NUIOptionsBarNavigator() = default;

  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // (Whether the video comes back bare after the next overlay leaves is the session's mShowFSV.)
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  // Adds an overlay over the video (codes 10-14).
  virtual void switchtoStreamingSubView(PL::View* overlay, int32_t transition) = 0;
  // Takes the overlay in the field off the video (codes 10-14); unless retain is set it is released and the
  // field cleared when the animation ends.
  virtual void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) = 0;
  // The analytics recorder (the first action after a stream started, the usage counters).
  // (NUIFeatureAccess's usageRecording().)
  // The stream's control (Streaming/NUIStreamingController.h): the player mode (audio and video, or audio
  // only) and whether the stream comes through the relay rather than directly.
  // (NUIFeatureAccess's streamingActions().)
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the archive (the display mode the next stream starts in) and the connected device's remote control
  // (null without one): the bar's format item is its format key.
  virtual NUIEngineHandles& handles() = 0;
  // (The HTTP live stream's profile, from which on 1 the bar shows the bit rate, is the session's.)
  // The screen factories, whose getSizeDict gives the layout entry of a screen class ("NUIOptionsBar"; null
  // when the layout has none).
  // (NUIFeatureAccess's screenMaking().)
};

class NUIOptionsBarController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIOptionsBarController(NUIOptionsBarNavigator& navigator);
  NUIOptionsBarController(const NUIOptionsBarController&) = delete;
  NUIOptionsBarController& operator=(const NUIOptionsBarController&) = delete;

  // Whether command is one of the controller's (42, 56-58, 61-64).
  static constexpr bool IsOptionsBarCommand(int32_t command) {
    return command == EStreamingBarOptionsCmd || command == EOptionsBarBackCmd ||
           command == EOptionsBarTouchOutsideCmd || command == EOptionsBarAudioVideoModeCmd ||
           (command >= EOptionsBarLetterboxCmd && command <= EOptionsBarAutoCmd);
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleOptionsBarCommand(int32_t command, NUICommandData data);

  // ---- The bar
  // A new bar (the old one leaves first) for the stream as it is: its kind (native or HTTP live streaming,
  // direct or through the relay), profile, the remote's format key, the display mode the archive starts
  // streams in and what the streaming screen offers; the zoom flag set for a letterbox start, and the
  // audio/video item dimmed while mDimAVModeButtonInOptionsView is set.
  void createOptionsView();
  // Applies display mode (EVideoDisplayMode) to the streaming screen and the bar: kept in the archive (not
  // zoom), the zoom flag toggled, the display-mode change counted.
  void changeDisplayMode(int32_t mode);
  // The audio/video item may be chosen again (the favourites came, or the channel has video): the flag
  // cleared and a shown bar's item enabled.
  void enableAVModeButton();

  // The table's handlers.
  // Command 42: the bar slides in, touches off.
  void handleStreamingBarOptionsCmd();
  void handleOptionsBarBackCmd();
  void handleOptionsBarTouchOutsideCmd();
  // Command 58: audio only when audio and video play, and back; the bar leaves in either case.
  void handleOptionsBarAudioVideoModeCmd();
  // Commands 61-64: the letterbox, standard, zoom or automatic display mode.
  void handleOptionsBarDisplayModeCmd(int32_t command);

  // ===== State
  NUIOptionsBarNavigator& mNavigator;
  // The bar's screen (null while it is not made).
  PL::Ref<PL::View> mOptionsView;
  // Whether the next bar made has its audio/video item dimmed (listen only without favourites to fall back
  // on, or audio only).
  bool mDimAVModeButtonInOptionsView = false;
};
