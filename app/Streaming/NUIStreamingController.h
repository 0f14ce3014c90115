// NUIStreamingController: the control of a running stream, moved out of the view manager: the requests that go
// out through the connected device's remote control (a channel step, a channel number, one key or several),
// what a press on one of the streaming bar's two remote slots does (a key, a channel step, or the remote bar;
// what the slots show is the bars controller's), how a D-pad key becomes key codes, the channel change a
// favourite swipe asks for, the input switch, the audio-only player mode, the streaming view made for each
// connection, the views remade after a start or an input change, the what's-connected screen's inputs, and
// the small queries of the connection (whether the current input takes IR keys, whether the connection is
// relayed, whether the stream can switch quality).
//
// Every request needs a connected device and its remote control and goes out with the flush flag (flushed
// unless the stream is an HTTP live stream, whose view decides); an accepted request stops the buffering
// progress and shows the activity indicator. The presses are counted in the usage counters (only while the
// settings' privacy switch allows counting).
//
// What stays with the navigator, and why. The interface state, the view switch, the screens' slots (the
// streaming view, what's connected and the favourites strip are made, switched and torn down by the view
// manager's other groups too), the engine objects, the stream values, the input-change mark and the usage
// counters are shared with every other streaming feature. The chosen favourite position and the inputs the
// what's-connected screen lists are the controller's own (the other features reach the position through
// NUIStreamingActions). The remote's data,
// the bars, the favourites and the buffering progress's timer are other controllers', asked for by name.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamingNavigator (not retained). The other
// features reach it through their navigators' streamingController(), as a NUIStreamingActions. The screens
// it makes send their commands to the navigator's command target (the dispatcher), not to this controller.
//
// Threads. Main thread only. A missing device, remote control, player or control ends an operation quietly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

class ISE_SMData;
class NUIFavoritesController;
class NUIRemoteController;
class NUIStreamingBarsController;
class NUIStreamingErrorsController;
class NUIStreamingView;

// What the other features ask of the streaming controller (reached through their navigators'
// streamingController()). Main thread only.
class NUIScreenMaking;

class NUIStreamingActions {
 public:
  // ---- Requests through the connected device's remote control
  // Channel up (0), down (1) or back to the last (2).
  virtual void changeChannel(int32_t command) = 0;
  virtual void switchToChannelNumber(const std::string& number) = 0;
  virtual void sendIrCommand(uint8_t code) = 0;
  // The first count codes (at most all of them) in one request; nothing for no codes or a count below 1.
  virtual void sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) = 0;
  // A press on the streaming bar's remote slot 0 or 1.
  virtual void handleDynamicStreamingBarButtonCmd(int32_t slot) = 0;
  // A D-pad key (key codes 88-99) pressed count times.
  virtual void handleDPadTabCmd(int32_t keyCode, int32_t count) = 0;
  // The channel of the chosen favourite position.
  virtual void changeChannelWhileLeftRightSwipe() = 0;
  virtual void switchInputWithIndex(int32_t index) = 0;
  // Asks the player for audio and video (0) or audio only (1); false when the player refused or is not there.
  // An accepted change shows the activity indicator.
  virtual bool changePlayerMode(int32_t mode) = 0;

  // ---- Queries
  // True when the connected device's current input exists and is not a tuner (keys go out as IR).
  virtual bool isCurrentDeviceUsesIrBlast() = 0;
  virtual bool isConnectionModeRelay() = 0;
  // High quality is offered when the stream mode found for the device is 1.
  virtual bool checkIsHQSupported() = 0;
  // The connected device's password (never logged) and session id while streaming or connecting, for the
  // stream keys; none, or -1, otherwise or when the device does not answer.
  virtual std::optional<std::string> getCurrentTavraboxPwd() = 0;
  virtual int32_t getCurrentSessionId() = 0;

  // ---- Views
  // A new streaming view for a connection (the old one is released).
  virtual void createStreamingViewAndVideoRenderer() = 0;
  // After a successful start: the remote list, the bar's default buttons on, the remote-bar record, the bar's
  // slots, favourites support, the favourites button and the audio-only kind (the last three the favourites
  // controller's).
  virtual void createStreamingStateViewsWhileConnectingToBox() = 0;
  // The same after a completed input change, with the bar's buttons and swipes enabled again.
  virtual void recreateViewsAfterInputChange() = 0;
  // The current device's inputs and a new what's-connected screen listing them.
  virtual void createWhatsConnectedInputArrayAndView() = 0;
  // The position chosen in the user's favourite list (-1: none yet), which the favourite swipes and the
  // favourites strip change.
  virtual int32_t& selectedFavIndex() = 0;
  // The connected device's firmware and model checked against the configuration's minimums (an alert, and
  // for some models or a device not supported the stream stopped and home), and the remote list reloaded
  // with the remote bar's record and the streaming bar's slots.
  virtual void checkForMinFW() = 0;
  virtual void loadRemoteControlArray() = 0;

 protected:
  ~NUIStreamingActions() = default;
};

