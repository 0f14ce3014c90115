// The analytics loggers: records, configuration and the interfaces that the engine's analytics use.
//
// An analytics record is a text of fields, each written as name, separator, value and terminator
// ("name=value&" with the defaults), and must contain "table_name". A record is uploaded by one HTTP GET
// of server + "/" + path + "/" + record (log type 1). The loggers keep each record in a cache file until
// it has been delivered, so records that could not be uploaded (no network, the application ended first)
// are uploaded when the logger manager is next made.
//
//  - ISE_LoggerManager (one per engine context, SE_GetLoggerManager) makes the loggers and owns what they share:
//    a message-loop context on whose thread every save and completion is handled, one timer object, the
//    pool of log senders and the index of cache files "{340333D2-EF60-4273-9813-24BEFC2BE6A9}.dat".
//  - ISE_Logger (the field logger) collects one record at a time from static, common and dynamic fields.
//  - ISE_LoggerGeneric keeps a queue of finished records (ISE_LoggerRecord) and uploads them one request
//    per record.
//
// The loggers never write any part of a record to a log. Callers must not put secrets (passwords,
// tickets, keys) into records: records travel in request paths and rest in files in clear.
//
// Ownership: every factory and getter hands out one reference, which the caller releases. Each logger
// holds a reference on its manager, so the manager lives as long as its longest-lived logger.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Logger/LoggerResults.h"
#include "SM/SharedInstance.h"
#include "SM/Value.h"
#include "UAL/Desc.h"

namespace SE_Logger {

// How a sender delivers a record: 1 GET of path + "/" + record, 2 POST of the record to path.
enum _LOG_TYPE_E : uint32_t { SE_LOG_TYPE_GET = 1, SE_LOG_TYPE_POST = 2 };

// Senders: 1 owned by one field logger for one upload, 2 shared by the generic loggers of one server.
enum _LOG_SENDER_TYPE_E : uint32_t { SE_LOG_SENDER_OWN = 1, SE_LOG_SENDER_SHARED = 2 };

// Outcome of one upload as reported to the logger that handed the record over.
enum _SEND_STATUS_E : uint32_t {
  SE_SEND_CANCELLED = 2,  // the request was cancelled or not performed
  SE_SEND_DELIVERED = 3,  // the transfer succeeded and the final reply status was 200
  SE_SEND_FAILED = 4,     // anything else, including a request that could not be sent
};

// Kinds of index records.
enum _CACHE_LOG_KIND_E : uint32_t { SE_CACHE_LOG_FIELD = 0, SE_CACHE_LOG_GENERIC = 1 };

// Configuration of one logger (copied in full by the logger).
struct _LOGGER_CFG_X {
  _LOGGER_CFG_X();

  uint32_t m_logType;            // _LOG_TYPE_E; default 1
  uint8_t m_cacheToFile;         // 1 the record is kept in a cache file, 0 in memory; default 1
  uint8_t m_urlEncode;           // 1 names and values are percent-encoded; default 1
  CSE_UAL_Desc8 m_separator;     // between a field's name and value; default "="
  CSE_UAL_Desc8 m_terminator;    // after each field's value; default "&"
  CSE_UAL_Desc8 m_directory;     // where the cache files are made; default empty
  CSE_UAL_Desc8 m_server;        // upload host: scheme, host and optional port; default empty
  CSE_UAL_Desc8 m_path;          // request path on that host; default empty
  uint32_t m_requestTimeout;     // total time-out of each upload in ms; default 4000
  uint8_t m_suffixFlag;          // 1 the suffix text is added to the record when it is sent; default 1
  CSE_UAL_Desc8 m_suffixText;    // default empty
};

// Configuration of the manager: the directory of the index file (the analytics directory).
struct _LOGGER_MGR_CFG_X {
  _LOGGER_MGR_CFG_X();
  CSE_UAL_Desc8 m_directory;
};

// One record of the cache-file index.
struct _CACHE_LOG_INFO_X {
  _CACHE_LOG_INFO_X();

  uint32_t m_kind;               // _CACHE_LOG_KIND_E
  CSE_UAL_Desc8 m_server;
  CSE_UAL_Desc8 m_path;
  uint32_t m_logType;            // _LOG_TYPE_E
  CSE_UAL_Desc8 m_cacheFile;     // full path of the record's cache file
  uint8_t m_suffixFlag;
  CSE_UAL_Desc8 m_suffixText;
};

// Configuration of a logger record of the generic logger.
struct _LOG_RECORD_CFG_X {
  _LOG_RECORD_CFG_X();
  uint8_t m_urlEncode;           // default 1
  CSE_UAL_Desc8 m_separator;     // default "="
  CSE_UAL_Desc8 m_terminator;    // default "&"
};

class CSE_LogSender;

// What every logger offers.
class ISE_LoggerBase : public virtual ISE_Base {
 public:
  // Finishes the current record and uploads it unless noUpload is non-zero; copyFile (may be null) names a
  // file to which the record and "\r\n" are appended as well (field logger only).
  virtual SE::SE_Result SE_SendData(uint8_t noUpload, const CSE_UAL_Desc8* copyFile) = 0;
  // Starts a new record (a new cache file), carrying the common fields over.
  virtual SE::SE_Result SE_Reset() = 0;
  // Throws the current record away: its files and index record are deleted.
  virtual SE::SE_Result SE_FlushData() = 0;

