// CSE_TBDeviceAnalytics: what a device session measures and records for the analytics field set.
//
// It holds the field set the player hands the session (SE_SetStatsInterface) and writes the session's own
// fields into it: the encode parameters a stream asked for, the name of the stream's encryption scheme, and
// the bit rate, resolution, volume and length of a live-streaming session as the device reports them in its
// event 29. It also keeps the round-trip measurement of the control connection: property 228 starts it,
// three answered (or failed) pings end it, property 227 reads the average.
//
// What it needs of the session goes through ISE_TBDeviceAnalyticsHost: a ping on the session's thread and
// the event that a measurement is complete. It never holds the session.
//
// Threads. Every call may come from any thread. Three locks, none held while another is taken and none held
// while the field set or the host is called: the field-set lock guards the pointer, the round-trip lock the
// measurement, the statistics lock the stream statistics (the device's context adds samples while the
// engine's thread may reset them as it stops the stream). Time is the engine clock's tick count in seconds.
//
// Ownership. The session owns the object (a member) and outlives it; the object holds a reference on the field
// set, released when the object goes.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

class ISE_LogAnalytics;

// The encode parameters a stream asked for, for the analytics record (LogEncodeParams).
struct _tsSE_AnalyticsEncParams {
  uint8_t m_form = 0;  // 1: message 181; 0: message 213
  uint8_t m_audioCodec = 0;
  uint8_t m_videoCodec = 0;
  uint32_t m_resolution = 0;
  uint8_t m_profile = 0;
};

// The session's side of the analytics object.
class ISE_TBDeviceAnalyticsHost {
 public:
  // Sends a ping for the measurement on the session's thread: at once when called there, else posted to it.
  virtual void PingForRoundTrip() = 0;
  // A measurement is complete (its average is readable): the session queues its event.
  virtual void OnRoundTripMeasured() = 0;

 protected:
  ~ISE_TBDeviceAnalyticsHost() = default;
};

class CSE_TBDeviceAnalytics {
 public:
  static constexpr uint32_t kRoundTripSamples = 3;

  explicit CSE_TBDeviceAnalytics(ISE_TBDeviceAnalyticsHost& host);
  ~CSE_TBDeviceAnalytics();
  CSE_TBDeviceAnalytics(const CSE_TBDeviceAnalytics&) = delete;
  CSE_TBDeviceAnalytics& operator=(const CSE_TBDeviceAnalytics&) = delete;

  // ---- the field set ----
  // Keeps fields (a reference) in place of the one held; null is ignored.
  void SetFieldSet(ISE_LogAnalytics* fields);
  // The field set held, or none.
  SE_Ref<ISE_LogAnalytics> FieldSet();
  // There is a field set and its logging is on.
  bool Enabled();
  // Writes one field when there is a field set.
  void LogField(int32_t id, const CSE_SMValue& value);

  // ---- round trip ----
  // Starts a measurement (the average back to 0) and asks the host for its first ping.
  void StartRoundTrip();
  // Ends a measurement under way without an event (a new open).
  void StopRoundTrip();
  bool IsMeasuringRoundTrip();
  // One ping's outcome while measuring: ms is its response time, 0 when it has none (it failed). The third
  // ends the measurement and tells the host. Ignored while not measuring.
  void OnRoundTripSample(uint32_t ms);
  // The running average of the samples of the last measurement, ms.
  uint32_t RoundTripAverage();

  // ---- stream records ----
  // The requested resolution, codecs and profile (fields 5582-5585), when logging is on.
  void LogEncodeParams(const _tsSE_AnalyticsEncParams& params);
  // The name of the stream's encryption scheme (field 5617), when there is a field set.
  void LogEncrScheme(uint32_t scheme);
  // The resolution code the last encode message (181) asked for; 0 when none.
  void SetRequestedResolution(uint32_t code) { m_requestedResolution.store(code); }
  uint32_t RequestedResolution() const { return m_requestedResolution.load(); }
  // Device event 29 (details: the whole message, header and payload, available bytes): its bit rate and
  // resolution become a sample of the stream statistics and their fields.
  void LogHTTPStreamDetails(const uint8_t* details, uint32_t available);
  // The closing record of the stream statistics (when there was a sample since the last reset); then the
  // statistics start again.
  void ResetHTTPStreamData();
  // The next sample is a stream's first (a new open).
  void RestartStreamStatistics();

  // The text of a live-streaming resolution code (1-18): 0x30000; other codes 0x80030000, text untouched.
  static SE::SE_Result MapHTTPVideoResolution(uint32_t code, CSE_UAL_Desc8& text);

 private:
  // Adds what the last reported rate carried from the last sample up to now (statistics lock held).
  uint32_t AccumulateStreamRate(uint32_t now, uint32_t fallback);

  ISE_TBDeviceAnalyticsHost& m_host;

  SE_OSAL::SE_Mutex m_fieldsLock;
  SE_Ref<ISE_LogAnalytics> m_fields;

  SE_OSAL::SE_Mutex m_rttLock;
  bool m_measuring = false;
  uint32_t m_rttCount = 0;
  uint32_t m_rttAverage = 0;

  std::atomic<uint32_t> m_requestedResolution{0};

  SE_OSAL::SE_Mutex m_statsLock;
  bool m_firstSample = true;
  uint32_t m_accumulated = 0;
  uint32_t m_lastRate = 0;
  uint32_t m_startTime = 0;
  uint32_t m_lastTime = 0;
};
