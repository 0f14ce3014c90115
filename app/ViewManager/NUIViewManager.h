// NUIViewManager: the one controller of the user interface.
//
// It owns the window's root controller and every screen, the interface state (mStage), the settings archive
// (mHandles.mDataArchiver) and, through its analytics recorder, the usage counters; it makes the engine and the
// player, turns every user action into engine calls, and receives the engine's events through its event
// handler. The class is large and spread over several source files, one per group of operations (a category
// each): ViewManager/NUIViewManager.cpp holds construction, the first screen, the teardown of the screens and
// termination; ViewManager/InterfaceState.cpp the operations on mStage; the later groups (the command
// dispatcher, view switching, screen creation and teardown, the engine-event drains, streaming, account, guide,
// Vi Vavid and analytics) add their own files and their declarations in the marked places below.
//
// Features move out into controllers of their own, which the view manager makes, owns and routes their
// commands to, and which reach it only through a narrow navigator interface: the guide's queries, command
// table, favourites editing, the device's and input's archived guide data, the remote keys of a chosen
// programme and the guide's launches (from the directory, from home, after the launch's connection, the
// guide-only configuration load) are the guide controller's (Guide/NUIGuideController.h, reached through
// guideController(); the view manager is its NUIGuideNavigator), the requests for the account's channel
// lists, reading, storing and dropping them (held in mHandles under mMonitor), the selected favourite's
// channel, the favourites strip and what the user's favourite list's answer does are the favourites
// controller's (Guide/NUIFavoritesController.h, reached through favoritesController(); the view manager is
// its NUIFavoritesNavigator), and the photos-and-videos feature's session control, device choice, its part
// of a finished local discovery and commands 122-126 are the Vi Vavid controller's
// (ViVavid/NUIViVavidController.h, reached through viVavidController(); the view manager is its
// NUIViVavidNavigator), and so are the account feature's connect-screen cancel, login, add-a-device and home
// screen commands (1-5, 12-16) and its feedback screens (22, 27-31) with the login road and logout, the
// connect screen, the login form, connecting and its cancel, and the feedback record
// (Account/NUIAccountController.h, reached through accountController(); the view manager is its
// NUIAccountNavigator), and the settings screen's commands, its sub-screens and the terms of use, commands
// 17-21, 23-26, 32, 54-55 and 80-83 with the way back to settings and the help page
// (Settings/NUISettingsController.h, reached through settingsController(); the view manager is its
// NUISettingsNavigator), and the remote-control data of the connected device: the full remote's key list
// (which dims or offers the streaming screen's remote button), the DVR keys and the remote bar's record
// (Remote/NUIRemoteController.h, reached through remoteController(); the view manager is its
// NUIRemoteNavigator), and the bars over the live video: the streaming bar's slots and the remote bar's
// screen with the commands that bring it up and take it away, 38, 84-85, 87, 101-102 and 105
// (Streaming/NUIStreamingBarsController.h, reached through streamingBarsController(); the view manager is
// its NUIStreamingBarsNavigator), and the short-lived boxes over the live video: the channel logo, the
// channel step and the swipe error with their timers, and the channel change's completion that shows the
// new channel's logo (Streaming/NUIChannelOverlaysController.h, reached through channelOverlaysController();
// the view manager is its NUIChannelOverlaysNavigator), and the options bar over the live video: its screen,
// the commands that bring it up and take it away, 42 and 56-57, and its audio/video-mode and display-mode
// items, 58 and 61-64 (Streaming/NUIOptionsBarController.h, reached through optionsBarController(); the
// view manager is its NUIOptionsBarNavigator), and the device directory: the account's and the local
// network's device rows, the last device, connecting by row, adding a device, the launch after the first
// directory with its home and directory screens, the guide-only configuration load, the directory screen's
// commands (6-11), the request for the account's device list anew, the directory's answers with the
// adopted account directory and local discovery with its timer
// (Directory/NUIDirectoryController.h, reached through directoryController();
// the view manager is its NUIDirectoryNavigator), the stream's statuses and errors: the player's statuses
// with the buffering progress and its timer, the start result in each main state with the successful
// start's stream mode, the guide-only load's end, the completions of stop and input change, could not
// connect, the conflict and its take-over, credentials, the lookup-service and address errors, stream
// disabled, connection lost, taken over, the device events and the internet-viewing notice, with the
// take-over and device-password dialogs' answers (73-75, 77-79, 117)
// (Streaming/NUIStreamingErrorsController.h, reached through streamingErrorsController(); the view manager is
// its NUIStreamingErrorsNavigator), the overlays over the live video and the gestures on it: what's
// connected, the favourites strip, the guide from the streaming bar, the gesture help, listen only, the
// quality screen with its choice, the options bar's items that lead elsewhere, the swipes and taps (33-37,
// 39, 45-53, 59-60, 65-72, 76, 118-121) (Streaming/NUIStreamingOverlaysController.h, reached through
// streamingOverlaysController(); the view manager is its NUIStreamingOverlaysNavigator), the remote-control
// keys: the streaming bar's slots, the DVR bar, the on-screen-display keys, the keypad, the full remote and
// the tuner's keys (40-41, 86, 88-100, 103-104) (Remote/NUIRemoteKeysController.h, reached through
// remoteKeysController(); the view manager is its NUIRemoteKeysNavigator), the stream's statistics: the
// statistics and round-trip ticks with their timers, the HTTP live stream's resolution code and the
// round-trip-time log (Streaming/NUIStreamInfoController.h, reached through streamInfoController(); the view
// manager is its NUIStreamInfoNavigator), the stream's status: the HTTP live stream's information set with
// the platform player's start, restart and flush, the audio-only check, the unsupported-model notice, the
// switch to the streaming view and the HDMI notice (Streaming/NUIStreamStatusController.h, reached through
// streamStatusController(); the view manager is its NUIStreamStatusNavigator), frame sharing and logging: the
// capture of a frame, the sharing view with its session and commands 127-132 (Streaming/NUISharingController.h,
// reached through sharingController(); the view manager is its NUISharingNavigator), the stream's control: the
// requests through the connected device's remote control, the streaming bar's slots, the D-pad, the favourite
// swipe's channel change, the input switch, the player mode, the connection's queries and the views over the video
// it makes (Streaming/NUIStreamingController.h, reached through streamingController(); the view manager is its
// NUIStreamingNavigator), the start of a stream: the network
// permission, the encode parameters and client facts, the start options and quality, the start with its wait for a
// previous stop, and the video renderer's callbacks (Streaming/NUIStreamingStartController.h, reached through
// streamingStartController(); the view manager is its NUIStreamingStartNavigator), and the usage-analytics fields, the
// send step and the connection report with the session's report counts and analytics flags, the usage counters with
// their privacy guard, the first action, the stream's start time and time till play, the connection's fields and,
// in its part (Analytics/NUIDeviceUsageLog.h), the events naming the current device
// (Analytics/NUIAnalyticsRecorder.h, reached through analyticsRecorder(); the view manager is its NUIAnalyticsSource),
// and the engine's events: the queues the event handler fills and their drains, the favourite-update completion,
// the player-initialised step and the end of a stop; the offline-mode refreshes of the channel lists go on to
// the favourites controller (ViewManager/NUIEngineEventsController.h, reached through engineEventsController();
// the view manager is its NUIEngineEventsNavigator), and the life cycle: the reachability watch, the engine
// start-up and shut-down, background and foreground, the host-name resolution status and the configuration values
// copied into the archive (ViewManager/NUILifeCycleController.h, reached through lifeCycleController(); the view
// manager is its NUILifeCycleNavigator).
//
// Start-up. The constructor loads the archive, has the life cycle start its reachability watch and a
// repeating 5-second tick, and makes the root controller; the first screen follows when the root
// controller's view loads (doNextStepAfterLoadView): the terms of use while they are pending (main state 0),
// else the initialising screen (main state 1). The engine starts on the first reachability report or tick at
// which the main state is no longer 0 (the life cycle's continueInitialization, exactly once): start-up
// record, default remote files, default configuration, SE_Initialize, the player with its callback and
// property 522, InitializePlayer and the offline-mode status of the configuration. While the terms are
// pending no engine call is made at all.
//
// Life cycle. The life cycle's prepareForAppExit() (background and termination) stops a running stream,
// writes the archive and drops every screen and the root controller (cleanupViewController);
// appEnteredForeground() re-initialises the player; the destructor releases every engine object and has the
// life cycle uninitialise the engine.
//
// Threads. Everything runs on the main thread, except what the event handler does on engine threads: it
// reads the life cycle's m_bAppIsInBackGround, sets the session's mStopCompleted, fills the engine-events
// controller's queues under mMonitor.
//
// Ownership. Engine objects are held with one reference each (SE_Ref), view-layer objects with one each
// (PL::Ref). The view manager is itself a view-layer object, owned by the application delegate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Archive/NUIDataArchiver.h"
#include "Base/Base.h"
#include "C2P2/C2P2Client.h"
#include "C2P2/C2P2FileReader.h"
#include "C2P2/C2P2MediaSession.h"
#include "C2P2/C2P2Notify.h"
#include "Common/NUICustomAlertView.h"
#include "Config/ConfigService.h"
#include "Directory/NUIDirectoryController.h"
#include "EPG/EPG.h"
#include "Engine/BoxListEnum.h"
#include "Engine/VideoData.h"
#include "Account/NUIAccountController.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "RCIL/RemoteControl.h"
#include "Streaming/NUIChannelOverlaysController.h"
#include "Streaming/NUIOpenglView.h"
#include "Streaming/NUIOptionsBarController.h"
#include "Streaming/NUISharingController.h"
#include "Streaming/NUIStreamInfoController.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingBarsController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingOverlaysController.h"
#include "Streaming/NUIStreamingStartController.h"
#include "Remote/NUIRemoteBarData.h"
#include "Remote/NUIRemoteController.h"
#include "Remote/NUIRemoteItems.h"
#include "Remote/NUIRemoteKeysController.h"
#include "Settings/NUISettingsController.h"
#include "SM/BoxProps.h"
#include "TAC/TACSession.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/SDKC2P2EventHandler.h"
#include "ViewManager/EngineEntry.h"
#include "ViewManager/NUIEngineEventsController.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUIScreens.h"
#include "ViewManager/NUISessionState.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/NUIViewManagerController.h"
#include "ViewManager/ViewCommands.h"
#include "ViewManager/ViewSwitching.h"
#include "platform/ui/Image.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Reachability.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

