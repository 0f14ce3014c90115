// Quiet doubles of what the controllers ask of one another (the narrow interfaces the features implement):
// every call does nothing and every question gets the empty answer (no rows, no status, no Wi-Fi, row -1,
// no guide on the home screen, no list request sent, no usage counting).
// A controller test's navigator double derives from those it hands out, overrides the calls it notes or
// answers, and returns itself from the navigator's accessor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Account/NUIAccountController.h"
#include "Analytics/NUIAnalyticsRecorder.h"
#include "Directory/NUIDirectoryController.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Settings/NUISettingsController.h"
#include "Streaming/NUIStreamInfoController.h"
#include "Streaming/NUIStreamStatusController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingErrorsController.h"
#include "Streaming/NUIStreamingStartController.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViewManager/NUIEngineEventsController.h"
#include "ViewManager/NUILifeCycleController.h"
#include "ViewManager/NUIScreenFactory.h"

// Gives controllers under test something to call in two ways. The Quiet classes implement the
// narrow interfaces with fixed answers, and a test changes a call by overriding it, which virtual
// dispatch then reaches even through a pointer to the interface. The two templates at the end suit
// a navigator double that doesn't derive from the interface: they check at compile time whether it
// has a matching method, and either forward the call or fall back to a quiet answer. Some
// accessors and both templates deal in addresses and references, so the objects behind them must
// outlive the controllers using them.
class QuietDeviceUsageLog : public NUIDeviceUsageLogging {
 public:
  void logWrenEventWithFIDAndMsg(const std::string&) override {}
  void logWrenErrorWithFIDAndErr(const std::string&, const std::string&) override {}
  void startTimedWrenEvent(const std::string&) override {}
  void endTimedWrenEvent(const std::string&) override {}
};

// Usage counting is not allowed here; the events naming the device are this double's own (quiet) ones.
class QuietUsageRecording : public NUIUsageRecording, public QuietDeviceUsageLog {
 public:
  // The setters and recorders in this class keep nothing, so the questions below answer the same
  // whatever was called before. A test that needs a trace of a call overrides it in its derived
  // double.
  void remoteControlPressed(const std::string&, int32_t) override {}
  void setFavoriteName(const std::string&, int32_t) override {}
  void setMultipleArrayCmd(const std::string&) override {}
  void setCallSignName(const std::string&, int32_t) override {}
  void setEpgShowName(const std::string&) override {}
  void setChannelNumber(const std::string&) override {}
  void sendAnalyticsData(bool) override {}
  void doConnectTimeStatReporting() override {}
  void setTableNames() override {}
  void setAnalyticsDataAfterReviewPrompt(int32_t) override {}
  void logTimeTillPlay(bool) override {}
  void logOutcomeAndFirstFrameRendered() override {}
  void setTPEKAnalyticsCapture(int32_t) override {}
  bool isCurrentConnectionTypeWifi() override { return false; }
  void setAnalyticsUserState(int32_t) override {}
  // Goes together with allowedUsageCounter: not allowed here means a null counter there. A double
  // that overrides one to allow counting should override the other too, or a caller that checks
  // only this answer gets a null pointer.
  bool isUsageCountingAllowed() const override { return false; }
  bool isPrivacyPolicyEnabled() const override { return false; }
  NUIReporterCount* allowedUsageCounter() override { return nullptr; }
  void countUsage(int32_t) override {}
  void recordFirstAction(const std::string&) override {}
  void recordStreamingStartTime() override {}
  void recordTimeTillPlay() override {}
  void logDisconnectMethod(int32_t) override {}
  void logConnectionErrorMessage(int32_t) override {}
  // Converts this object to its QuietDeviceUsageLog base, so the pointer is not null, is not owned
  // by the caller and lives as long as the double. A derived double that overrides
  // logWrenEventWithFIDAndMsg therefore receives events sent through this accessor, with no second
  // object to set up.
  NUIDeviceUsageLogging* deviceUsageLog() override { return this; }
  void setAnalyticsStatus(int32_t) override {}
};