// What the streaming controller asks of the navigator that owns it. Main thread only.
class NUIStreamingNavigator : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamingNavigator() = default;

  // ---- The interface state, the screens and the view switch
  // The receiver of the screens' commands (the dispatcher).
  virtual NUIViewSwitching& commandTarget() = 0;
  virtual int32_t mainState() const = 0;
  virtual int32_t subState() const = 0;
  virtual void setMainState(int32_t main, int32_t sub, int32_t transition) = 0;
  virtual void setSubState(int32_t state) = 0;
  // The interface state's boolean flags: whether any bit of mask is set; set (value true) or clear mask.
  virtual bool getBoolFlagValue(uint32_t mask) const = 0;
  virtual void setBooleanState(uint32_t mask, bool value) = 0;
  // The screens' slots (ViewManager/NUIScreens.h): the streaming view's, what's connected's and the
  // favourites strip's.
  virtual NUIScreens& screens() = 0;
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // The screens' factories (the return home after a stopped stream).
  // (NUIFeatureAccess's screenMaking().)
  // Shows newView in place of the view in the field fromView (see NUIViewSwitching's view switch).
  virtual void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) = 0;
  virtual void showAcitivityIndicator(bool show) = 0;

  // ---- The stream
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h):
  // the player, the connected device, its remote control, the user's favourite list and the archive.
  virtual NUIEngineHandles& handles() = 0;
  // (The stream values found for the device, the input change asked for and the calls noted by name are the
  // session's: streamValues(), mIsInputChanged, mRecordedCalls.)

  // ---- Other features
  // The analytics recorder (remote functions pressed, several keys at once, call signs; the first action and
  // the usage counters under the privacy switch).
  // (NUIFeatureAccess's usageRecording().)
  // The bars: whether the guide takes a slot, and the remote bar opened on a tab.
  // (NUIFeatureAccess's streamingBarsController().)
  // The remote's data: the slots' list, the tuner's kind, the keys that bring the remote bar up.
  // (NUIFeatureAccess's remoteController().)
  // Favourites support for the current input and the listen-only overlay's kind.
  // (NUIFeatureAccess's favoritesController().)
  // The buffering progress's timer, stopped by each accepted request.
  // (NUIFeatureAccess's streamingErrorsController().)
};

class NUIChannelEntryView;

class NUIStreamingController final : public NUIStreamingActions {
 public:
  // The navigator is not retained; it owns this controller.
  explicit NUIStreamingController(NUIStreamingNavigator& navigator) : mNavigator(navigator) {}
  NUIStreamingController(const NUIStreamingController&) = delete;
  NUIStreamingController& operator=(const NUIStreamingController&) = delete;

  // ---- Streaming bar, D-pad and the favourite swipe's channel change
  void handleDynamicStreamingBarButtonCmd(int32_t slot) override;
  void handleDPadTabCmd(int32_t keyCode, int32_t count) override;
  // count copies of code in one request (nothing for a count below 1).
  void handleOSDCommandsForIRCode(uint8_t code, int32_t count);
  void changeChannelWhileLeftRightSwipe() override;
  // The remote function a D-pad key code sends (the row of Remote/NUIRemoteKeys.h), or null outside 88-99.
  static const char* DPadFunctionForKey(int32_t keyCode);
  // The channel keypad to type a number into from the keyboard: the remote bar's keypad tab, opened over the
  // picture (when nothing else is over it) or switched to in the remote bar on screen, when the device's
  // remote has one. Null when there is none to type into.
  NUIChannelEntryView* keypadForTyping();

  // ---- Requests through the connected device's remote control
  void changeChannel(int32_t command) override;
  void switchToChannelNumber(const std::string& number) override;
  void sendIrCommand(uint8_t code) override;
  void sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) override;
  // The codes' low bytes in one request, only while the current input takes IR keys.
  void sendIrCommandArray(const std::vector<int32_t>& codes);
  void switchInputWithIndex(int32_t index) override;
  bool changePlayerMode(int32_t mode) override;
  // Whether a request flushes the stream: always, except for an HTTP live stream, whose view decides.
  bool isFlushRequired();
  // An accepted request: the buffering progress stops and the view's buffering text and render timer go.
  void irOrChannelChangeRequestSent();

  // ---- Compatibility and connection queries
  // The finder id's 32 hexadecimal digits (dashes dropped) as the 16 bytes of out; a shorter text or no
  // output object leaves out as it is.
  static void convertFinderIdToByteArray(const std::string& text, ISE_SMData* out);
  // 10-15 for a-f or A-F, else 0.
  static int32_t hexChar(char c);
  bool isCurrentDeviceUsesIrBlast() override;
  bool isConnectionModeRelay() override;
  bool checkIsHQSupported() override;
  std::optional<std::string> getCurrentTavraboxPwd() override;
  int32_t getCurrentSessionId() override;
  // The HTTP live stream's second profile mode is set and the device is HD-capable.
  bool checkIsHlsHDSupported();

  // ---- Views over the video
  void createStreamingViewAndVideoRenderer() override;
  void createStreamingStateViewsWhileConnectingToBox() override;
  void recreateViewsAfterInputChange() override;
  void createWhatsConnectedInputArrayAndView() override;

  int32_t& selectedFavIndex() override { return mSelectedFavIndex; }
  void checkForMinFW() override;
  void loadRemoteControlArray() override;

  // ===== State
  NUIStreamingNavigator& mNavigator;
  // The position chosen in the user's favourite list (-1: none yet).
  int32_t mSelectedFavIndex = 0;
  // The inputs the what's-connected screen lists (the streaming screens' teardown empties it).
  std::vector<PL::Ref<PL::Object>> mWhatsConnectedInputArray;
};
