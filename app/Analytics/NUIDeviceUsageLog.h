// NUIDeviceUsageLog: the usage-analytics events and errors that name the current device, a part of the
// analytics recorder. Each event, timed event and error goes to the analytics client with the finder id (32
// hexadecimal digits) of the last connected account device when there is one ("FID" among an event's
// parameters, an error's second field; none, or an empty text, without one).
//
// Ownership. The analytics recorder makes one for its life, owns it and hands it out through
// deviceUsageLog(); it keeps the recorder's source (not retained) and reads through it the account's device
// list (under the event lock) and the directory's last connected row.
//
// Threads. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "UAL/Data.h"

class NUIAnalyticsSource;

// The events and errors naming the current device, as the other features record them (the analytics
// recorder's part, reached through their navigators' usageRecording()->deviceUsageLog()). Main thread only.
class NUIDeviceUsageLogging {
 public:
  virtual void logWrenEventWithFIDAndMsg(const std::string& event) = 0;
  virtual void logWrenErrorWithFIDAndErr(const std::string& error, const std::string& exception) = 0;
  virtual void startTimedWrenEvent(const std::string& event) = 0;
  virtual void endTimedWrenEvent(const std::string& event) = 0;

 protected:
  ~NUIDeviceUsageLogging() = default;
};

class NUIDeviceUsageLog final : public NUIDeviceUsageLogging {
 public:
  // The source is not retained; it outlives this part.
  explicit NUIDeviceUsageLog(NUIAnalyticsSource& source) : mSource(source) {}
  NUIDeviceUsageLog(const NUIDeviceUsageLog&) = delete;
  NUIDeviceUsageLog& operator=(const NUIDeviceUsageLog&) = delete;

  // The finder id (32 hexadecimal digits) of the last connected account device, or none.
  std::optional<std::string> getCurrBoxFinderId();
  void logWrenEventWithFIDAndMsg(const std::string& event) override;
  void logWrenErrorWithFIDAndErr(const std::string& error, const std::string& exception) override;
  void startTimedWrenEvent(const std::string& event) override;
  void endTimedWrenEvent(const std::string& event) override;
  // A finder id's 16 bytes as 32 lower-case hexadecimal digits; none for data of any other length.
  static std::optional<std::string> convertFIDBinaryDataToObjCString(ISE_SMData* data);

 private:
  NUIAnalyticsSource& mSource;
};