class QuietAccountActions : public NUIAccountActions {
 public:
  void loginCompletedWithError(int32_t) override {}
  void showTACDeviceListGetErrorMsg() override {}
  void doTACLogout() override {}
  void ensureConnectView(const std::string&) override {}
  void createTACLoginView() override {}
  void switchToConnecting(int32_t, NUIViewFieldAddress, int32_t) override {}
};

class QuietDevicePasswordActions : public NUIDevicePasswordActions {
 public:
  bool handlePwdForTACNoPwd(const std::string&, bool) override { return false; }
  void handleIncorrectPassword(const std::string&, bool, bool) override {}
};

// Two accessors here hand out something the caller doesn't own, a reference to a vector and a
// pointer to the password double. Both are backed by members, so they stay valid while this object
// lives.
class QuietDirectoryActions : public NUIDirectoryActions {
 public:
  // -1 can't be mistaken for a position, whereas 0 would point at the first row of a list.
  int32_t getLastConnectedBoxIndex() override { return -1; }
  bool addTavraBox(PL::Object*) override { return false; }
  void handleLoadConfigError() override {}
  bool startloadConfig(int32_t) override { return false; }
  void handleInvalidCredentialsForLoadConfig() override {}
  void resetDataOnEmailIdChange() override {}
  void refreshLANDirectory() override {}
  // Returned by reference, so the empty vector has to be a member: a temporary made in the return
  // statement would be gone before the caller read it. The two list questions below return by
  // value and can build their empty vector on the spot.
  const std::vector<PL::Ref<PL::Object>>& accountDeviceItems() const override { return m_noRows; }
  std::vector<PL::Ref<PL::Object>> lanOnlyHazels() override { return {}; }
  std::vector<PL::Ref<PL::Object>> tacOnlyHazels() override { return {}; }
  bool isDiscoveringLanBoxes() const override { return false; }
  // The wish is not stored, so isDiscoveringLanBoxes still answers false after a call with true.
  void setLANDiscoveryWanted(bool) override {}
  void markCustomIr() override {}
  // Not linked to markCustomIr: marking and then taking still gives false. A test of that sequence
  // has to override both and keep the flag itself.
  bool takeCustomIr() override { return false; }
  void forgetDeviceLists() override {}
  void populateLANDirectoryViewArray() override {}
  // Hands out the member double, so callers get a usable pointer instead of null. To note password
  // calls, a derived double overrides this accessor and returns its own NUIDevicePasswordActions.
  NUIDevicePasswordActions* devicePasswords() override { return &m_quietPasswords; }

 private:
  std::vector<PL::Ref<PL::Object>> m_noRows;
  QuietDevicePasswordActions m_quietPasswords;
};

class QuietStreamingErrorsActions : public NUIStreamingErrorsActions {
 public:
  void setVideoQualityForHTTPStreaming() override {}
  void handleCouldNotConnect() override {}
};

// Both questions answer false whatever was called before, so a test that needs a reachable network
// or a pending engine start must override them; there is no field to set.
class QuietLifeCycleActions : public NUILifeCycleActions {
 public:
  bool engineStartPending() const override { return false; }
  void continueInitialization() override {}
  bool isNetworkReachable() const override { return false; }
  void setHttpHostResolutionStatus() override {}
  void updateConfigData() override {}
};

class QuietGuideActions : public NUIGuideActions {
 public:
  void pauseGuideQueries() override {}
  void storeBoxSpecificEPGData() override {}
  void storeInputSpecificEPGDataToFile() override {}
  bool showGuideInNonStreamingView() override { return false; }
  bool isEPGSupported() const override { return false; }
  bool launchedFromReminder() const override { return false; }
  void clearLaunchedFromReminder() override {}
  void launchGuideFromDirectory() override {}
  void launchGuideFromHome() override {}
  void startGuideConfigLoad() override {}
  void launchEPGScreen() override {}
  void launchBlankEPGScreen() override {}
};