 protected:
  ~ISE_LoggerBase() override = default;
};

// The field logger.
class ISE_Logger : public ISE_LoggerBase {
 public:
  // Appends text as it is (no separator, terminator or encoding). Empty text: SE_LOGGER_FAIL.
  virtual SE::SE_Result SE_LogData(const CSE_UAL_Desc8& text) = 0;
  // Appends the field (dynamic 0) or sets the latest value of a dynamic field (any other value). Values
  // of tag 1 (integer), 3 (UTF-16) and 4 (8-bit) are accepted; empty names and value texts are refused.
  virtual SE::SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_SMValue& value, uint8_t dynamic) = 0;
  // Appends the field and keeps it for the start of every later record.
  virtual SE::SE_Result SE_LogCommonField(const CSE_UAL_Desc8& name, const CSE_SMValue& value) = 0;
  // Forgets the common fields; the current record is unchanged.
  virtual SE::SE_Result SE_FlushCommonFields() = 0;

 protected:
  ~ISE_Logger() override = default;
};

// One record built for the generic logger.
class ISE_LoggerRecord : public ISE_Base {
 public:
  // Appends text as it is. Empty text: SE_LOGGER_FAIL.
  virtual SE::SE_Result SE_LogData(const CSE_UAL_Desc8& text) = 0;
  // Appends name + separator + value + terminator (encoded when the record's flag says so).
  virtual SE::SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_SMValue& value) = 0;
  // Empties the record.
  virtual SE::SE_Result SE_FlushData() = 0;
  // Copies the record's text into out (replacing it); SE_LOGGER_FAIL when the record is empty.
  virtual SE::SE_Result GetLoggedData(CSE_UAL_Desc8& out) const = 0;

 protected:
  ~ISE_LoggerRecord() override = default;
};

// The generic logger: a queue of length-prefixed entries, one upload request per entry.
class ISE_LoggerGeneric : public ISE_LoggerBase {
 public:
  // A new empty record configured like this logger; the caller owns the returned reference.
  virtual SE::SE_Result SE_GetLoggerRecord(ISE_LoggerRecord** out) const = 0;
  // Appends the record's text to the common text placed in front of every later entry.
  virtual SE::SE_Result SE_AddCommonRecord(const ISE_LoggerRecord* record) = 0;
  // Appends one entry: length, status "0", common text, record text. Entries over 9999 bytes are refused.
  virtual SE::SE_Result SE_AddRecord(const ISE_LoggerRecord* record) = 0;

 protected:
  ~ISE_LoggerGeneric() override = default;
};

// The callback of a log sender. Called on the sender's HTTP thread (or on the sending thread for a
// request that could not be sent) with the sender's locks held: it must not call back into the sender.
// The loggers only post a message to their execution context here.
class ISE_LogDataListener : public virtual ISE_Base {
 public:
  virtual void OnSendDataComplete(const void* context, _SEND_STATUS_E status) = 0;

 protected:
  ~ISE_LogDataListener() override = default;
};

class CSE_LoggerManager;

}  // namespace SE_Logger

namespace SE_HTTP {
class CSE_HttpManager;
}

namespace SE_Logger {

// Where one engine's logger manager lives: made by its first user, destroyed with its last reference. An
// engine context holds one (Engine/EngineContext.h); the slot outlives every manager made in it.
using SE_LoggerManagerSlot = SE_SharedInstance<CSE_LoggerManager>;

class ISE_LoggerManager : public virtual ISE_Base {
 public:
  // The manager of slot (an engine context's) with one reference for the caller. When none exists one is
  // made for the configuration's directory (and uploads the records listed in its index) over the HTTP
  // layer of http (the same engine context's), which it starts; otherwise the existing one is returned and
  // the configuration ignored. SE_LOGGER_FAIL for a null out or when it cannot be made. The logger layer has
  // no slot of its own: its users are given their context's.
  static SE::SE_Result SE_GetLoggerManager(SE_LoggerManagerSlot& slot,
                                           SE_SharedInstance<SE_HTTP::CSE_HttpManager>& http, ISE_LoggerManager** out,
                                           const _LOGGER_MGR_CFG_X& config);

  // A new live field logger; the caller owns the returned reference.
  virtual SE::SE_Result SE_GetLogger(ISE_Logger** out, const _LOGGER_CFG_X& config) = 0;
  // A new live generic logger; the caller owns the returned reference.
  virtual SE::SE_Result SE_GetGenericLogger(ISE_LoggerGeneric** out, const _LOGGER_CFG_X& config) = 0;
  // Uploads the records listed in the index, one at a time. SE_LOGGER_CACHED_REFUSED when the start-up
  // upload of this manager could not begin.
  virtual SE::SE_Result SE_SendCachedData() = 0;

 protected:
  ~ISE_LoggerManager() override = default;
};

// The operations the loggers call back on their manager.
class ISE_LoggerManagerEx : public ISE_LoggerManager {
 public:
  // Appends the record to the index; on success indexedName becomes the record's cache file name.
  virtual SE::SE_Result AddCacheLogInfo(const _CACHE_LOG_INFO_X& record, CSE_UAL_Desc8& indexedName) = 0;
  // Removes the record of that cache file from the index.
  virtual SE::SE_Result RemoveCacheLogInfo(const CSE_UAL_Desc8& cacheFile) = 0;
  // A sender for server: type 1 always a new one, type 2 the shared one of that server. One reference for
  // the caller, given back with ReleaseLogSender.
  virtual SE::SE_Result GetLogSender(_LOG_SENDER_TYPE_E type, const CSE_UAL_Desc8& server,
                                     CSE_LogSender** out) const = 0;
  // Gives back a reference from GetLogSender; the last user's return cancels and frees the sender.
  virtual SE::SE_Result ReleaseLogSender(CSE_LogSender* sender) = 0;
  // A logger's upload has ended; continues the manager's upload pass when it was waiting for it.
  virtual SE::SE_Result HandleLoggingComplete(ISE_LoggerBase* logger, SE::SE_Result result) = 0;

 protected:
  ~ISE_LoggerManagerEx() override = default;
};

}  // namespace SE_Logger
