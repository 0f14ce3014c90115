// CAnalyticsHelper: the session statistics of one connection, written into the analytics field set.
//
// The player makes one helper at initialisation over its field set (ISE_LogAnalytics) and calls it at
// fixed points of a session: at Start it resets the counters and logs the persistent fields; at the
// connect request the finder id; when the open completes the device information, stream mode, input,
// line-up, country and postal code and the connect time, and it starts the 30-second statistics timer;
// when the video format is known the start resolution; on stop or error the stream totals and the
// outcome; when analytics are sent the persistent identifier a second time.
//
// The persistent analytics identifier of the installation lives in the file
// "{11D7BA48-EDEC-4fe8-99F1-983BE090A5A7}.dat" of the data directory: made once (32 lower-case hexadecimal
// digits), read back at every later start, replaced by SetUUID.
//
// What the helper reads of the player goes through ISE_AnalyticsHost, which the player implements: the
// data directory, the device session, the current input, the player's own properties, its session
// counters and flags, and the stream and demultiplexer totals. The counters are atomics because the
// statistics timer updates them on the timer thread while the engine thread reads them.
//
// Results are facility-7 codes. Every operation does nothing and answers its neutral result when the field
// set is missing.
//
// Threads: the player calls the helper on the engine thread; SE_OnTimerTask runs on the timer thread.
// The field set serialises its own writes. Ownership: the player holds one reference; the helper holds
// neither the player nor the field set (the player owns both and outlives the helper's use of them), and
// owns its timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Analytics/LogAnalytics.h"
#include "HTTP/Http.h"
#include "OSAL/Timer.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

class ISE_TBDevice;
class ISE_TBInput;
class ISE_ConfigService;

// The player's session counters that the helper reads and updates.
struct SE_SessionCounters {
  std::atomic<uint32_t> sessionSeconds{0};
  std::atomic<uint32_t> lastTick{0};          // tick of the last session-length update; 0 when not streaming
  std::atomic<uint32_t> kbReceivedBefore{0};  // kilobytes received in earlier streams
  std::atomic<uint32_t> kbDemuxedBefore{0};   // kilobytes demultiplexed in earlier streams
  std::atomic<uint32_t> encodeChanges{0};     // changes of encode property 3013
  std::atomic<uint32_t> other{0};             // reset with the others
};

// What the helper needs of the player.
class ISE_AnalyticsHost {
 public:
  virtual void SE_GetDataDirectory(CSE_UAL_Desc8& out) = 0;
  // The device session with one reference for the caller, or null.
  virtual ISE_TBDevice* SE_GetDeviceSession() = 0;
  // The current input of the connected device with one reference for the caller, or null.
  virtual ISE_TBInput* SE_GetCurrentInput() = 0;
  // The player's own property interface (231, 232, 2003 are read; 295 is written).
  virtual SE::SE_Result SE_GetHostProperty(int32_t id, CSE_SMValue& value) = 0;
  virtual SE::SE_Result SE_SetHostProperty(int32_t id, const CSE_SMValue& value) = 0;
  virtual SE_SessionCounters& SE_Counters() = 0;
  virtual uint32_t SE_GetFlags(uint32_t mask) = 0;
  virtual void SE_SetFlags(uint32_t mask, uint8_t set) = 0;
  // Kilobytes received by the current stream (stream property 2108); 0 without a stream.
  virtual uint32_t SE_GetStreamKilobytes() = 0;
  // Kilobytes the demultiplexer passed on in the current stream: 0x70000 and value, or a failure.
  virtual SE::SE_Result SE_GetDemuxKilobytes(uint32_t& value) = 0;
  // The configuration service (no reference added), or null.
  virtual ISE_ConfigService* SE_GetConfigService() = 0;
  // The slot of the player's HTTP layer (its engine context's), whose host-resolution switch is read.
  virtual SE_HTTP::SE_HttpManagerSlot& SE_HttpLayer() = 0;

 protected:
  virtual ~ISE_AnalyticsHost() = default;
};