class QuietFavoritesActions : public NUIFavoritesActions {
 public:
  // False for either argument, and nothing is started, so no completion will follow from this
  // double. A test that waits for a list must override this and deliver the completion itself.
  bool downloadFavList(bool) override { return false; }
  NUIGuideChannelLists channelLists() override { return {}; }
  // A default-made reference, holding no channel; callers must test it before using it.
  SE_Ref<ISE_SMPropSet> selectedFavoriteChannel() override { return {}; }
  void createFavoriteView() override {}
};

class QuietSettingsActions : public NUISettingsActions {
 public:
  void backToSettings(NUIViewFieldAddress) override {}
  void createHelpView() override {}
};

class QuietViVavidActions : public NUIViVavidActions {
 public:
  void changeAutoCopyToState() override {}
  void lanDirectoryForViVavid(bool) override {}
};

class QuietStatusChanges : public NUIStatusChanges {
 public:
  // Leaves the output argument untouched, so the caller's variable keeps the value it had before.
  // Only a double that returns true needs to write to it.
  bool takeStatusChange(int32_t&) override { return false; }
};

class QuietStreamInfoActions : public NUIStreamInfoActions {
 public:
  void createStreamInfoAndRttRefreshTimer() override {}
  void streamInfoTimerTriggered(PL::Timer*) override {}
  void setHTTPStreamResolution(int32_t) override {}
};

class QuietStreamStatusActions : public NUIStreamStatusActions {
 public:
  void showHDMINagDialog() override {}
  int32_t httpStreamBitrate() const override { return 0; }
};

class QuietStreamingStartActions : public NUIStreamingStartActions {
 public:
  void connectToSpecifiedbox(SE::ISE_TB_BoxProps*) override {}
  void connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps*, bool) override {}
  void startStreamWithNewConnectionMode() override {}
  void connectTheNetwork(bool) override {}
  void setVideoQualityOnSDK(bool) override {}
  void setClientConnectionType(bool) override {}
  void setClientDeviceType() override {}
};

// Makes no screen (no layout entries either).
class QuietScreenMaking : public NUIScreenMaking {
 public:
  void createNonStreamingView() override {}
  void createSettingsView() override {}
  void createAddTavraBoxView() override {}
  void createDirectoryViewWithMode(int32_t) override {}
  void createListenOnlyView() override {}
  void createMediaAssetsAndC2P2Controllers() override {}
  void prepareViVavidOnce() override {}
  void createViVavidViewController() override {}
  void stopStreamingSwitchToNonStreamingView(int32_t) override {}
  void decideViewToLaunch() override {}
  // Null means no entry for any class name, so code that reads sizes has to cope with a missing
  // dictionary.
  const PL::Value* getSizeDict(const std::string&) const override { return nullptr; }
};

