// The engine's analytics field set (ISE_LogAnalytics): one object on which every part of the engine that
// reports a usage statistic sets a numbered property.
//
// Each property id 5551-5625 stands for one named field (the field table in LogAnalytics.cpp) written to
// one or more of four field loggers: start (bit 1), stop (bit 2), business (bit 4) and feedback (bit 8).
// A field is common (repeated in every record of its logger), static, or dynamic (its latest value kept
// and saved by the logger). Ten fields are "once" fields: after one has been written, further writes are
// skipped (and answer success) until the records are sent or flushed.
//
// Own properties: 5501 logging enabled (the privacy switch; with it off nothing reaches the start, stop or
// business loggers, while the feedback logger still works), 5502 business logging enabled (write only;
// writing resets or flushes the business logger), 5503 the session id (written as the dynamic field
// "session_id" to start, stop and business), 5614 read only: whether "outcome" has been written.
//
// Loggers upload by HTTP GET to the URLs of the configuration set "analytics": "onstart-logurl",
// "onstop-logurl", "business-logurl" and "feedback-logurl" (the feedback logger keeps nothing in files);
// the stop and business records end with "disconnect_method=4&". A logger whose URL the configuration lacks
// is not made, and every field for it counts as a failure.
//
// Results are 0x70000 or 0x80070001. The object is inert (every logging call 0x80070001) until a
// successful Initialize.
//
// Threads: callers are the main thread, the engine thread and the device library's thread. One lock guards
// the loggers for LogStats, SE_SendData, SE_EnableLogging and the writes of 5501 and 5502. Rows whose
// immediate flag is 0 (only the empty rows) are handed to the object's own message-loop context. Nothing
// here calls back into its callers.
//
// Ownership: SE_GetLogAnalyticsInterface hands out one reference. The object holds one reference on each
// logger, on the logger manager, on its lock, on its context and on the configuration service.
#pragma once

#include <atomic>
#include <cstdint>

#include "Config/ConfigService.h"
#include "Logger/Logger.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"
#include "UAL/UALExecContext.h"

namespace SE_LogField {
constexpr int32_t LoggingEnabled = 5501;
constexpr int32_t BusinessEnabled = 5502;
constexpr int32_t SessionId = 5503;
constexpr int32_t OutcomeWritten = 5614;
constexpr int32_t First = 5551;
constexpr int32_t Last = 5625;
}  // namespace SE_LogField

class ISE_LogAnalytics : public ISE_SMPropSet {
 public:
  // How a field is written: 0 common (repeated in every record), 1 static, 2 dynamic.
  enum _LOGGER_FIELD_TYPE_E_ : int32_t { SE_FIELD_COMMON = 0, SE_FIELD_STATIC = 1, SE_FIELD_DYNAMIC = 2 };
  // Logger bits.
  enum : uint32_t { SE_LOGGER_START = 1, SE_LOGGER_STOP = 2, SE_LOGGER_BUSINESS = 4, SE_LOGGER_FEEDBACK = 8 };

  // Makes the object and stores it in *out with one reference: 0x70000; 0x80070001 when it cannot be made.
  // Its loggers come from the logger manager of the default engine context (kept for the outermost
  // callers), or of loggers (its engine context's, which outlives the object), which uploads over the HTTP
  // layer of the default context or of http (the same context's).
  static SE::SE_Result SE_GetLogAnalyticsInterface(ISE_LogAnalytics** out);
  static SE::SE_Result SE_GetLogAnalyticsInterface(ISE_LogAnalytics** out, SE_Logger::SE_LoggerManagerSlot& loggers,
                                                   SE_SharedInstance<SE_HTTP::CSE_HttpManager>& http);

  // Sets the object up from the engine's configuration: its configuration service and data directory
  // (empty: "."). Makes the loggers, the lock and the context anew. 0x70000; 0x80070001 on failure. When
  // the configuration lacks the start or stop URL the manager's own success code is returned and the
  // object stays inert (no lock).
  virtual SE::SE_Result Initialize(ISE_ConfigService* service, const CSE_UAL_Desc8& dataDirectory) = 0;
  // Stops the context (waiting for what it holds) and releases the manager and the loggers.
  virtual void UnInitialize() = 0;
  // Writes the field to each logger of mask that exists and is enabled (feedback, start, stop, business).
  // 0x80070001 for an empty name, without a lock, or when a selected logger is missing, disabled or fails.
  virtual SE::SE_Result LogStats(const CSE_UAL_Desc8& name, const CSE_SMValue& value, const uint32_t& mask,
                                 const _LOGGER_FIELD_TYPE_E_& type) = 0;
  // Sends the records of the loggers of mask (feedback: send then flush; the others only with logging
  // enabled, clearing the once mask). noSend and copyFile are passed to the loggers.
  virtual SE::SE_Result SE_SendData(const uint32_t& mask, uint8_t noSend, CSE_UAL_Desc8* copyFile) = 0;
  // Does nothing.
  virtual void ResetAnalyticsFields() = 0;
  virtual uint8_t SE_IsLoggingEnabled() = 0;
  // Bit 1 / bit 2: the start / stop logging switch (on resets the logger); bit 4: on resets the business
  // logger.
  virtual void SE_EnableLogging(const uint32_t& mask, uint8_t on) = 0;
  // Throws away the current records of the loggers of mask and clears the once mask. 0.
  virtual SE::SE_Result SE_FlushAnalyticsData(const uint32_t& mask) = 0;
  // Uploads the records cached by earlier runs: 0x70000; 0x80070006 while the manager cannot now;
  // 0x80070001 otherwise.
  virtual SE::SE_Result SE_SendCachedData() = 0;
  // Forgets the common fields of the start, stop and business loggers.
  virtual void SE_FlushCommonFields() = 0;

