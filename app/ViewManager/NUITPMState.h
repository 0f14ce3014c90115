// The interface state the view manager keeps in mStage: which screen flow the user interface is in (main
// state), which overlay lies over the live video (sub-state, meaningful in main state 18), which multi-step
// operation runs (transition state), and independent flags (boolean state). Every command handler,
// engine-event handler and completion step reads it to decide what comes next; nothing of it is persisted.
// A new state reads 0 in all four fields. Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Object.h"

// Values of mMainState.
enum EMainState : int32_t {
  EMainStateNone = 0,                 // nothing started yet (terms of use not accepted)
  EMainStateInitializing = 1,         // the engine initialises
  EMainStateDownloadingRemotes = 2,   // remote-control descriptions download
  EMainStateLoggingIn = 3,            // account login runs
  EMainStateLoginScreen = 4,          // login screen shown
  EMainStateConnecting = 5,           // connecting to a device
  EMainStateHome = 6,                 // home (non-streaming) screen
  EMainStateSettings = 7,
  EMainStateDevicePassword = 8,       // a device password is asked for
  EMainStateLaunchPreference = 9,
  EMainStateDirectory = 10,           // directory of devices
  EMainStateAddDevice = 11,
  EMainStateHomeChannel = 12,
  EMainStatePrivacyPolicy = 13,
  EMainStateHelp = 14,
  EMainStateGuide = 15,               // programme guide
  EMainStateGuideConfigLoad = 16,     // a device's configuration loads for the guide, without streaming
  EMainStateFeedback = 17,
  EMainStateStreaming = 18,
  EMainStateFeedbackSubjects = 19,
  EMainStateVideoQuality = 20,
  EMainStateViVavid = 21,
  EMainStateTermsAccepted = 22,
};

// Values of mSubState: the overlay over the live video.
enum EStreamingSubState : int32_t {
  EStreamingSubStateNone = 0,
  EStreamingSubStateVideoOnly = 1,
  EStreamingSubStateInputs = 2,
  EStreamingSubStateOptionsBar = 3,
  EStreamingSubStateFavorites = 4,
  EStreamingSubStateRemoteBar = 5,
  EStreamingSubStateListenOnly = 6,
  EStreamingSubStateGestureHelp = 7,
  EStreamingSubStateGuide = 8,
  EStreamingSubStateGuideFavoritesEditing = 9,
  EStreamingSubStateQualitySwitch = 10,
  EStreamingSubStateChangeQuality = 11,
  EStreamingSubStateSharingFrame = 12,
};

// Values of mTransitionState (1 is not used).
enum ETransitionState : int32_t {
  ETransitionStateNone = 0,
  ETransitionStateInputChange = 2,
  ETransitionStateGuideConfigLoad = 3,
  ETransitionStateGuideFavoritesDownload = 4,
};

// Bits of mBooleanState (16 and 32 are not used).
enum EBooleanStateBit : uint32_t {
  EBooleanStateLoginDone = 1,
  EBooleanStateDeviceListLoaded = 2,
  EBooleanStateAudioOnly = 4,
  EBooleanStateEncodeParamsSet = 8,
  EBooleanStateGuideSupported = 64,
  EBooleanStateFavoritesAvailable = 128,
  EBooleanStateZoom = 256,
  EBooleanStateFavoritesSupportedByInput = 512,
};

class NUITPMState final : public PL::Object {
 public:
  uint32_t mBooleanState = 0;
  int32_t mMainState = EMainStateNone;
  int32_t mSubState = EStreamingSubStateNone;
  int32_t mTransitionState = ETransitionStateNone;
};