// Hands each screen request to the navigator double's method of the same name, where it has one (a request it
// has no method for is quiet): a double records the requests the way it did when they were its own.
template <class Navigator>
class ScreenMakingOf final : public QuietScreenMaking {
 public:
  // Only binds the reference and calls nothing on it, so a navigator double may hold this object
  // as a member and pass *this while still being constructed.
  explicit ScreenMakingOf(Navigator& navigator) : m_navigator(navigator) {}
  void createNonStreamingView() override {
    // The test depends on the template parameter, so a navigator without the method makes it false
    // instead of stopping the build, and the call is dropped. It checks the whole call: a
    // misspelled name, a parameter of an unsuitable type or a private method also turns the
    // request quiet without a message. When a test records nothing, compare the signatures first.
    if constexpr (requires { m_navigator.createNonStreamingView(); }) m_navigator.createNonStreamingView();
  }
  void createSettingsView() override {
    if constexpr (requires { m_navigator.createSettingsView(); }) m_navigator.createSettingsView();
  }
  void createAddTavraBoxView() override {
    if constexpr (requires { m_navigator.createAddTavraBoxView(); }) m_navigator.createAddTavraBoxView();
  }
  void createDirectoryViewWithMode(int32_t mode) override {
    if constexpr (requires { m_navigator.createDirectoryViewWithMode(mode); })
      m_navigator.createDirectoryViewWithMode(mode);
  }
  void prepareViVavidOnce() override {
    if constexpr (requires { m_navigator.prepareViVavidOnce(); }) m_navigator.prepareViVavidOnce();
  }
  void createViVavidViewController() override {
    if constexpr (requires { m_navigator.createViVavidViewController(); }) m_navigator.createViVavidViewController();
  }
  void stopStreamingSwitchToNonStreamingView(int32_t transition) override {
    if constexpr (requires { m_navigator.stopStreamingSwitchToNonStreamingView(transition); })
      m_navigator.stopStreamingSwitchToNonStreamingView(transition);
  }
  void decideViewToLaunch() override {
    if constexpr (requires { m_navigator.decideViewToLaunch(); }) m_navigator.decideViewToLaunch();
  }
  // Being const doesn't make the navigator const, because the member is a reference; a navigator's
  // non-const getSizeDict can be called here too.
  const PL::Value* getSizeDict(const std::string& className) const override {
    // The check covers the call but not its result: a navigator method whose return type doesn't
    // convert to a PL::Value pointer fails to build instead of falling back to null.
    if constexpr (requires { m_navigator.getSizeDict(className); }) {
      return m_navigator.getSizeDict(className);
    } else {
      return nullptr;
    }
  }

 private:
  // Not owned; the navigator must outlive this object.
  Navigator& m_navigator;
};

