// The generic logger (CSE_LoggerGeneric) and its records (CSE_LoggerRecord).
//
// A caller builds each record separately (SE_GetLoggerRecord, then SE_LogField / SE_LogData on the
// record) and adds finished records to the logger, which keeps them as a queue of entries in one cache
// file (or in memory). Entry format, entries following each other with nothing between them:
//   4 bytes  entry length in decimal, "%04d", counting the whole entry including these 5 header bytes
//   1 byte   status: "0" not yet delivered, "1" delivered
//   rest     the common text as it was when the entry was added, then the record's text
// e.g. "00180table_name=x&", which reads "00181table_name=x&" once delivered. An entry longer than 9999
// bytes cannot be written and is refused.
//
// SE_SendData walks the entries from the first: each undelivered entry is handed to the sender shared by
// the generic loggers of the same server, one upload request per entry; delivered entries are stepped
// over. The walk pauses while an upload is in flight and goes on when its completion has been handled on
// the manager's execution context (a delivered entry is marked "1" in place). When the walk ends and no
// upload of this logger has ever failed, the logger is flushed (cache file and index record deleted).
// No "table_name" check applies to generic records.
//
// Threads: the user's calls must not overlap; completions run on the manager's execution context. The
// texts the two share are guarded by a lock of the logger's own.
#pragma once

#include <cstdint>

#include "Logger/LoggerBase.h"
#include "OSAL/Lock.h"

namespace SE_Logger {

class CSE_LoggerRecord final : public ISE_LoggerRecord {
 public:
  // A new empty record with one reference for the caller, or null.
  static CSE_LoggerRecord* GetInstance(const _LOG_RECORD_CFG_X& config);

  SE::SE_Result SE_LogData(const CSE_UAL_Desc8& text) override;
  // The name copied (empty: SE_LOGGER_FAIL), the value's text made as in the field logger, both encoded
  // when the record's flag is 1 (so an empty value is refused only then).
  SE::SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_SMValue& value) override;
  SE::SE_Result SE_FlushData() override;
  SE::SE_Result GetLoggedData(CSE_UAL_Desc8& out) const override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_LoggerRecord(const _LOG_RECORD_CFG_X& config);
  ~CSE_LoggerRecord() override = default;

  uint8_t m_urlEncode;
  CSE_UAL_Desc8 m_separator;
  CSE_UAL_Desc8 m_terminator;
  CSE_UAL_Desc8 m_data;
};

class CSE_LoggerGeneric final : public ISE_LoggerGeneric,
                                public CSE_LoggerBase,
                                public ISE_LogDataListener,
                                public ISE_SMNotify {
 public:
  // Message id of a completed upload on the execution context (value: entry offset, value2: status).
  static constexpr uint32_t kMsgRecordSent = 0;
  // Largest entry, header included, that the 4-digit length can express.
  static constexpr uint32_t kMaxEntryLength = 9999;
  static constexpr uint32_t kEntryHeaderLength = 5;

  // A live generic logger with one reference for the caller, or null.
  static CSE_LoggerGeneric* GetInstance(const _LOGGER_CFG_X& config, ISE_LoggerManagerEx* manager,
                                        SE_UAL::ISE_UALExecContext* context);
  // A restored generic logger for one upload of an index record, or null.
  static CSE_LoggerGeneric* GetInstance(const _CACHE_LOG_INFO_X& record, ISE_LoggerManagerEx* manager,
                                        SE_UAL::ISE_UALExecContext* context);

  // ISE_LoggerBase. SE_SendData's copy file is not used; a non-zero flag sends nothing (SE_LOGGER_OK in
  // file mode, SE_LOGGER_FAIL in memory mode).
  SE::SE_Result SE_SendData(uint8_t noUpload, const CSE_UAL_Desc8* copyFile) override;
  SE::SE_Result SE_Reset() override;
  SE::SE_Result SE_FlushData() override;
  // ISE_LoggerGeneric
  SE::SE_Result SE_GetLoggerRecord(ISE_LoggerRecord** out) const override;
  SE::SE_Result SE_AddCommonRecord(const ISE_LoggerRecord* record) override;
  SE::SE_Result SE_AddRecord(const ISE_LoggerRecord* record) override;
  // ISE_LogDataListener: posts the completion to the execution context.
  void OnSendDataComplete(const void* context, _SEND_STATUS_E status) override;
  // ISE_SMNotify: message 0 handles a completed upload.
  SE::SE_Result OnNotify(SParams& params) override;
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_LoggerGeneric(const _LOGGER_CFG_X& config);
  explicit CSE_LoggerGeneric(const _CACHE_LOG_INFO_X& record);
  ~CSE_LoggerGeneric() override = default;

  // Walks the entries of text (whose first byte is at offset base of all entries) from position start:
  // hands the first undelivered entry to sender (the caller holds a reference; null: none) and sets paused
  // when it was queued. SE_LOGGER_FAIL when the walk ends without sending.
  SE::SE_Result SendNextRecord(CSE_LogSender* sender, const CSE_UAL_Desc8& text, uint32_t start, uint32_t base,
                               bool& paused);
  // Completion of the entry at offset on the execution context.
  SE::SE_Result HandleRecordSend(uint32_t offset, _SEND_STATUS_E status);
  // The length of the entry at text[pos], or 0 when its header is unreadable.
  static uint32_t EntryLength(const CSE_UAL_Desc8& text, uint32_t pos);

  SE_OSAL::SE_Mutex m_textLock;
  CSE_UAL_Desc8 m_memoryText;  // the entries, in memory mode
  CSE_UAL_Desc8 m_commonText;
  uint8_t m_anyFailed = 0;
};

}  // namespace SE_Logger
