// NUIStreamingStartController: the start of a stream, moved out of the view manager: from a device record to
// a running Start of the player. A start checks that streaming is allowed on the current network, sets the
// encode parameters by phone class and configuration, tells the player the client's name, device type,
// connection type, start options and video quality, and calls Start with the record and one connection-path
// flag. While the player is still busy with a previous stop (0x80070006 and the stop not completed) it waits
// in 0.5 s steps on the main loop and then connects with the connection's device record. After a successful
// start the analytics table names and the connection report are logged and the video renderer gets the
// controller's video data: the main run loop, DrawFun, AspectRatioFunc and the controller. Any other failure
// is reported as could-not-connect. The controller runs no command of its own: the directory, the password
// prompts and the streaming errors start a connection through the navigator's calls, which hand it here.
// The rules that depend only on their inputs (the phone class and the client device type by the phone's
// model text, the start flags) are free functions, so that they can be checked case by case.
//
// What stays with the navigator, and why. The player, the connected device's handle, the connection's
// device record, the interface state, the streaming screen (made by the screen factory) and the teardown
// back to the home screen are shared with every other streaming feature. The video quality type is read and
// set by the quality screen, the statistics and a successful start too, so it is the session's
// (ViewManager/NUISessionState.h). The stop's completion flag is set on engine threads by the event handler
// (a session field as well); the reminder-launch flag by the reminders (the navigator answers and clears
// it); the load-only flag, the first-action flag and the input-change flag by the directory, the dispatcher
// and the input change (session fields, cleared by the session's clearStreamStartFlags). The
// analytics records, the guide's queries and the could-not-connect step are other features' and are asked
// for by name.
//
// Ownership. The view manager (the navigator) makes one controller for its life and owns it; the controller
// keeps the navigator only as a NUIStreamingStartNavigator (not retained). The controller owns the stop-check
// timer, which reaches it through the controller's liveness token (cleared when the controller goes, so a
// tick after that does nothing), the video data the renderer copies, and the network wake-up fetch. The view
// manager sits the controller where the stop-check timer stood among its own timers and stops that timer
// with them.
//
// Threads. Everything runs on the main thread except AspectRatioFunc, which the renderer calls on the thread
// that delivers its samples, and which may come after the controller has gone (the renderer keeps the user
// pointer it was given). Both video callbacks therefore read nothing through their user pointer until they
// have found it among the live controllers: every controller enters a lock-guarded registry when it is made
// and leaves it first thing in its destructor, so a pointer found there under the lock is a live controller
// until the lock is let go. AspectRatioFunc takes only the controller's liveness token there and posts all its
// view work to the main loop, where it runs only while the controller and a streaming view still exist.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Base/Base.h"
#include "Engine/VideoData.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUIInterfaceStateNavigator.h"
#include "ViewManager/NUISessionState.h"
#include "platform/ui/Timer.h"

class NUIStreamingActions;
class NUIScreenMaking;
class NUIDataArchiver;
class NUINetworkWakeUp;
class NUIStreamingView;

namespace SE {
class ISE_RuvuvIvizud;
class ISE_TB_BoxProps;
class ISE_Tavrabox;
}  // namespace SE

// ---- Rules by model and flags

// Phone classes: what encode parameters the phone can take.
enum EUIPhoneClass : int32_t {
  EUIPhoneClassLow = 0,
  EUIPhoneClassMiddle = 1,
  EUIPhoneClassHigh = 2,
};

// The class of a model text (compared without case); an unknown or missing model is the high class.
int32_t UIPhoneClassForModel(const std::optional<std::string>& model);
// The client device type text the player reports for a model text (compared without case); none without a
// model.
std::optional<std::string> UIClientDeviceTypeForModel(const std::optional<std::string>& model);

// Start flags handed to the player with the device record: one connection-path choice.
constexpr uint32_t kUIStartFlagDirectPath = 16;
constexpr uint32_t kUIStartFlagCellularPath = 32;
// 16 for a quality switch or on Wi-Fi, else 32.
constexpr uint32_t UIStartFlags(bool qualitySwitch, bool wifi) {
  return qualitySwitch || wifi ? kUIStartFlagDirectPath : kUIStartFlagCellularPath;
}

class NUIUsageRecording;
class NUIStreamingErrorsActions;
class NUIGuideActions;
class NUILifeCycleActions;

