// NUIFeatures: the features' controllers as the navigators hand them out, in one record; NUIFeatureAccess: the
// accessors every navigator that reaches other features shares.
//
// The answer to "the controller of feature X" is the same in every navigator, so it is written once: a navigator
// that reaches other features derives (virtually, as it does from NUIInterfaceStateNavigator) from
// NUIFeatureAccess, whose one virtual call hands out the record; the accessors read it. The view manager makes and
// owns every controller and fills the record; a test's navigator double fills only the entries its test needs and
// leaves the others null.
//
// A feature that others reach through a narrow interface (its "actions": what they may ask of it) has two entries:
// the controller itself, for the view manager and the features that use more of it, and the narrow interface,
// which a quiet double can stand in for. The view manager fills both with the same controller.
//
// Ownership. The record holds plain pointers and owns nothing; a pointer is valid while its owner keeps the
// controller. Main thread only.
#pragma once

class NUIAccountActions;
class NUIAccountController;
class NUIAnalyticsRecorder;
class NUIChannelOverlaysController;
class NUIDirectoryActions;
class NUIDirectoryController;
class NUIEngineEventsController;
class NUIFavoritesActions;
class NUIFavoritesController;
class NUIGuideActions;
class NUIGuideController;
class NUILifeCycleActions;
class NUILifeCycleController;
class NUIOptionsBarController;
class NUIRemoteController;
class NUIRemoteKeysController;
class NUIScreenMaking;
class NUISettingsActions;
class NUISettingsController;
class NUISharingActions;
class NUISharingController;
class NUIStatusChanges;
class NUIStreamInfoActions;
class NUIStreamInfoController;
class NUIStreamStatusActions;
class NUIStreamStatusController;
class NUIStreamingActions;
class NUIStreamingBarsController;
class NUIStreamingController;
class NUIStreamingErrorsActions;
class NUIStreamingErrorsController;
class NUIStreamingOverlaysController;
class NUIStreamingStartActions;
class NUIStreamingStartController;
class NUIUsageRecording;
class NUIViVavidActions;
class NUIViVavidController;

struct NUIFeatures {
  // ---- The controllers (null: none)
  NUILifeCycleController* lifeCycle = nullptr;
  NUIAnalyticsRecorder* analytics = nullptr;
  NUIGuideController* guide = nullptr;
  NUIFavoritesController* favorites = nullptr;
  NUIViVavidController* viVavid = nullptr;
  NUIStreamingController* streaming = nullptr;
  NUIAccountController* account = nullptr;
  NUISettingsController* settings = nullptr;
  NUIOptionsBarController* optionsBar = nullptr;
  NUIStreamingBarsController* bars = nullptr;
  NUIChannelOverlaysController* channelOverlays = nullptr;
  NUIStreamingOverlaysController* streamingOverlays = nullptr;
  NUIRemoteController* remote = nullptr;
  NUIRemoteKeysController* remoteKeys = nullptr;
  NUIDirectoryController* directory = nullptr;
  NUIStreamingStartController* streamingStart = nullptr;
  NUIStreamingErrorsController* streamingErrors = nullptr;
  NUIStreamInfoController* streamInfo = nullptr;
  NUIStreamStatusController* streamStatus = nullptr;
  NUISharingController* sharing = nullptr;
  NUIEngineEventsController* engineEvents = nullptr;
  NUIScreenMaking* screenMaking = nullptr;

  // ---- The same features through their narrow interfaces (null: none)
  NUIUsageRecording* usageRecording = nullptr;
  NUIGuideActions* guideActions = nullptr;
  NUIFavoritesActions* favoritesActions = nullptr;
  NUIViVavidActions* viVavidActions = nullptr;
  NUIStreamingActions* streamingActions = nullptr;
  NUIAccountActions* accountActions = nullptr;
  NUIDirectoryActions* directoryActions = nullptr;
  NUIStreamingStartActions* streamingStartActions = nullptr;
  NUIStreamingErrorsActions* streamingErrorsActions = nullptr;
  NUIStreamInfoActions* streamInfoActions = nullptr;
  NUIStreamStatusActions* streamStatusActions = nullptr;
  NUIStatusChanges* statusChanges = nullptr;
  NUILifeCycleActions* lifeCycleActions = nullptr;
  NUISharingActions* sharingActions = nullptr;
  NUISettingsActions* settingsActions = nullptr;
};

class NUIFeatureAccess {
 public:
  virtual ~NUIFeatureAccess() = default;

  // The record of the features (the navigator's; valid while the navigator lives).
  virtual NUIFeatures& features() = 0;

  // ---- The controllers
  NUILifeCycleController* lifeCycleController() { return features().lifeCycle; }
  NUIAnalyticsRecorder* analyticsRecorder() { return features().analytics; }
  NUIGuideController* guideController() { return features().guide; }
  NUIFavoritesController* favoritesController() { return features().favorites; }
  NUIViVavidController* viVavidController() { return features().viVavid; }
  NUIStreamingController* streamingController() { return features().streaming; }
  NUIAccountController* accountController() { return features().account; }
  NUISettingsController* settingsController() { return features().settings; }
  NUIOptionsBarController* optionsBarController() { return features().optionsBar; }
  NUIStreamingBarsController* streamingBarsController() { return features().bars; }
  NUIChannelOverlaysController* channelOverlaysController() { return features().channelOverlays; }
  NUIStreamingOverlaysController* streamingOverlaysController() { return features().streamingOverlays; }
  NUIRemoteController* remoteController() { return features().remote; }
  NUIRemoteKeysController* remoteKeysController() { return features().remoteKeys; }
  NUIDirectoryController* directoryController() { return features().directory; }
  NUIStreamingStartController* streamingStartController() { return features().streamingStart; }
  NUIStreamingErrorsController* streamingErrorsController() { return features().streamingErrors; }
  NUIStreamInfoController* streamInfoController() { return features().streamInfo; }
  NUIStreamStatusController* streamStatusController() { return features().streamStatus; }
  NUISharingController* sharingController() { return features().sharing; }
  NUIEngineEventsController* engineEventsController() { return features().engineEvents; }
  // The screen factories (ViewManager/NUIScreenFactory.h).
  NUIScreenMaking* screenMaking() { return features().screenMaking; }

  // ---- The narrow interfaces
  NUIUsageRecording* usageRecording() { return features().usageRecording; }
  NUIGuideActions* guideActions() { return features().guideActions; }
  NUIFavoritesActions* favoritesActions() { return features().favoritesActions; }
  NUIViVavidActions* viVavidActions() { return features().viVavidActions; }
  NUIStreamingActions* streamingActions() { return features().streamingActions; }
  NUIAccountActions* accountActions() { return features().accountActions; }
  NUIDirectoryActions* directoryActions() { return features().directoryActions; }
  NUIStreamingStartActions* streamingStartActions() { return features().streamingStartActions; }
  NUIStreamingErrorsActions* streamingErrorsActions() { return features().streamingErrorsActions; }
  NUIStreamInfoActions* streamInfoActions() { return features().streamInfoActions; }
  NUIStreamStatusActions* streamStatusActions() { return features().streamStatusActions; }
  NUIStatusChanges* statusChanges() { return features().statusChanges; }
  NUILifeCycleActions* lifeCycleActions() { return features().lifeCycleActions; }
  NUISharingActions* sharingActions() { return features().sharingActions; }
  NUISettingsActions* settingsActions() { return features().settingsActions; }
};