 protected:
  ~ISE_LogAnalytics() override = default;
};

class CSE_LogAnalytics final : public ISE_LogAnalytics, public ISE_SMNotify {
 public:
  // One row of the field table.
  struct SFieldRow {
    int32_t id;          // 0 in an empty row
    uint32_t mask;       // logger bits
    const char* name;
    int32_t type;        // _LOGGER_FIELD_TYPE_E_
    uint8_t immediate;   // 1 applied on the caller's thread, 0 handed to the object's own context
    int8_t onceBit;      // -1 none
  };
  // The 75 rows for ids 5551 to 5625, the row of id n at position n - 5551.
  static const SFieldRow* FieldTable();

  // Ids 0 and 1 with a non-null out: the object with a reference, 0x70000; otherwise 0x80070001.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Always 0x80070001.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // 5501 and 5614; other ids 0x80070001.
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  SE::SE_Result Initialize(ISE_ConfigService* service, const CSE_UAL_Desc8& dataDirectory) override;
  void UnInitialize() override;
  SE::SE_Result LogStats(const CSE_UAL_Desc8& name, const CSE_SMValue& value, const uint32_t& mask,
                         const _LOGGER_FIELD_TYPE_E_& type) override;
  SE::SE_Result SE_SendData(const uint32_t& mask, uint8_t noSend, CSE_UAL_Desc8* copyFile) override;
  void ResetAnalyticsFields() override {}
  uint8_t SE_IsLoggingEnabled() override { return m_loggingEnabled.load(); }
  void SE_EnableLogging(const uint32_t& mask, uint8_t on) override;
  SE::SE_Result SE_FlushAnalyticsData(const uint32_t& mask) override;
  SE::SE_Result SE_SendCachedData() override;
  void SE_FlushCommonFields() override;

  // Messages the object posted to itself: a value for a row that is not applied at once.
  SE::SE_Result OnNotify(SParams& params) override;

  // The logger configuration of type 0-3 (start, stop, business, feedback): 0x70000, or 0x80070001 when
  // the configuration lacks the URL or the type is unknown.
  SE::SE_Result GetLoggerCfg(uint32_t type, SE_Logger::_LOGGER_CFG_X& config);

  // Diagnostics for tests: the once mask.
  uint32_t OnceMask() const { return m_onceMask.load(); }

 private:
  friend class ISE_LogAnalytics;
  SE_MAKE_FRIENDS;
  CSE_LogAnalytics(SE_Logger::SE_LoggerManagerSlot& loggers, SE_SharedInstance<SE_HTTP::CSE_HttpManager>& http)
      : m_loggers(&loggers), m_http(&http) {}
  ~CSE_LogAnalytics() override;

  SE::SE_Result DoSetProperty(int32_t id, const CSE_SMValue& value);
  SE::SE_Result SetOwnProperty(int32_t id, const CSE_SMValue& value);
  void InitializeLogger();
  static void CleanupObjectNode(SParams& params);

  std::atomic<uint8_t> m_loggingEnabled{1};
  std::atomic<uint8_t> m_businessEnabled{1};
  SE_Ref<SE_Logger::ISE_Logger> m_start;
  SE_Ref<SE_Logger::ISE_Logger> m_stop;
  SE_Ref<SE_Logger::ISE_Logger> m_business;
  SE_Ref<SE_Logger::ISE_Logger> m_feedback;
  SE_Logger::SE_LoggerManagerSlot* m_loggers;  // where the logger manager lives
  SE_SharedInstance<SE_HTTP::CSE_HttpManager>* m_http;  // where the HTTP layer the manager uploads over lives
  SE_Ref<SE_Logger::ISE_LoggerManager> m_manager;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  CSE_UAL_Desc8 m_dataDirectory;
  SE_Ref<ISE_ConfigService> m_configService;
  uint8_t m_startEnabled = 1;   // under m_lock
  uint8_t m_stopEnabled = 1;    // under m_lock
  std::atomic<uint32_t> m_onceMask{0};
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
};