// What the streaming-start controller asks of the navigator that owns it. Main thread only.
class NUIStreamingStartNavigator : public virtual NUIInterfaceStateNavigator,
                                   public virtual NUISessionNavigator,
                                   public virtual NUIFeatureAccess {
 public:
  virtual ~NUIStreamingStartNavigator() = default;

  // ---- The interface state and the screens
  // The streaming screen (null without one).
  virtual NUIStreamingView* streamingView() = 0;
  // The stream's control (Streaming/NUIStreamingController.h): a new streaming view for a connection (the
  // old one is released).
  // (NUIFeatureAccess's streamingActions().)
  // The screen factories (stopStreamingSwitchToNonStreamingView: the stream stopped and the home screen back).
  // (NUIFeatureAccess's screenMaking().)

  // ---- The stream
  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the player, the connected device (a start replaces it), the connection's device record and the archive.
  virtual NUIEngineHandles& handles() = 0;
  // (The video quality type, whether the player's last accepted stop has completed and the load-only flag
  // are the session's; whether the application was opened from a guide reminder is the guide's.)

  // ---- What it asks of the other features
  // The analytics recorder (whether the phone is on Wi-Fi, the table names, the connection report, the time
  // till play).
  // (NUIFeatureAccess's usageRecording().)
  // The streaming errors (the start failed: the could-not-connect step).
  // (NUIFeatureAccess's streamingErrorsActions().)
  // The guide (its queries wait while a stream plays).
  // (NUIFeatureAccess's guideActions().)
  // The life cycle (tells the engine's host-name resolution whether the phone has a network).
  // (NUIFeatureAccess's lifeCycleActions().)
};

// What the other features ask of the streaming-start controller (reached through their navigators'
// streamingStartController()). Main thread only.
class NUIStreamingStartActions {
 public:
  virtual void connectToSpecifiedbox(SE::ISE_TB_BoxProps* box) = 0;
  virtual void connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps* box, bool createStreamingView) = 0;
  virtual void startStreamWithNewConnectionMode() = 0;
  virtual void connectTheNetwork(bool wifi) = 0;
  // The client facts a connection starts with: the video quality for the network, the connection type and
  // the device type.
  virtual void setVideoQualityOnSDK(bool wifi) = 0;
  virtual void setClientConnectionType(bool wifi) = 0;
  virtual void setClientDeviceType() = 0;

 protected:
  ~NUIStreamingStartActions() = default;
};

class NUIStreamingStartController final : public NUIStreamingStartActions {
 public:
  // The navigator is not retained; it owns this controller. The controller enters the live registry.
  explicit NUIStreamingStartController(NUIStreamingStartNavigator& navigator);
  // Leaves the live registry, clears the liveness token and stops the stop-check timer.
  ~NUIStreamingStartController();
  NUIStreamingStartController(const NUIStreamingStartController&) = delete;
  NUIStreamingStartController& operator=(const NUIStreamingStartController&) = delete;

  // The phone's model text (the device facts' machine model); none when it cannot be read or is empty.
  static std::optional<std::string> machine();

  // ---- Connection paths
  // The ordinary connection to a device record.
  void connectToSpecifiedbox(SE::ISE_TB_BoxProps* box) override;
  // The connection made once a previous stop has completed (the start options are not written again).
  void connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps* box, bool createStreamingView) override;
  // Restarts the current device record as a quality switch.
  void startStreamWithNewConnectionMode() override;
  // Whether streaming is allowed on this network; on a refusal the user is told and the home screen comes
  // back.
  bool allowStreaming(bool wifi);

  // ---- Encode parameters and client facts
  void setEncodeParamsBeforeConnect();
  void setClientCapabilities(bool wifi, int32_t frameRate, int32_t videoBitrate);
  void setAudioEncodeTypeStereo();
  void setClientDeviceType() override;
  void setClientConnectionType(bool wifi) override;
  // On a cellular network, wakes the data connection up with a fetch of the configured address (never on the
  // main thread; nothing when no address is configured).
  void connectTheNetwork(bool wifi) override;
  // The settings' quality for the network as the video quality type, then its properties.
  void setVideoQualityOnSDK(bool wifi) override;
  // The video quality properties of the current video quality type, and the streaming view told of it.
  void writeVideoQualityProperties();
  void setStartOptions();

  // ---- The start and the wait for a previous stop
  void startRuvuvIvizud(bool wifi, SE::ISE_TB_BoxProps* box, bool qualitySwitch);
  void stopCheckTimerCallback(PL::Timer& timer);

  // ---- The video renderer
  void setVideoRendererDetails();
  // The two functions handed to the video renderer (user: the controller). Each does nothing unless user is
  // a live controller. DrawFun runs on the main thread; AspectRatioFunc on a media thread, from which it only
  // posts to the main loop.
  static void DrawFun(void* user, uint32_t width1, uint32_t width2, uint32_t height, const uint8_t* buffer1,
                      const uint8_t* buffer2);
  static void AspectRatioFunc(void* user, float width, float height, float aspectWidth, float aspectHeight,
                              _SE_Rect display, uint8_t videoPresent, uint32_t colourFormat);

  // ===== State
  NUIStreamingStartNavigator& mNavigator;
  // The stop check's timer (null while no check waits).
  PL::Ref<PL::Timer> mStopCheckTimer;
  // The record the renderer copies on each successful start.
  SE_VideoData mSDK_VideoControlsData;
  // The network wake-up fetch (made on the first cellular start).
  std::shared_ptr<NUINetworkWakeUp> mNetworkWakeUp;

 private:
  // Schedules the 0.5 s stop check (the running one replaced).
  void scheduleStopCheck();

  // Tells the stop-check timer and the video work posted to the main loop whether this controller still
  // exists; made with the controller and never replaced, so a live controller's token may be copied from any
  // thread.
  const std::shared_ptr<NUIStreamingStartController*> mLiveness = std::make_shared<NUIStreamingStartController*>(this);
};
