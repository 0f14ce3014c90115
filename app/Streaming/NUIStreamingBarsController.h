// NUIStreamingBarsController: the bars over the live video, moved out of the view manager: the streaming
// bar's two remote slots (what they show), and the remote bar (its screen, the tab it opens on, how it
// comes up from the streaming bar's remote button and how it goes: fade, slide, the keypad's cancel, back).
// It runs those commands from its own command table (NUIStreamingBarsController.cpp): 38, 84-85, 87, 101,
// 102 and 105; the other streaming commands are the other streaming controllers' (the view manager's
// dispatcher hands each to its one owner).
//
// What stays with the navigator, and why. The remote bar's keys (the DVR keys, the D-pad, the full remote,
// the keypad's enter, the tuner keys) send a key or change the channel through the stream's session and
// count it, so their handlers are the remote-keys controller's (Remote/NUIRemoteKeysController.h); they
// reach the remote bar's screen here (mRemoteBarView) only to switch its tab. So do the streaming bar's slot presses
// (the streaming controller's handleDynamicStreamingBarButtonCmd, Streaming/NUIStreamingController.h: a key, a
// channel step, or the remote bar), the double tap on the video (a usage count, then the DVR tab or an alert)
// and the D-pad shown when a stream starts from a guide row (the view switch's completion): each opens the
// remote bar with createRemoteBarViewWithTab() and shows mRemoteBarView itself. The interface state, the view
// switch, the streaming screen and the remote controller's data are shared with every other streaming feature and stay the navigator's.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamingBarsNavigator (not retained). The controller owns the remote
// bar's screen; the view manager sits the controller where that screen's slot was among its screens, so the
// screens go in the same order as before. A switch away from the remote bar releases the screen and clears
// mRemoteBarView through its field address; the streaming teardown does the same directly.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class NUIDataArchiver;
class NUIRemoteController;
class NUIStreamingView;

// What the bars controller asks of the navigator that owns it. Main thread only.
class NUIStreamingBarsNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamingBarsNavigator() = default;

  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  // Sets the sub-state of the interface state.
  virtual void setSubState(int32_t state) = 0;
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
  // The analytics recorder (the first action after a stream started).
  // (NUIFeatureAccess's usageRecording().)
  // The remote-control data of the connected device: the key list and the remote bar's record.
  // (NUIFeatureAccess's remoteController().)
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the archive (the guide data says whether the streaming bar offers the guide).
  virtual NUIEngineHandles& handles() = 0;
};

class NUIStreamingBarsController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIStreamingBarsController(NUIStreamingBarsNavigator& navigator);
  NUIStreamingBarsController(const NUIStreamingBarsController&) = delete;
  NUIStreamingBarsController& operator=(const NUIStreamingBarsController&) = delete;

  // Whether command is one of the controller's (38, 84-85, 87, 101-102, 105).
  static constexpr bool IsStreamingBarsCommand(int32_t command) {
    return command == EStreamingBarRemoteCmd || command == ERemoteBarCloseCmd || command == ERemoteBarAllTabCloseCmd ||
           command == EDVRBarTouchOutsideCmd || command == ERemoteBarKeypadTabCancelCmd ||
           command == ERemoteBarBackCmd || command == ERemoteBarTouchOutsideCmd;
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleStreamingBarsCommand(int32_t command, NUICommandData data);

  // ---- The streaming bar
  // Whether the archived guide data says both the device's country and its input offer the guide.
  bool showGuideInStreamingView();
  // The streaming bar's two slots from the remote controller's key list: the guide first when the guide is
  // offered, then the first remote keys (the guide key itself skipped). Nothing without a streaming screen.
  void setStreamingBarItems();

  // ---- The remote bar
  // A new remote bar on the remote controller's record, opened on tab (the old screen leaves first).
  void createRemoteBarViewWithTab(int32_t tab);
  // The table's handlers.
  // Command 38: the remote bar on its full-remote tab slides in, touches off.
  void handleStreamingBarRemoteCmd();
  // Commands 84 and 87: the remote bar fades out, touches on.
  void handleRemoteBarFadeOutCmd();
  // Commands 85 and 105: the remote bar slides out, touches off.
  void handleRemoteBarSlideOutCmd();
  void handleRemoteBarKeypadTabCancelCmd();
  void handleRemoteBarBackCmd();

  // ===== State
  NUIStreamingBarsNavigator& mNavigator;
  // The remote bar's screen (null while it is not made).
  PL::Ref<PL::View> mRemoteBarView;
};
