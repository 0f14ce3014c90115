// CSE_LoggerBase: what the field logger and the generic logger share.
//
// It holds the logger's configuration (a copy), its manager, execution context and sender, the file
// object with its lock, the name of the current cache file and the name under which the record is listed
// in the manager's index. It names cache files (directory + "/" + the 8-4-8-4-8 identifier text of 16
// random bytes), keeps the logger's index record up to date, reads and writes the logger's files, turns
// field values into text and checks records for "table_name".
//
// A live logger is made from a configuration record; a restored logger from an index record, for exactly
// one upload of a record left from an earlier run (request time-out 5000 ms, no index upkeep).
//
// Threads: the logging calls come from the logger's user; completions run on the manager's execution
// context. Each file operation holds the file lock; the held sender is guarded by a lock of its own.
// Nothing of a record is ever written to a log.
#pragma once

#include <cstdint>

#include "Logger/LogSender.h"
#include "Logger/Logger.h"
#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "UAL/UALExecContext.h"

namespace SE_Logger {

class CSE_LoggerBase {
 public:
  // Request time-out of a restored logger's upload, in milliseconds.
  static constexpr uint32_t kRestoredTimeoutMs = 5000;
  // The largest record file read back (records are cut as they are delivered).
  static constexpr uint32_t kMaxRecordFileBytes = 16u << 20;

  // Text of a value: tag 1 as signed decimal, tag 4 copied, tag 3 narrowed to its low bytes; other tags
  // give SE_LOGGER_FAIL.
  static SE::SE_Result GetAsDescriptor(const CSE_SMValue& value, CSE_UAL_Desc8& out);
  // Name and value texts of a field: the name copied (empty: SE_LOGGER_FAIL), the value's text, and with
  // encode 1 both percent-encoded (an encoding failure, such as an empty text, is the HTTP layer's
  // SE_HTTP_FAIL).
  static SE::SE_Result ConvertField(const CSE_UAL_Desc8& name, const CSE_SMValue& value, uint8_t encode,
                                    CSE_UAL_Desc8& nameOut, CSE_UAL_Desc8& valueOut);
  // SE_LOGGER_OK when text contains "table_name" anywhere, else SE_LOGGER_FAIL.
  static SE::SE_Result CheckForMandatoryFields(const CSE_UAL_Desc8& text);

 protected:
  CSE_LoggerBase(const _LOGGER_CFG_X& config, uint32_t kind);
  // A restored logger: the configuration starts from the defaults and takes the record's upload data.
  CSE_LoggerBase(const _CACHE_LOG_INFO_X& record, uint32_t kind);
  virtual ~CSE_LoggerBase();

  // Takes the manager and the context and makes the file object and lock. SE_LOGGER_FAIL for a null
  // manager or context, or when a part cannot be made.
  SE::SE_Result InitBase(ISE_LoggerManagerEx* manager, SE_UAL::ISE_UALExecContext* context);

  // Gets a sender of that type from the manager when none is held, and gives the held sender to sender
  // with a reference, in one step under the sender lock: a completion that hands the sender back on
  // another thread meanwhile cannot leave the caller without one. On success one more send of this logger
  // is in flight until EndSend. SE_LOGGER_FAIL (or the manager's failure) when there is none.
  SE::SE_Result InitLogSender(_LOG_SENDER_TYPE_E type, SE_Ref<CSE_LogSender>& sender);
  // One send taken with InitLogSender has ended (completed, or was never queued). The held sender is
  // handed back once no send of this logger is in flight: the completion of an earlier upload never
  // takes the sender from under a later one that is still being queued.
  void EndSend();
  // The held sender with a reference for the caller, or empty.
  SE_Ref<CSE_LogSender> HeldSender();
  // Hands a held sender back to the manager.
  void ReleaseLogSender();

  // File access under the file lock (see LoggerBase.cpp for the rules).
  SE::SE_Result WriteDataToFile(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& data, uint8_t append,
                                uint32_t offset);
  SE::SE_Result ReadDataFromFile(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out, uint32_t offset);
  // Deleting the current cache file counts its bytes as cut away (see CutDeliveredRecord).
  void DeleteFile(const CSE_UAL_Desc8& name);

  // An upload's read of the current cache file: its bytes appended to out under the file lock, and in
  // sentEnd where that read ended, counted from the start of the record (the bytes that earlier deliveries
  // cut away included).
  SE::SE_Result ReadRecordForUpload(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out, uint64_t& sentEnd);
  // The upload that read the cache file name up to sentEnd was delivered. A file that is no longer the
  // current one is deleted. From the current one only the delivered bytes are cut away: what was written
  // to the record after that upload read it stays for the next upload (a record is not cleared by sending,
  // and its user may log on while an upload is in flight). True when nothing of the file is left.
  bool CutDeliveredRecord(const CSE_UAL_Desc8& name, uint64_t sentEnd);

  // A new cache file name (file mode only); for a live logger the index is updated. A failure to make
  // the name is returned and leaves the old name.
  SE::SE_Result GenerateCacheFileName();
  // Lists the current cache file in the index in place of the previous listing (live file-mode loggers).
  SE::SE_Result UpdateCacheLogInfo();

  // Copies of the current cache file name (empty in memory mode) and of the indexed name (empty when the
  // record is not listed). Both names may be read by the execution context's thread while the user starts
  // a new record, so they are kept under a lock of their own.
  CSE_UAL_Desc8 CacheFileName() const;
  CSE_UAL_Desc8 IndexedName() const;
  void SetIndexedName(const CSE_UAL_Desc8& name);
  // Removes the record listed under the indexed name from the index and forgets the name.
  void RemoveIndexedRecord();

  _LOGGER_CFG_X m_config;
  SE_Ref<ISE_LoggerManagerEx> m_manager;
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
  SE_Ref<SE_OSAL::ISE_OSAL_File> m_file;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_fileLock;
  uint8_t m_restored;
  uint32_t m_kind;  // _CACHE_LOG_KIND_E of this logger's index records

 private:
  // Reads the whole file into out; the file lock is held by the caller.
  SE::SE_Result ReadFileLocked(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out, uint32_t offset);

  mutable SE_OSAL::SE_Mutex m_nameLock;
  CSE_UAL_Desc8 m_cacheFile;
  // Bytes of the current cache file's record that delivered uploads (or a flush) have cut away from the
  // front of the file; under the file lock, 0 for each new cache file name.
  uint64_t m_cutBytes = 0;
  CSE_UAL_Desc8 m_indexedName;
  SE_OSAL::SE_Mutex m_senderLock;
  SE_Ref<CSE_LogSender> m_sender;
  uint32_t m_sendsInFlight = 0;  // under m_senderLock
};

}  // namespace SE_Logger