class CAnalyticsHelper final : public ISE_SMPropSet, public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  static constexpr const char* kUUIDFileName = "{11D7BA48-EDEC-4fe8-99F1-983BE090A5A7}.dat";
  static constexpr uint32_t kTimerPeriodMs = 30000;

  // A new helper with one reference for the caller, or null when its timer cannot be made.
  static CAnalyticsHelper* SE_Create(ISE_AnalyticsHost* host, ISE_LogAnalytics* analytics);

  // Only 5519 (a user identity text: its SHA-256 digest goes to field 5620 and device property 5519);
  // other ids 0x80070000. The others always answer 0x80070000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;
  void SE_OnTimerTask(SE_OSAL::SE_TimerId id) override;

  void ResetAllFields();
  SE::SE_Result LogPersistentFields();
  // 16 random bytes as 32 lower-case hexadecimal digits: 0x70000, or 0x80070001.
  static SE::SE_Result SE_GenerateGUID(CSE_UAL_Desc8& out);
  // Writes the identifier (loaded or made first) as field 5588 (which 4) or 5611 (which 8).
  SE::SE_Result LogUUID(int32_t which);
  // Loads, creates or (with a non-empty text) replaces the identifier file.
  SE::SE_Result UpdateUUID(const CSE_UAL_Desc8& text);
  SE::SE_Result SetUUID(const CSE_SMValue& value);
  SE::SE_Result LogFinderID(const CSE_SMValue& finderId);
  SE::SE_Result LogTime(int32_t field);
  // record: the video format record of the chain (width and height are its third and fourth words).
  void UpdateResolution(const uint8_t* record);
  SE::SE_Result LogResolution(int32_t field);
  SE::SE_Result LogVideoBitRateAtQuit();
  void LogTavraBoxInfo();
  SE::SE_Result LogTBProductId();
  SE::SE_Result LogTBProdName();
  SE::SE_Result LogTavraBoxFwVer();
  SE::SE_Result LogStreamMode();
  SE::SE_Result LogInputDetails();
  SE::SE_Result LogLineupStatus();
  SE::SE_Result LogCountryAndZipCode();
  void StartTimer();
  void StopTimer();
  // Logs the totals of the stream that ends; returns the new kilobyte total.
  uint32_t LogStreamData();
  SE::SE_Result LogSessionLength();
  SE::SE_Result LogTotalDataStreamed();
  SE::SE_Result LogTotalVDataStreamed();
  SE::SE_Result LogAvgBitRate();
  SE::SE_Result LogOutComeField(SE::SE_Result code);
  SE::SE_Result LogErrorContext(uint8_t kind, uint8_t detail);

  // The tables, also for tests.
  // The analytics product name of a product id (region bits for ids 1, 7 and 8); null for ids the table
  // does not hold (the configuration is asked for those).
  static const char* ProductName(int32_t product, uint32_t region);
  static const char* InputTypeName(uint32_t type, uint32_t subType);
  // hostResolution: whether host-name resolution is allowed (only 0x8003006a depends on it).
  static const char* OutcomeText(SE::SE_Result code, bool hostResolution);
  static const char* ErrorContextName(uint8_t kind);

  // The identifier as held now (for tests).
  CSE_UAL_Desc8 SE_GetUUID();

 private:
  SE_MAKE_FRIENDS;
  CAnalyticsHelper(ISE_AnalyticsHost* host, ISE_LogAnalytics* analytics);
  ~CAnalyticsHelper() override;

  SE::SE_Result Field(int32_t id, const CSE_SMValue& value);
  void UpdateSessionLength();

  ISE_AnalyticsHost* const m_host;      // the player; not counted
  ISE_LogAnalytics* const m_analytics;  // owned by the player; not counted
  std::atomic<uint32_t> m_width{0};
  std::atomic<uint32_t> m_height{0};
  std::atomic<SE_OSAL::SE_TimerId> m_timerId{0};
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  SE_OSAL::SE_Mutex m_uuidLock;  // guards m_uuid and the identifier file
  CSE_UAL_Desc8 m_uuid;
};
