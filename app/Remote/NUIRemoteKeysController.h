// NUIRemoteKeysController: the remote-control keys pressed over the live video, moved out of the view
// manager: the streaming bar's two remote slots, the DVR bar's keys, the on-screen-display keys (sent once,
// or the cursor and page keys repeated), the keypad's channel number, the full remote's keys and the tuner's
// keys. It runs those commands from its own command table (NUIRemoteKeysController.cpp): 40-41, 86, 88-100,
// 103 and 104.
//
// What stays with the navigator, and why. Every key goes out through the stream's session (sendIrCommand,
// the channel requests, the D-pad's key sequences and the streaming bar's slot press, which also change the
// channel or open the remote bar), shared with the guide and the gestures, so those are the streaming
// controller's (Streaming/NUIStreamingController.h), reached through the navigator's streamingController(). The
// remote-control data (the full remote's key list, the DVR keys, the remote bar's record and the D-pad's
// decision) is the remote controller's and the remote bar's screen the bars controller's, both asked for by
// name. The interface state, the view switch and the streaming screen are shared with every other streaming
// feature. The analytics records and counters are the view manager's.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIRemoteKeysNavigator (not retained) and holds no state of its own. The
// remote bar sends its commands to the navigator's command target (the dispatcher), not to this controller.
//
// Threads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/View.h"

class NUIStreamingActions;
class NUIRemoteController;
class NUIStreamingBarsController;
class NUIStreamingView;

class NUIUsageRecording;

// What the remote-keys controller asks of the navigator that owns it. Main thread only.
class NUIRemoteKeysNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIRemoteKeysNavigator() = default;

  // ---- The interface state, the screens and the view switch
  virtual void setSubState(int32_t state) = 0;
  // (Whether the video comes back bare after the next overlay leaves is the session's mShowFSV.)
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;

  // ---- Other features
  // The remote-control data of the connected device: the key list, the DVR keys and the remote bar's record.
  // (NUIFeatureAccess's remoteController().)
  // The bars over the video: the remote bar's screen.
  // (NUIFeatureAccess's streamingBarsController().)

  // ---- The keys, through the stream's session
  // The stream's control (Streaming/NUIStreamingController.h): a key, a channel number or step, a D-pad key
  // pressed count times, a press on the streaming bar's remote slot 0 or 1.
  // (NUIFeatureAccess's streamingActions().)

  // ---- Analytics
  virtual bool hasPlayer() const = 0;

  // ---- What it asks of the other features
  // The analytics recorder (remote functions' presses, the channel number typed on the keypad, the usage
  // counters under the privacy switch, the events naming the device).
  // (NUIFeatureAccess's usageRecording().)
};

class NUIRemoteKeysController final {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIRemoteKeysController(NUIRemoteKeysNavigator& navigator);
  NUIRemoteKeysController(const NUIRemoteKeysController&) = delete;
  NUIRemoteKeysController& operator=(const NUIRemoteKeysController&) = delete;

  // Whether command is one of the controller's (40-41, 86, 88-100, 103-104).
  static constexpr bool IsRemoteKeysCommand(int32_t command) {
    return command == EStreamingBarSlot1Cmd || command == EStreamingBarSlot2Cmd || command == EDVRBarButtonCmd ||
           (command >= EOSDViewRecordCmd && command <= ERemoteBarKeypadTabEnterCmd) ||
           command == ERemoteBarIrButtonCmd || command == ERemoteBarTunerButtonCmd;
  }
  // Runs the command's row; false (nothing done) for a command that is not the controller's.
  bool handleRemoteKeysCommand(int32_t command, NUICommandData data);

  // The table's handlers (data: a 32-bit slot, item, key or repeat count, or the keypad's text).
  // Commands 40-41: the streaming bar's first or second remote slot.
  void handleStreamingBarSlotCmd(int32_t command);
  void handleDVRBarButtonCmd(const int32_t* slot);
  // Commands 88-93: the on-screen-display key of the command, sent once.
  void handleOSDViewKeyCmd(int32_t command);
  // Commands 94-99: the cursor or page key of the command, repeated count times.
  void handleOSDViewRepeatedKeyCmd(int32_t command, const int32_t* count);
  void handleRemoteBarKeypadTabEnterCmd(const std::string* number);
  void handleRemoteBarIrButtonCmd(const int32_t* item);
  // The tuner's keys: 1 channel up, 2 down, 3 the last channel, 4 the keypad tab; any other does nothing.
  void handleRemoteBarTunerButtonCmd(const int32_t* key);

  // ===== State
  NUIRemoteKeysNavigator& mNavigator;
};