class CUISDKEventHandler;
class NUISDKEvent;
class NUIConnectView;
class NUIEulaView;
class NUIRemoteBarData;
class NUIOSDViewVisibility;
class NUIEPGCellItem;

class NUIViewManager final : public PL::Object,
                             public NUIViewSwitching,
                             public NUIGuideNavigator,
                             public NUIFavoritesNavigator,
                             public NUIViVavidNavigator,
                             public NUIAccountNavigator,
                             public NUISettingsNavigator,
                             public NUIRemoteNavigator,
                             public NUIStreamingBarsNavigator,
                             public NUIChannelOverlaysNavigator,
                             public NUIOptionsBarNavigator,
                             public NUIDirectoryNavigator,
                             public NUIStreamingErrorsNavigator,
                             public NUIScreenFactoryNavigator,
                             public NUIStreamInfoNavigator,
                             public NUIStreamStatusNavigator,
                             public NUIStreamingStartNavigator,
                             public NUIStreamingOverlaysNavigator,
                             public NUISharingNavigator,
                             public NUIStreamingNavigator,
                             public NUIRemoteKeysNavigator,
                             public NUIEngineEventsNavigator,
                             public NUILifeCycleNavigator,
                             public NUIAnalyticsSource {
 public:
  // ===== Core: construction, the first screen, teardown (NUIViewManager.cpp) =====

  // initWithWindow: the window is retained.
  explicit NUIViewManager(const PL::Ref<PL::Window>& window);
  // Termination: releases every screen and engine object and uninitialises the engine.
  ~NUIViewManager() override;

  // The features' controllers, made with the view manager and owned by it, as every navigator hands them out
  // (ViewManager/NUIFeatures.h: lifeCycleController(), guideController(), ...; the application delegate and
  // the engine's event handler reach them the same way). The record is filled once, at the start of the
  // constructor's body: every controller is made by then, and none asks for another while it is made.
  NUIFeatures& features() override { return mFeatures; }
  void doNextStepAfterLoadView() override;
  void cleanupViewController() override;
  // Makes the root controller when there is none (the first screen is then chosen again).
  void createViewController() override;
  // Detaches the engine's event handler and makes a new one bound to this view manager (each engine start).
  SE::ISE_Events* renewEventHandler() override;
  // The engine objects and the settings archive, which every controller's navigator hands out (the fields
  // section below says what guards what).
  NUIEngineHandles& handles() override { return mHandles; }
  // The screens' slots, which every controller's navigator hands out (mScreens, below the slots).
  NUIScreens& screens() override { return mScreens; }
  // The session's shared flags and numbers, which the controllers' navigators hand out (mSession).
  NUISessionState& session() override { return mSession; }

  // ===== Interface state (InterfaceState.cpp) =====

  void setMainState(int32_t main, int32_t sub, int32_t transition) override;
  void setMainState(int32_t main) override;
  // Sets (value true) or clears the bits of mask in the boolean state.
  void setBooleanState(uint32_t mask, bool value) override;
  // True when any bit of mask is set.
  bool getBoolFlagValue(uint32_t mask) const override;

  // ===== Screen teardown (used by the life cycle) =====

  // Stops the player's stream and forgets the streaming screens.
  void stopStreamingAndDeleteStreamingViews(bool keepDevice, bool appExit) override;

  // ===== The remote controller's navigator =====
  // The remote-control data is the remote controller's (Remote/NUIRemoteController.h); what it asks is
  // answered by the declarations of the other groups (handles, streamingView, getSizeDict, ...).


  // ===== The bars controller's navigator (StreamingBarsNavigation.cpp) =====
  // The streaming bar's slots and the remote bar's screen are the bars controller's
  // (Streaming/NUIStreamingBarsController.h).

  void setSubState(int32_t state) override;
  NUIStreamingView* streamingView() override;

  // ===== The channel-overlays controller's navigator (ChannelOverlaysNavigation.cpp) =====
  // The channel logo, channel-step and swipe-error boxes and their timers are the channel-overlays
  // controller's (Streaming/NUIChannelOverlaysController.h).

  PL::View* overlaysRootView() override;
  bool hasPlayer() const override { return static_cast<bool>(mHandles.mSDK_RuvuvIvizud); }

  // ===== The options-bar controller's navigator =====
  // The options bar's screen, its coming and going and its audio/video-mode and display-mode items are the
  // options-bar controller's (Streaming/NUIOptionsBarController.h); the rest it asks is answered by the
  // declarations of the other groups (changePlayerMode, isConnectionModeRelay, ...).

  // ===== The streaming controller and what it asks of the navigator =====
  // The streaming bar's slots, the D-pad, the favourite swipe's channel change, the requests through the
  // connected device's remote control, the input switch, the player mode, the connection's queries and the
  // views over the video it makes are the streaming controller's (Streaming/NUIStreamingController.h); the
  // rest it asks is answered by the declarations of the other groups (handles, screens, switchToView,
  // selectedFavIndex, streamValues, remoteController, streamingBarsController, ...).

  // ===== Command dispatcher and the protocol of the views (CommandDispatcher.cpp) =====

  // The dispatcher: a number outside 1-132 (or 43, 44) does nothing; every other command goes to the
  // handler of its group. Main thread only.
  void handleCommand(int32_t command, NUICommandData data) override;
  // Shows the activity indicator over the root view (not while the guide lies over the video, and only one
  // at a time), or hides and drops it.
  void showAcitivityIndicator(bool show) override;
  // The views' questions about devices and the connection go to the features that know: the local network's
  // media-capable rows and whether any device row is known (the directory's local-network part), the
  // automatic copy-to (Vi Vavid), the current device (the guide) and Wi-Fi (the analytics recorder).
  std::vector<PL::Ref<NUITavraBoxItem>> getHazelsArray() override;
  void startAutoCopyToForBox(NUITavraBoxItem* box) override { mViVavid->startAutoCopyToForBox(box); }
  // The last connected device id of the archived guide data (0 without one): the guide controller's.
  int64_t getCurrentTavraBoxId() override { return mGuide->getCurrentTavraBoxId(); }
  bool isDirectoryListPresent() override { return mDirectory->mLan.isDirectoryListPresent(); }
  bool isCurrentC2P2ConnectionTypeWiFi() override { return mAnalytics->isCurrentConnectionTypeWifi(); }

  // The command groups (the account group's in the directory, account and settings controllers; the
  // streaming group's in the bars, options-bar, streaming-errors, streaming-overlays and remote-keys
  // controllers; the guide's in the guide controller; Vi Vavid's in the Vi Vavid controller; frame sharing
  // and logging in the sharing controller), each a command table; the groups' numbers are
  // UICommandGroupOf's (ViewCommands.h).

  // ===== The guide and favourites controllers and what they ask of the navigator (GuideCategory.cpp) =====

  NUIEPGView* guideView() override;
  bool isGuideOnScreen() const override;
  int32_t transitionState() const override;
  // The favourites controller's (Guide/NUIFavoritesController.h): the user's list's answer and what it does
  // on the screens. The listen-only overlay's kind it sets is the session's.

  // ===== The Vi Vavid controller and what it asks of the navigator (ViVavidNavigation.cpp) =====

  PL::Monitor& eventMonitor() override { return mMonitor; }
  PL::Object& lifetimeOwner() override { return *this; }
  int32_t mainState() const override;
  int32_t subState() const override;
  // Makes the merged list anew (the directory's local-network part's createLANAndTACHazelsArray) and returns it.
  std::vector<PL::Ref<PL::Object>> lanAndTacHazels() override;
  void removeProgressView() override;

  // ===== The account controller and its navigator =====

  // The account feature's login, home and feedback screens, the connect screen, connecting and its cancel,
  // and the feedback record are the account controller's. The screens' slots and the engine's entry points
  // are answered here; what the commands start in other features goes to those features' controllers (the
  // guide's launches, the settings screen).
  NUIViewSwitching& commandTarget() override { return *this; }
  const NUIEngineEntry& engineEntry() const override { return mLifeCycle->mEngineEntry; }

  // ===== The settings controller and what it asks of the navigator =====
  // (The settings feature is the settings controller's; the engine start it asks for is the life cycle's,
  // reached through lifeCycleActions().)

  // ===== View switching (ViewSwitching.cpp) =====

  // Replaces the full-screen view: the view in fromView's field leaves, newView (or none) comes in below
  // any alert that must stay on top, animated by the transition code. Unless retain is set, the old view
  // is released and its field cleared when the animation ends; then the flow of the main state goes on.
  void switchToView(PL::View* newView, NUIViewFieldAddress fromView, int32_t transition, bool retain) override;
  // Adds a full-screen view to the root view below the first alert that must stay on top; alerts that
  // dismiss themselves are taken off the screen.
  void addViewBelowAlerts(PL::View* view);
  // Adds an overlay over the video (codes 10-14).
  void switchtoStreamingSubView(PL::View* overlay, int32_t transition) override;
  // Takes the overlay in the field off the video (codes 10-14); unless retain is set it is released and
  // the field cleared when the animation ends.
  void removeStreamingSubView(NUIViewFieldAddress overlayField, int32_t transition, bool retain) override;
  // The end of every layer transition started by the switches.
  void animationDidStop(bool finished);
  // The completion step of every switch.
  void doNextStepAfterViewSwitchAnimation();
  void handleConnectingToBox() override;
  void setLabelForConnectingView() override;

  // ===== What the account and settings controllers use =====
  // (What they ask of other features goes to those features' controllers through the navigators'
  // accessors. The two device-password dialogs' answers are the directory's, Directory/NUIDevicePasswords.h.)

  // ===== The streaming-start controller and what it asks of the navigator
  // The start of a stream (the network permission, the encode parameters and client facts, the start
  // options and quality, the start, the wait for a previous stop and the video renderer's two callbacks) is
  // the streaming-start controller's (Streaming/NUIStreamingStartController.h); the rest it asks is answered
  // by the declarations of the other groups (handles, streamingView, ...).

  // Tells the LAN discovery timer whether this view manager still exists; cleared when it goes.
  struct StreamingLiveness {
    std::shared_ptr<NUIViewManager*> owner;
    ~StreamingLiveness() {
      if (owner) *owner = nullptr;
    }
  };
  StreamingLiveness mStreamingLiveness{std::make_shared<NUIViewManager*>(this)};

  // ===== The streaming-errors controller and what it asks of the navigator (StreamingErrorsNavigation.cpp)
  // The player's statuses with the buffering progress, the start result, the completions of stop and input
  // change, and the stream's errors are the streaming-errors controller's
  // (Streaming/NUIStreamingErrorsController.h); the rest it asks is answered by the declarations of the
  // other groups (mainState, screens, handles, stopStreaming, sendAnalyticsData, ...).

  PL::View* replaceGuideView(int32_t mode) override;
  // The take-over dialog's and the password dialog's answers.

  // ===== The streaming-overlays controller and what it asks of the navigator
  // The overlays over the video and the gestures on it (what's connected, the favourites strip, the guide
  // from the streaming bar, the gesture help, listen only, the quality screen, the options bar's items that
  // lead elsewhere, the swipes and taps) are the streaming-overlays controller's
  // (Streaming/NUIStreamingOverlaysController.h); the rest it asks is answered by the declarations of the
  // other groups (setSubState, switchToView, screens, handles, changePlayerMode, changeChannel, ...).

  // ===== The remote-keys controller and what it asks of the navigator =====
  // The remote-control keys over the video (the streaming bar's slots, the DVR bar, the on-screen-display
  // keys, the keypad, the full remote and the tuner's keys) are the remote-keys controller's
  // (Remote/NUIRemoteKeysController.h); the rest it asks is answered by the declarations of the other
  // groups (sendIrCommand, changeChannel, handleDPadTabCmd, remoteController, streamingBarsController, ...).

  // ===== The stream-information controller and what it asks of the navigator
  // The statistics and round-trip ticks, their timers, the HTTP live stream's resolution code and the
  // round-trip-time log are the stream-information controller's (Streaming/NUIStreamInfoController.h); the
  // rest it asks is answered by the declarations of the other groups (handles, streamingView,
  // isConnectionModeRelay, session, analyticsRecorder, streamStatusController; the network's reachability is
  // the life cycle's).

  // ===== The stream-status controller and what it asks of the navigator =====
  // The HTTP live stream's information set with the platform player's start, restart and flush, the
  // audio-only check, the unsupported-model notice, the switch to the streaming view and the HDMI notice are
  // the stream-status controller's (Streaming/NUIStreamStatusController.h); the rest it asks is answered by
  // the declarations of the other groups (mainState, switchToView, screens, handles, usageRecording, ...).

  // ===== The sharing controller and what it asks of the navigator =====
  // The capture of a frame, the sharing view with its session and the logging command (127-132) are the
  // sharing controller's (Streaming/NUISharingController.h); all it asks is answered by the declarations of
  // the other groups (commandTarget, setSubState, session, streamingView, screens, switchToView,
  // removeStreamingSubView, handles, usageRecording).

  // ===== Views over the video, display mode, input switch =====
  // (The streaming views made after a start or an input change, the input switch and the what's-connected
  // screen's inputs are the streaming controller's, Streaming/NUIStreamingController.h.)
  // (The remote-bar record is made anew by the remote controller's populateRemoteBarData, with the layout's
  // sizes and the keypad's settings it reads through screenMaking()'s getSizeDict and the session's
  // mControllerDict.)
  // (Favourites support, the favourites button and the audio-only overlay's kind are the favourites
  // controller's: checkFavoriteSupportForCurrentInput, createListenOnlyViewAndStartDownloadingFavList.)

  // ===== Later groups add their declarations here =====
  // (command dispatcher and view switching; engine-event drains; streaming; account and directory; guide;
  // Vi Vavid; analytics and counters)

  // ===== What the account controller asks of the navigator beyond the declarations above =====
  // (The login road and logout are the account controller's, Account/AccountFlow.cpp.)
  // (The logout's forgetting of the device lists is the directory controller's forgetDeviceLists.)

  // ===== The directory controller and what it asks of the navigator =====
  // The device rows, connecting by row, adding a device, the launch after the first directory, the
  // guide-only configuration load and the directory screen's commands are the directory controller's
  // (Directory/NUIDirectoryController.h); the rest it asks is answered by the declarations of the other
  // groups (handles, screens, switchToView, accountController, guideController, streamingStartController, ...).

  NUIViewFieldAddress connectViewLeaving() override { return connectViewToRemove(); }
  void releaseConnectedDevice() override { mHandles.mSDK_TavraBox.Reset(); }
  // (The directory's answers and local discovery are the directory controller's, Directory/DirectoryFlow.cpp;
  // the launch's home and directory screens its launch part's, Directory/NUIDirectoryLaunch.h; the launch's
  // guide screens the guide controller's, Guide/GuideLaunches.cpp.)

  // ===== The engine-events controller and what it asks of the navigator (EngineEventsNavigation.cpp) =====
  // The queues of the engine's events and their drains, the favourite-update completion, the player-initialised
  // step and the end of a stop are the engine-events controller's
  // (ViewManager/NUIEngineEventsController.h); the event handler posts to it. The rest it asks is answered by
  // the declarations of the other groups (eventMonitor, mainState, switchToView, handles, favoritesController,
  // ...).

  // The field holding the screen of the current main state (null for none); stops streaming first in the
  // states that stream or connect.
  PL::Ref<PL::View>* getViewToRemove() override;
  // Hands the connect screen to a view switch: it moves from mConnectView into mConnectViewToRemove, whose
  // address is returned (the switch releases and clears it).
  PL::Ref<PL::View>* connectViewToRemove() override;
  PL::Ref<PL::View> mConnectViewToRemove;
  // Under mMonitor: mTacError set to error and both directory lists dropped.
  void dropDirectoryListsWithError(int32_t error) override;
  // The screen factory. Declared before the Vi Vavid controller: the media model that controller holds keeps
  // the factory's update forwarder, which must outlive it.
  std::unique_ptr<NUIScreenFactory> mScreenFactory = SE_MakeUnique<NUIScreenFactory>(*this);

  // ===== Screen creation and teardown =====
  // The screen factories are the screen factory's (ViewManager/NUIScreenFactory.h); the others reach them
  // through screenMaking() (NUIFeatures).
  // What the screen factory asks beyond the declarations of the other groups.
  NUIViewSwitching* viewSwitching() override { return this; }
  NUIViewManagerController* rootViewController() override { return mViewController.Get(); }

  // (The usage analytics naming the current device are the analytics recorder's part,
  // Analytics/NUIDeviceUsageLog.h; the lists of media-capable devices are the directory controller's,
  // Directory/DeviceLists.cpp.)

  // ===== Operations of groups that have not landed yet (stand-in bodies, one file each, named *Pending)
  // Streaming: stopping a stream (StreamingHelpers.cpp). (The firmware check and the remote list's reload are
  // the streaming controller's; the favourites strip is the favourites controller's.)
  void stopStreaming(bool keepDevice, bool appExit) override;

  // ===== Guide, usage analytics, utilities =====
  // (The configuration values copied into the archive are the life cycle's, ViewManager/ConfigValues.cpp.)
  // ===== The analytics recorder and what it reads of the view manager =====
  // The usage-analytics fields, the send step and the report counts are the analytics recorder's
  // (Analytics/NUIAnalyticsRecorder.h); the rest it reads is answered by the declarations of the other
  // groups (handles, eventMonitor, session, directoryActions). The usage counters with their privacy guard,
  // the first action, the stream's start time and time till play, and the connection's fields are its own.
  // The other controllers record into the recorder and ask it for its steps through their navigators'
  // analyticsRecorder() or usageRecording() (NUIFeatures).
  // Utilities (ViewManagerUtilities.cpp).
  void showFirstTimeEPGLaunchTipMessage() override;

  // (The player mode, the input switch and the what's-connected screen's inputs the commands ask for are the
  // streaming controller's.)

  // ===================================================================================================
  // Fields, by group.

  // ---- Features, each a controller this view manager makes and owns (declared first, so each outlives
  // the screens that call it)
  // The life cycle: the reachability watch, the engine's entry points (the engine's own unless a test wraps
  // them) and whether the engine was started (it is then uninitialised at the end). Made first and let go
  // last, so every navigator call that reaches it finds it; the destructor has released the watch and ended
  // the engine by then.
  std::unique_ptr<NUILifeCycleController> mLifeCycle = SE_MakeUnique<NUILifeCycleController>(*this);
  std::unique_ptr<NUIAnalyticsRecorder> mAnalytics = SE_MakeUnique<NUIAnalyticsRecorder>(*this);
  std::unique_ptr<NUIGuideController> mGuide = SE_MakeUnique<NUIGuideController>(*this);
  std::unique_ptr<NUIFavoritesController> mFavorites = SE_MakeUnique<NUIFavoritesController>(*this);
  std::unique_ptr<NUIViVavidController> mViVavid = SE_MakeUnique<NUIViVavidController>(*this);
  // The stream's control (no state of its own).
  std::unique_ptr<NUIStreamingController> mStreaming = SE_MakeUnique<NUIStreamingController>(*this);

  // ---- Engine objects (one reference each)
  SE_Ref<CUISDKEventHandler> mSDK_EventHandler;
  // The player, the connected device, the remote control, the account session, the device lists, the
  // favourite lists and the settings archive, which the controllers reach through handles(); it sits where
  // the engine objects were (the destructor releases each of them explicitly in any case).
  NUIEngineHandles mHandles;

  // ---- Event queues: the engine-events controller's, filled on engine threads under mMonitor and drained on
  // the main thread (the Vi Vavid controller's report queues, the directory lists in mHandles and the
  // session's mTacError are guarded by the same lock); it sits where the queues were.
  PL::Monitor mMonitor;
  std::unique_ptr<NUIEngineEventsController> mEngineEvents = SE_MakeUnique<NUIEngineEventsController>(*this);

  // ---- State and stores
  PL::Ref<PL::Window> window;
  PL::Ref<NUIViewManagerController> mViewController;
  PL::Ref<NUITPMState> mStage;
  // The flags and numbers of the current session and stream that the controllers share, the layout's
  // entries and the feedback subjects (ViewManager/NUISessionState.h); the controllers reach it through
  // their navigators' session().
  NUISessionState mSession;

  // ---- Screens and overlays (one each; a screen's own class replaces PL::View as it lands)
  PL::Ref<NUIEulaView> mEulaView;
  PL::Ref<NUIConnectView> mConnectView;
  PL::Ref<PL::View> mTACLoginView;
  PL::Ref<PL::View> mNonStreamingView;
  PL::Ref<PL::View> mDirectoryView;
  PL::Ref<PL::View> mSettingsView;
  // (The take-over dialog is the streaming-errors controller's: it goes with that controller, before these
  // screens; by then the destructor has taken every screen off the root view, and no screen refers to it.)
  PL::Ref<PL::View> mGestureView;
  // The settings sub-screens' slots (home channel, privacy, launch preference, video quality) are the
  // settings controller's; it sits where the first three were, so that the screens go in the same order.
  std::unique_ptr<NUISettingsController> mSettings = SE_MakeUnique<NUISettingsController>(*this);
  PL::Ref<PL::View> mDirectoryRefreshAnimView;
  PL::Ref<PL::View> mAddTavraBoxView;
  PL::Ref<PL::View> mEPGView;
  // The feedback screens' slots are the account controller's; it sits where they were, so that the screens
  // go in the same order.
  std::unique_ptr<NUIAccountController> mAccount = SE_MakeUnique<NUIAccountController>(*this);
  PL::Ref<PL::View> mStreamingView;
  PL::Ref<PL::View> mWhatsConnectedView;
  // The options bar's screen is the options-bar controller's; it sits where that screen's slot was, so that
  // the screens go in the same order.
  std::unique_ptr<NUIOptionsBarController> mOptions = SE_MakeUnique<NUIOptionsBarController>(*this);
  PL::Ref<PL::View> mFavoriteView;
  PL::Ref<PL::View> mListenOnlyView;
  PL::Ref<PL::View> mProgressView;
  // The remote bar's screen is the bars controller's; it sits where that screen's slot was, so that the
  // screens go in the same order.
  std::unique_ptr<NUIStreamingBarsController> mBars = SE_MakeUnique<NUIStreamingBarsController>(*this);
  // The channel-step, channel-logo and swipe-error boxes are the channel-overlays controller's; it sits where
  // the channel-step box's slot was. The three boxes now go together, after the help screen, the alert and
  // the activity indicator (the logo and swipe-error boxes went between those before): by then the
  // destructor has taken every screen off the root view and stopped the boxes' timers, and none of these
  // screens refers to another, so only the order of their releases differs. Among themselves the boxes go
  // in the same order as before (swipe error, logo, channel step).
  std::unique_ptr<NUIChannelOverlaysController> mChannelOverlays =
      SE_MakeUnique<NUIChannelOverlaysController>(*this);
  PL::Ref<PL::View> mActivityIndicatorView;
  PL::Ref<PL::Object> mAlertView;
  PL::Ref<PL::View> mHelpView;
  PL::Ref<PL::View> mAskPasswordView;
  PL::Ref<PL::View> mAskPwdViewForTACParseError;
  // The quality screen is the streaming-overlays controller's; it sits where that screen's slot was, so that
  // the screens go in the same order.
  std::unique_ptr<NUIStreamingOverlaysController> mOverlays = SE_MakeUnique<NUIStreamingOverlaysController>(*this);
  // The sharing view is the sharing controller's; it sits where that screen's slot was, so that the screens go
  // in the same order. The social-network session (never made by the application), the user's name, the
  // captured picture and the decoder go with it now: the destructor drops the picture and the decoder where
  // it dropped them before, and none of the rest refers to another screen or to the engine.
  std::unique_ptr<NUISharingController> mSharing = SE_MakeUnique<NUISharingController>(*this);
  // The screens' slots above, by reference, for the controllers (screens()). The slots themselves stay where
  // they are among the controllers: members are destroyed in the reverse order of their declaration, so their
  // places fix the order in which the screens are released, and a struct of references releases nothing.
  NUIScreens mScreens{mEulaView,        mConnectView,    mTACLoginView,    mNonStreamingView,
                      mDirectoryView,   mSettingsView,   mGestureView,     mDirectoryRefreshAnimView,
                      mAddTavraBoxView, mEPGView,        mStreamingView,   mWhatsConnectedView,
                      mFavoriteView,    mListenOnlyView, mProgressView,    mActivityIndicatorView,
                      mAlertView,       mHelpView,       mAskPasswordView, mAskPwdViewForTACParseError};
  // The controllers above and below, by plain pointer, for the navigators (features()); filled in the
  // constructor, it owns nothing: the unique_ptrs keep their places, which fix the order the controllers go.
  NUIFeatures mFeatures;
  // View-switch bookkeeping
  NUIViewFieldAddress mPrevView;   // the field of the view being replaced
  NUIViewFieldAddress mLayerView;  // the field of the overlay being removed
  bool mRetain = false;
  bool mRemove = false;
  bool mIsStreamingViewAnimation = false;
  bool mRetainStreamingSubView = false;
  // Tells the ends of running switch animations whether this view manager still exists (it is cleared
  // when the view manager goes).
  struct SwitchLiveness {
    std::shared_ptr<NUIViewManager*> owner;
    ~SwitchLiveness() {
      if (owner) *owner = nullptr;
    }
  } mSwitchLiveness;

  // ---- Lists
  // The device rows and the lists of media-capable devices are the directory controller's; it sits where
  // the account's rows were.
  std::unique_ptr<NUIDirectoryController> mDirectory = SE_MakeUnique<NUIDirectoryController>(*this);
  std::optional<double> mLastDirectoryRefreshTimeStamp;
  // The full remote's key list and the remote-bar record are the remote controller's; it sits where the
  // list was, so that they go in the same place among the lists.
  std::unique_ptr<NUIRemoteController> mRemote = SE_MakeUnique<NUIRemoteController>(*this);
  // The remote keys' commands (no state of their own).
  std::unique_ptr<NUIRemoteKeysController> mRemoteKeys = SE_MakeUnique<NUIRemoteKeysController>(*this);
  std::vector<PL::Ref<PL::Object>> mDroppedCmdList;

  // ---- Timers (the reachability tick is the life cycle's; the destructor stops it where it stood)
  // The stop-check timer is the streaming-start controller's; it sits where that timer stood, and the
  // destructor stops the timer there.
  std::unique_ptr<NUIStreamingStartController> mStreamingStart = SE_MakeUnique<NUIStreamingStartController>(*this);
  // (The channel-step, channel-logo and swipe-error timers are the channel-overlays controller's; the
  // destructor stops them where they stood in this list.)
  // The buffering-progress timer is the streaming-errors controller's; it sits where that timer stood, and
  // the destructor stops the timer there.
  std::unique_ptr<NUIStreamingErrorsController> mStreamingErrors = SE_MakeUnique<NUIStreamingErrorsController>(*this);
  // The statistics and round-trip timers are the stream-information controller's; it sits where they stood,
  // and the destructor stops them there.
  std::unique_ptr<NUIStreamInfoController> mStreamInfo = SE_MakeUnique<NUIStreamInfoController>(*this);
  // The stream's status (the information set, the platform player's restarts, the HDMI notice); no timers.
  std::unique_ptr<NUIStreamStatusController> mStreamStatus = SE_MakeUnique<NUIStreamStatusController>(*this);
  // (The flags and numbers of the session are mSession's; the reachability and the background flag are the
  // life cycle's.)
};