// Hands each of the stream's control requests to the navigator double's method of the same name, where it has
// one (a request it has no method for is quiet, a question gets the empty answer): a double records the
// requests and gives the answers the way it did when they were its own.
template <class Navigator>
class StreamingActionsOf final : public NUIStreamingActions {
 public:
  // The base is the bare interface, not a quiet class, so a method added there as pure virtual
  // needs its own forwarding override here before this template can be used.
  explicit StreamingActionsOf(Navigator& navigator) : m_navigator(navigator) {}
  void changeChannel(int32_t command) override {
    if constexpr (requires { m_navigator.changeChannel(command); }) m_navigator.changeChannel(command);
  }
  void switchToChannelNumber(const std::string& number) override {
    if constexpr (requires { m_navigator.switchToChannelNumber(number); }) m_navigator.switchToChannelNumber(number);
  }
  void sendIrCommand(uint8_t code) override {
    // Implicit conversions count as a match, so a navigator method taking int32_t is also called:
    // code 200 arrives as 200, since uint8_t has no sign.
    if constexpr (requires { m_navigator.sendIrCommand(code); }) m_navigator.sendIrCommand(code);
  }
  // The count travels beside the vector and isn't compared with its size, so a navigator double
  // sees exactly the pair the controller sent, even where the two differ.
  void sendIrCommandArrayWithCount(const std::vector<uint8_t>& codes, int32_t count) override {
    if constexpr (requires { m_navigator.sendIrCommandArrayWithCount(codes, count); })
      m_navigator.sendIrCommandArrayWithCount(codes, count);
  }
  void handleDynamicStreamingBarButtonCmd(int32_t slot) override {
    if constexpr (requires { m_navigator.handleDynamicStreamingBarButtonCmd(slot); })
      m_navigator.handleDynamicStreamingBarButtonCmd(slot);
  }
  void handleDPadTabCmd(int32_t keyCode, int32_t count) override {
    if constexpr (requires { m_navigator.handleDPadTabCmd(keyCode, count); })
      m_navigator.handleDPadTabCmd(keyCode, count);
  }
  void changeChannelWhileLeftRightSwipe() override {
    if constexpr (requires { m_navigator.changeChannelWhileLeftRightSwipe(); })
      m_navigator.changeChannelWhileLeftRightSwipe();
  }
  void switchInputWithIndex(int32_t index) override {
    if constexpr (requires { m_navigator.switchInputWithIndex(index); }) m_navigator.switchInputWithIndex(index);
  }
  // False covers two cases for the caller: the navigator has no such method, or it has one and
  // refused the mode.
  bool changePlayerMode(int32_t mode) override {
    if constexpr (requires { m_navigator.changePlayerMode(mode); }) {
      return m_navigator.changePlayerMode(mode);
    } else {
      return false;
    }
  }
  bool isCurrentDeviceUsesIrBlast() override {
    if constexpr (requires { m_navigator.isCurrentDeviceUsesIrBlast(); }) {
      return m_navigator.isCurrentDeviceUsesIrBlast();
    } else {
      return false;
    }
  }
  bool isConnectionModeRelay() override {
    if constexpr (requires { m_navigator.isConnectionModeRelay(); }) {
      return m_navigator.isConnectionModeRelay();
    } else {
      return false;
    }
  }
  bool checkIsHQSupported() override {
    if constexpr (requires { m_navigator.checkIsHQSupported(); }) {
      return m_navigator.checkIsHQSupported();
    } else {
      return false;
    }
  }
  std::optional<std::string> getCurrentTavraboxPwd() override {
    if constexpr (requires { m_navigator.getCurrentTavraboxPwd(); }) {
      // A navigator method may return a plain std::string; it converts to an optional that holds a
      // value, even when the string is empty. Only a navigator that lacks the method, or itself
      // returns nullopt, gives the caller no value.
      return m_navigator.getCurrentTavraboxPwd();
    } else {
      return std::nullopt;
    }
  }
  int32_t getCurrentSessionId() override {
    if constexpr (requires { m_navigator.getCurrentSessionId(); }) {
      return m_navigator.getCurrentSessionId();
    } else {
      // A navigator's own answer passes through unchanged, 0 included; -1 is the fallback when it
      // has no such method.
      return -1;
    }
  }
  void createStreamingViewAndVideoRenderer() override {
    if constexpr (requires { m_navigator.createStreamingViewAndVideoRenderer(); })
      m_navigator.createStreamingViewAndVideoRenderer();
  }
  void checkForMinFW() override {
    if constexpr (requires { m_navigator.checkForMinFW(); }) m_navigator.checkForMinFW();
  }
  void loadRemoteControlArray() override {
    if constexpr (requires { m_navigator.loadRemoteControlArray(); }) m_navigator.loadRemoteControlArray();
  }
  // The caller gets a reference it can also assign through, so the position needs lasting storage.
  // With a navigator that has no such method, writing 3 here changes m_selectedFavIndex and the
  // next call reads 3 back.
  int32_t& selectedFavIndex() override {
    if constexpr (requires { m_navigator.selectedFavIndex(); }) {
      // The navigator's method must return int32_t by non-const reference; one returning a plain
      // value passes the check above but then fails to build, as a temporary can't bind to the
      // result.
      return m_navigator.selectedFavIndex();
    } else {
      return m_selectedFavIndex;
    }
  }
  void createStreamingStateViewsWhileConnectingToBox() override {
    if constexpr (requires { m_navigator.createStreamingStateViewsWhileConnectingToBox(); })
      m_navigator.createStreamingStateViewsWhileConnectingToBox();
  }
  void recreateViewsAfterInputChange() override {
    if constexpr (requires { m_navigator.recreateViewsAfterInputChange(); })
      m_navigator.recreateViewsAfterInputChange();
  }
  void createWhatsConnectedInputArrayAndView() override {
    if constexpr (requires { m_navigator.createWhatsConnectedInputArrayAndView(); })
      m_navigator.createWhatsConnectedInputArrayAndView();
  }

 private:
  // Not owned; it must stay alive while a controller can still call this object or holds the
  // reference from selectedFavIndex.
  Navigator& m_navigator;
  // The favourite position of a navigator double that has none of its own.
  int32_t m_selectedFavIndex = 0;
};
