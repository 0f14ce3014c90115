// NUIAnalyticsRecorder: the application's usage-analytics fields and the session's report counts, moved out
// of the view manager. It records what the user does during a viewing session (remote keys, favourites,
// repeated arrow commands, the first call signs, guide shows and channel numbers, into its NUIReporterCount),
// names the fields of the analytics records with their values as text and the records each goes into
// (mask: 1 connection path, 2 connection, 4 usage, 8 feedback), and asks the player to send. The engine's
// analytics loggers own the records and their upload. The send step and the connection report do nothing
// beyond handing the switch to the player (property 5501) while the user has switched usage analytics off.
// It also keeps the usage counters with their privacy guard (the settings' privacy switch), the first action
// after a stream started, the stream's start time and time till play, and the connection's analytics fields;
// the events naming the current device are its part's (Analytics/NUIDeviceUsageLog.h, deviceUsageLog()).
//
// Ownership. The view manager makes one recorder for its life, owns it and hands it out through
// analyticsRecorder(); the recorder keeps the view manager only as a NUIAnalyticsSource (not retained) and
// reads through it what it needs of the rest of the application: the player, the configuration service,
// the connected device's record, the account session and device list, the settings archive, the
// directory's last connected row and the session's record, whose flag says whether the stream's first action
// was recorded (the session's, since the stream's start clears it with the input change). The recorder owns
// the report counts, its device usage log and the session's analytics flags: whether time till play was
// logged for this stream, whether the review prompt's field was logged for this session, and the user state
// the next send reports.
//
// Threads. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/NUIDeviceUsageLog.h"
#include "Analytics/NUIReporterCount.h"
#include "Config/ConfigService.h"
#include "Player/RuvuvIvizud.h"
#include "Player/Tavrabox.h"
#include "ViewManager/NUIEngineHandles.h"
#include "ViewManager/NUIFeatures.h"
#include "ViewManager/NUISessionState.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/Object.h"

class NUIDataArchiver;

// What the analytics recorder reads of the application that owns it: besides the declarations below, the
// session's record (the first action after a stream started is noted there, and the stream's start clears it)
// and the features' record (the directory's rows). Main thread only.
class NUIAnalyticsSource : public virtual NUISessionNavigator, public virtual NUIFeatureAccess {
 public:
  virtual ~NUIAnalyticsSource() = default;

  // The engine objects and the settings archive the view manager holds (see ViewManager/NUIEngineHandles.h);
  // the source keeps the references. The player (null before it is made), the configuration
  // service (null before the player hands it out), the connected device (null without one) and the settings
  // archive (null only while the application is going away).
  virtual NUIEngineHandles& handles() = 0;
  // The lock the engine's event handler fills the account's device list under.
  virtual PL::Monitor& eventMonitor() = 0;
  // (The directory's rows, for the finder id of the events naming the device: NUIFeatureAccess's
  // directoryActions().)
};

// What the other features record into the usage analytics, and the analytics steps they ask for (the
// analytics recorder's, reached through their navigators' usageRecording()). Main thread only.
class NUIUsageRecording {
 public:
  virtual void remoteControlPressed(const std::string& key, int32_t count) = 0;
  virtual void setFavoriteName(const std::string& name, int32_t count) = 0;
  virtual void setMultipleArrayCmd(const std::string& command) = 0;
  virtual void setCallSignName(const std::string& callSign, int32_t method) = 0;
  virtual void setEpgShowName(const std::string& show) = 0;
  virtual void setChannelNumber(const std::string& number) = 0;
  virtual void sendAnalyticsData(bool sendFlag) = 0;
  virtual void doConnectTimeStatReporting() = 0;
  virtual void setTableNames() = 0;
  virtual void setAnalyticsDataAfterReviewPrompt(int32_t code) = 0;
  virtual void logTimeTillPlay(bool flag) = 0;
  virtual void logOutcomeAndFirstFrameRendered() = 0;
  virtual void setTPEKAnalyticsCapture(int32_t value) = 0;
  virtual bool isCurrentConnectionTypeWifi() = 0;
  // The user state the next send reports.
  virtual void setAnalyticsUserState(int32_t state) = 0;
  // Whether usage counting and first-action recording are allowed (the settings' privacy switch).
  virtual bool isUsageCountingAllowed() const = 0;
  // The same switch, answered only while the report counts exist.
  virtual bool isPrivacyPolicyEnabled() const = 0;
  // The report counts while usage counting is allowed (isPrivacyPolicyEnabled), else null.
  virtual NUIReporterCount* allowedUsageCounter() = 0;
  // Counter n of the usage counters, raised by one while usage counting is allowed.
  virtual void countUsage(int32_t n) = 0;
  // Records the user's first action after a stream started (once per stream, only while counting is
  // allowed).
  virtual void recordFirstAction(const std::string& action) = 0;
  // The stream's start time (now) and the time till play so far (since that start).
  virtual void recordStreamingStartTime() = 0;
  virtual void recordTimeTillPlay() = 0;
  // The connection's analytics fields (only while allowed, with a player): how it ended, its error code.
  virtual void logDisconnectMethod(int32_t method) = 0;
  virtual void logConnectionErrorMessage(int32_t code) = 0;
  // The events and errors naming the current device.
  virtual NUIDeviceUsageLogging* deviceUsageLog() = 0;
  // The analytics switch to the player (1 on, 0 off) and the feedback record's table name.
  virtual void setAnalyticsStatus(int32_t status) = 0;

