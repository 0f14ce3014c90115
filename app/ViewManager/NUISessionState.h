// NUISessionState: the flags and numbers of the current session and stream that several controllers share:
// the stream's mode, profiles, HD support, product id and quality, the listen-only overlay's kind, the stop's
// completion, the input change, the first action after a stream started, the D-pad during a start, whether a
// stop sends analytics, whether the video comes back bare after an overlay, the connect type, the guide-only
// load, the logs sent on exit, the start-up step, the account service's last result, the layout's entries and
// the feedback subjects.
//
// Ownership. The view manager owns the one record for its life and hands it out through its navigators'
// session() (NUISessionNavigator below); controllers read and write its fields directly. A plain record:
// setting a field changes nothing else (no view, no callback); the flow that follows is the caller's.
//
// Threads. Main thread only, except mStopCompleted, which the event handler sets on engine threads (so it
// is atomic), and mTacError, which the event handler sets on engine threads under the view manager's event
// lock (eventMonitor()) and the main thread reads under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/Value.h"

// The stream values that a successful start writes and the quality screen, the statistics and the start
// read, lent by reference (NUISessionState::streamValues()).
struct NUIStreamValues {
  int32_t& mPossibleStreamMode;
  int32_t& mMariProfileFirstMode;
  int32_t& mMariProfileSecondMode;
  bool& mHDSupported;
  int32_t& mProductID;  // -1: none
  int32_t& mVideoQualityType;
  int32_t& mHLSMariProfile;
};

struct NUISessionState {
  // ---- Flags
  std::atomic<bool> mStopCompleted{false};  // the player's last accepted stop has completed (engine threads too)
  bool m_bLogsSentOnAppExit = false;        // the logs were sent as the application left
  bool mIsInputChanged = false;             // an input change was asked for (cleared when a stream starts)
  bool mFirstActionAfterStreamingOn = false;  // the first user action after the stream started was recorded
  bool mShowDPadDuringStreamStart = false;    // the D-pad comes up with the stream that starts
  bool m_bSendAnalytics = true;               // the next stop sends the analytics data
  bool mShowFSV = false;  // the video comes back bare (without the streaming bar) after the next overlay leaves
  bool mHDSupported = false;
  bool bLoadOnlyMode = false;  // a guide-only configuration load (not a stream) runs

  // ---- Numbers
  int32_t mVideoQualityType = 0;    // 0 auto, 1 high, 2 standard
  int32_t mListenOnlyViewType = 0;  // the listen-only screen's type (0 shows the favourites strip)
  int32_t mPossibleStreamMode = 0;
  int32_t mMariProfileFirstMode = 0;
  int32_t mMariProfileSecondMode = 0;
  int32_t mProductID = -1;  // -1: none
  int32_t mHLSMariProfile = 0;  // the HTTP live stream's profile in use
  int32_t mConnectType = 0;
  // Start-up step for doNextStepAfterLoadView: 0 initialising screen, 2 terms of use, 3 login form,
  // 4 automatic login, 5 nothing to do.
  int32_t mViewToLaunchAtStartUp = 5;
  // The account service's last result, as the event handler stored it (under the event lock).
  int32_t mTacError = 0;

  // ---- Layout and lists
  PL::Value mSizeDict;        // the layout list "Size"
  PL::Value mControllerDict;  // its "UIController" entry (the keypad's digit counts, the boxes' delays)
  std::vector<PL::Ref<PL::Object>> mFeedbackSubjects;
  // Calls noted by name, in call order (the streaming controller's quality check notes itself here); read
  // by tests only.
  std::vector<std::string> mRecordedCalls;

  // A stream started: the first user action after it and the input change are to be noted anew.
  void clearStreamStartFlags() {
    mFirstActionAfterStreamingOn = false;
    mIsInputChanged = false;
  }
  NUIStreamValues streamValues() {
    return {mPossibleStreamMode, mMariProfileFirstMode, mMariProfileSecondMode, mHDSupported,
            mProductID,          mVideoQualityType,     mHLSMariProfile};
  }
};

// How a controller reaches the record: every navigator whose controller reads or writes it derives from this
// one interface (virtually, so that the view manager, which is all of those navigators, answers once).
class NUISessionNavigator {
 public:
  virtual ~NUISessionNavigator() = default;

  virtual NUISessionState& session() = 0;
};