 protected:
  ~NUIUsageRecording() = default;
};

class NUIAnalyticsRecorder final : public NUIUsageRecording {
 public:
  // The source is not retained; it owns this recorder. The report counts and the device usage log are made
  // here.
  explicit NUIAnalyticsRecorder(NUIAnalyticsSource& source);
  NUIAnalyticsRecorder(const NUIAnalyticsRecorder&) = delete;
  NUIAnalyticsRecorder& operator=(const NUIAnalyticsRecorder&) = delete;

  // ===== Recording into the report counts: each returns at once without the counts.
  // Adds count to the remote key's entry.
  void remoteControlPressed(const std::string& key, int32_t count) override;
  // Adds count to the favourite's entry.
  void setFavoriteName(const std::string& name, int32_t count) override;
  // Adds one to the repeated arrow command's entry.
  void setMultipleArrayCmd(const std::string& command) override;
  // The first three distinct call signs with how each was chosen (0 guide, 1 favourites, else swipe).
  void setCallSignName(const std::string& callSign, int32_t method) override;
  // The first three distinct guide shows.
  void setEpgShowName(const std::string& show) override;
  // The first five channel numbers, repeats kept.
  void setChannelNumber(const std::string& number) override;

  // ===== Fields and sending
  // Hands one field to the player's loggers (nothing without a player).
  void logFieldWithKey(const std::string& key, const std::string& value, int32_t flags);
  // The send step: the switch to the player; while allowed, the session's fields in their order, the report
  // counts reset, the review prompt's "0" when it did not run, the send of the path, connection and usage
  // records, and the session's flags cleared.
  void sendAnalyticsData(bool sendFlag) override;
  void setOSDetails();
  void logTimeRelatedFields();
  void logCountsAndUserFavStatus();
  void logCountForProp(int32_t index, const std::string& key);
  void logDPADCmdNameAndCount();
  void logRemoteRelatedFields();
  void logFirstThreeCallSigns();
  void logCallSignsAtIndex(size_t index, const std::string& callSignKey, const std::string& methodKey);
  void logFirstThreeEPGShows();
  void logFirstFiveChannelNumbers();
  void logValueFromArray(const std::vector<std::string>& list, size_t index, const std::string& key);
  // The connection report (only while usage counting is allowed): the launch's settings, the connection
  // type, the local start time, then the source's user and client fields.
  void doConnectTimeStatReporting() override;
  void setConnectionType();
  void setLocalStartTime();
  void setClientDetails();
  void logPlayerInstanceId();
  void logClientIdForKey(const std::string& key, int32_t flags);
  void logClientVersion();
  // The table names of the path, connection and usage records (configured, or the defaults).
  void setTableNames() override;
  // The analytics switch to the player and the feedback record's table name.
  void setAnalyticsStatus(int32_t status) override;
  // The review prompt's code, once per session.
  void setAnalyticsDataAfterReviewPrompt(int32_t code) override;
  // Time till play in whole seconds, once per stream (flag: the time before the stall is the whole time).
  void logTimeTillPlay(bool flag) override;
  void logOutcomeAndFirstFrameRendered() override;
  // The analytics switch and the capture switch to the player.
  void setTPEKAnalyticsCapture(int32_t value) override;
  // The configuration value of set "analytics" (resource, attribute "content"), or fallback.
  std::string analyticsConfigValue(const char* resource, const char* fallback);
  // Whether the route to the route-check address is not cellular.
  bool isCurrentConnectionTypeWifi() override;
  // The user state the next send reports.
  void setAnalyticsUserState(int32_t state) override { eSEAnalyticsUserState = state; }

  // ===== Usage counters, the privacy guard and the stream's records
  bool isUsageCountingAllowed() const override;
  bool isPrivacyPolicyEnabled() const override;
  NUIReporterCount* allowedUsageCounter() override;
  void countUsage(int32_t n) override;
  void recordFirstAction(const std::string& action) override;
  void recordStreamingStartTime() override;
  void recordTimeTillPlay() override;

  // ===== The connection's fields (only while usage analytics are allowed, with a player)
  // Logs the account member's id and the partner and client names, then the client details (the
  // connection report's last step).
  void logUniqueUserIdAndPartnerName();
  void logDisconnectMethod(int32_t method) override;
  void logConnectionErrorMessage(int32_t code) override;
  NUIDeviceUsageLog* deviceUsageLog() override { return mDeviceUsageLog.get(); }

  // ===== Times
  // Milliseconds from since to now; 0 when the clock was set back before since.
  static uint64_t getTimeElapsedSince(uint64_t since);
  // Now in milliseconds since 1970 (the main loop's calendar time).
  static uint64_t currentTimeMillis();
  // Now as local "yyyy-MM-dd HH:mm:ss".
  static std::string getCurrentTime();

  // ===== State
  NUIAnalyticsSource& mSource;
  // The session's report counts (null only while the owner is going away).
  PL::Ref<NUIReporterCount> mReporterCount;
  // Whether time till play was logged for this stream.
  bool m_bFirstFrameRendered = false;
  // Whether the review prompt's field was logged for this session.
  bool m_ReviewPromptFieldLogged = false;
  // The user state the next send reports (cleared by it).
  int32_t eSEAnalyticsUserState = 0;
  // The events and errors naming the current device.
  std::unique_ptr<NUIDeviceUsageLog> mDeviceUsageLog;
};
