#include "Logger/LoggerManager.h"

#include <vector>

#include "HTTP/Http.h"
#include "Logger/CacheLogIndex.h"
#include "Logger/FieldLogger.h"
#include "Logger/LoggerGeneric.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Lock.h"
#include "SM/SharedInstance.h"

namespace SE_Logger {

// ---- the manager of a slot -----------------------------------------------------------------------------

SE::SE_Result ISE_LoggerManager::SE_GetLoggerManager(SE_LoggerManagerSlot& slot, SE_HTTP::SE_HttpManagerSlot& http,
                                                     ISE_LoggerManager** out, const _LOGGER_MGR_CFG_X& config) {
  if (!out) return SE_LOGGER_FAIL;
  // Only the first caller's configuration counts.
  CSE_LoggerManager* manager = slot.Acquire([&] {
    return SE_MakeInit<CSE_LoggerManager>([](CSE_LoggerManager* made) { return SE::SE_Succeeded(made->Init()); },
                                          config.m_directory, slot, http)
        .Detach();
  });
  if (!manager) return SE_LOGGER_FAIL;
  *out = manager;
  return SE_LOGGER_OK;
}

CSE_LoggerManager::CSE_LoggerManager(const CSE_UAL_Desc8& directory, SE_LoggerManagerSlot& slot,
                                     SE_HTTP::SE_HttpManagerSlot& http)
    : m_directory(directory), m_slot(&slot), m_http(&http) {}

SE::SE_Result CSE_LoggerManager::Init() {
  SE_HTTP::SE_InitHTTPData defaults;
  SE::SE_Result r = SE_HTTP::ISE_HttpManager::SE_HttpInitialize(*m_http, defaults);
  if (SE::SE_Failed(r)) return r;
  m_httpInitialised = true;
  m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
  if (!m_context) return SE_LOGGER_FAIL;
  m_file.Attach(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  if (!m_file) return SE_LOGGER_FAIL;
  m_indexLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_indexLock) return SE_LOGGER_FAIL;
  m_cacheInfoList.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  if (!m_cacheInfoList) return SE_LOGGER_FAIL;
  m_cacheInfoLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_cacheInfoLock) return SE_LOGGER_FAIL;
  m_senderList.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  if (!m_senderList) return SE_LOGGER_FAIL;
  m_senderListLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_senderListLock) return SE_LOGGER_FAIL;
  m_timer.Attach(SE_OSAL::ISE_OSAL_Timer::SE_CreateTimer());
  if (!m_timer) return SE_LOGGER_FAIL;

  // The start-up upload of the records left by earlier runs.
  r = SE_SendCachedData();
  m_sendState.store(SE::SE_Succeeded(r) ? kSendStateReady : kSendStateRefused);
  return SE_LOGGER_OK;
}

CSE_LoggerManager::~CSE_LoggerManager() {
  // Never waits: the manager may be going on its own context thread.
  if (m_context) m_context->SE_StopExectionContext(0, static_cast<uint32_t>(-1));

  std::vector<SE_Ref<CSE_LogSender>> senders;
  {
    SE_OSAL::SE_LockGuard held(m_senderListLock.Get());
    if (m_senderList) {
      while (auto* sender = static_cast<CSE_LogSender*>(m_senderList->SE_Remove(0u)))
        senders.push_back(SE_Ref<CSE_LogSender>::Adopt(sender));
    }
  }
  for (SE_Ref<CSE_LogSender>& sender : senders) {
    sender->CancelAllRequests();
    sender.Reset();
  }
  {
    SE_OSAL::SE_LockGuard held(m_cacheInfoLock.Get());
    if (m_cacheInfoList) {
      while (auto* record = static_cast<_CACHE_LOG_INFO_X*>(m_cacheInfoList->SE_Remove(0u)))
        std::unique_ptr<_CACHE_LOG_INFO_X>(record).reset();
    }
    m_uploadLogger.Reset();
  }
  m_timer.Reset();
  m_context.Reset();
  if (m_httpInitialised) SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(*m_http);
  // Only now out of reach: while the slot still holds the manager the teardown (the HTTP layer's included)
  // may still be running, often on the manager's own context thread.
  m_slot->Forget(this);
}

SE::SE_Result CSE_LoggerManager::SE_GetOtherInterface(uint32_t, void**) { return SE_LOGGER_FAIL; }

// ---- loggers ------------------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerManager::SE_GetLogger(ISE_Logger** out, const _LOGGER_CFG_X& config) {
  if (!out) return SE_LOGGER_FAIL;
  CSE_Logger* logger = CSE_Logger::GetInstance(config, this, m_context.Get(), m_timer.Get());
  if (!logger) return SE_LOGGER_FAIL;
  *out = logger;
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_LoggerManager::SE_GetGenericLogger(ISE_LoggerGeneric** out, const _LOGGER_CFG_X& config) {
  if (!out) return SE_LOGGER_FAIL;
  CSE_LoggerGeneric* logger = CSE_LoggerGeneric::GetInstance(config, this, m_context.Get());
  if (!logger) return SE_LOGGER_FAIL;
  *out = logger;
  return SE_LOGGER_OK;
}

// ---- senders ------------------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerManager::GetLogSender(_LOG_SENDER_TYPE_E type, const CSE_UAL_Desc8& server,
                                              CSE_LogSender** out) const {
  if (!out) return SE_LOGGER_FAIL;
  if (type != SE_LOG_SENDER_OWN && type != SE_LOG_SENDER_SHARED) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_senderListLock.Get());
  if (!held) return SE_LOGGER_FAIL;
  if (type == SE_LOG_SENDER_SHARED) {
    for (uint32_t i = 0, n = m_senderList->SE_Count(); i < n; ++i) {
      auto* sender = static_cast<CSE_LogSender*>((*m_senderList)[i]);
      CSE_UAL_Desc8 name("");
      if (sender && sender->GetType() == SE_LOG_SENDER_SHARED && SE::SE_Succeeded(sender->GetServerName(name)) &&
          name == server) {
        ++sender->m_users;
        *out = SE_Ref<CSE_LogSender>(sender).Detach();  // the caller's reference
        return SE_LOGGER_OK;
      }
    }
  }
  SE_Ref<CSE_LogSender> sender = SE_Ref<CSE_LogSender>::Adopt(CSE_LogSender::GetInstance(*m_http, type, server));
  // No sender: success with out untouched, which the logger reads as "no sender".
  if (!sender) return SE_LOGGER_OK;
  SE::SE_Result r = m_senderList->SE_Append(sender.Get());
  if (SE::SE_Failed(r)) {
    sender->CancelAllRequests();
    return r;
  }
  sender->m_users = 1;
  *out = SE_Ref<CSE_LogSender>(sender.Get()).Detach();  // the caller's reference
  sender.Detach();                                      // the list's
  return SE_LOGGER_OK;
}

uint32_t CSE_LoggerManager::SenderCount() const {
  SE_OSAL::SE_LockGuard held(m_senderListLock.Get());
  return held && m_senderList ? m_senderList->SE_Count() : 0;
}

SE::SE_Result CSE_LoggerManager::ReleaseLogSender(CSE_LogSender* sender) {
  if (!sender) return SE_LOGGER_OK;
  SE_Ref<CSE_LogSender> unlisted;  // the list's reference, once the last user has gone
  {
    SE_OSAL::SE_LockGuard held(m_senderListLock.Get());
    if (!held) return SE_LOGGER_FAIL;
    bool listed = false;
    for (uint32_t i = 0, n = m_senderList->SE_Count(); i < n && !listed; ++i)
      listed = (*m_senderList)[i] == sender;
    if (!listed) return SE_LOGGER_OK;
    // The last user drops the sender. Users are counted apart from references: a logger may still hold
    // a passing reference of its own (the one it sends through) when its completion, on the context
    // thread, hands the sender back; a count of references would then never see the last user and the
    // sender would stay listed for good.
    if (sender->m_users > 0) --sender->m_users;
    if (sender->m_users == 0) {
      m_senderList->SE_Remove(static_cast<const void*>(sender));
      unlisted = SE_Ref<CSE_LogSender>::Adopt(sender);
    }
  }
  // The user's reference comes back; the list's keeps the sender alive until here.
  SE_Ref<CSE_LogSender>::Adopt(sender).Reset();
  if (unlisted) {
    // Outside the list lock: closing the connection may wait for its worker to leave a callback.
    unlisted->CancelAllRequests();
    unlisted.Reset();
  }
  return SE_LOGGER_OK;
}

// ---- the index ----------------------------------------------------------------------------------------

CSE_UAL_Desc8 CSE_LoggerManager::IndexPath() const {
  CSE_UAL_Desc8 path(m_directory);
  path += "/";
  path += CSE_CacheLogIndex::kIndexFileName;
  return path;
}

SE::SE_Result CSE_LoggerManager::ReadDataFromCacheFile(CSE_UAL_Desc8& out) {
  if (m_directory.Length() == 0) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_indexLock.Get());
  if (!held) return SE_LOGGER_FAIL;
  return ReadIndexLocked(out);
}

SE::SE_Result CSE_LoggerManager::WriteDataToCacheFile(const CSE_UAL_Desc8& text, uint8_t append) {
  if (m_directory.Length() == 0) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_indexLock.Get());
  if (!held) return SE_LOGGER_FAIL;
  return WriteIndexLocked(text, append);
}

SE::SE_Result CSE_LoggerManager::ReadIndexLocked(CSE_UAL_Desc8& out) {
  CSE_UAL_Desc8 path = IndexPath();
  SE::SE_Result r = m_file->SE_Open(path.Data(), SE_OSAL::ISE_OSAL_File::SE_READ);
  if (SE::SE_Failed(r)) return r;
  int32_t length = m_file->SE_GetLength();
  // An index past the cap is damaged: never read whole.
  r = length < 0 || static_cast<uint32_t>(length) > kMaxIndexFileBytes ? SE_LOGGER_FAIL : SE_LOGGER_OK;
  if (SE::SE_Succeeded(r) && length > 0) {
    std::vector<char> bytes(static_cast<size_t>(length));
    uint32_t got = 0;
    while (got < static_cast<uint32_t>(length)) {
      int32_t n = m_file->SE_Read(bytes.data() + got, static_cast<uint32_t>(length) - got);
      if (n <= 0) {
        r = n < 0 ? n : SE_LOGGER_FAIL;
        break;
      }
      got += static_cast<uint32_t>(n);
    }
    if (SE::SE_Succeeded(r)) out.Append(bytes.data(), got);
  }
  m_file->SE_Close();
  return r;
}

SE::SE_Result CSE_LoggerManager::WriteIndexLocked(const CSE_UAL_Desc8& text, uint8_t append) {
  CSE_UAL_Desc8 path = IndexPath();
  // Replaced whole either way: a failed write leaves the index as it was.
  if (append == 1) return SE_OSAL::ISE_OSAL_File::SE_AppendByReplace(path.Data(), text.Data(), text.Length());
  return SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(path.Data(), text.Data(), text.Length());
}

SE::SE_Result CSE_LoggerManager::AddCacheLogInfo(const _CACHE_LOG_INFO_X& record, CSE_UAL_Desc8& indexedName) {
  CSE_UAL_Desc8 text("");
  // Nothing in the index is escaped: a record whose texts hold "," or ";" is not listed (it would break
  // its neighbours). Its logger still sends it live.
  if (!CSE_CacheLogIndex::FormatRecord(record, text)) return SE_LOGGER_FAIL;
  SE::SE_Result r = WriteDataToCacheFile(text, 1);
  if (SE::SE_Succeeded(r)) indexedName = record.m_cacheFile;
  return r;
}

SE::SE_Result CSE_LoggerManager::RemoveCacheLogInfo(const CSE_UAL_Desc8& cacheFile) {
  if (m_directory.Length() == 0) return SE_LOGGER_FAIL;
  // Read, cut and rewrite under one hold of the index lock, so that no record appended meanwhile by
  // another logger is lost by the rewrite.
  SE_OSAL::SE_LockGuard held(m_indexLock.Get());
  if (!held) return SE_LOGGER_FAIL;
  CSE_UAL_Desc8 text("");
  SE::SE_Result r = ReadIndexLocked(text);
  if (SE::SE_Failed(r)) return r;
  if (!CSE_CacheLogIndex::RemoveRecord(text, cacheFile)) return r;
  return WriteIndexLocked(text, 0);
}

// ---- the upload pass ----------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerManager::UploadCacheLogInfoList() {
  CSE_UAL_Desc8 text("");
  SE::SE_Result r = ReadDataFromCacheFile(text);
  if (SE::SE_Failed(r)) return r;
  r = SE_LOGGER_OK;
  for (_CACHE_LOG_INFO_X& parsed : CSE_CacheLogIndex::ParseIndex(text)) {
    // Only the loggers' own cache files in the analytics directory are read, sent and deleted.
    if (!CSE_CacheLogIndex::IsOwnCacheFile(m_directory, parsed.m_cacheFile)) continue;
    std::unique_ptr<_CACHE_LOG_INFO_X> record = SE_MakeUnique<_CACHE_LOG_INFO_X>(parsed);
    if (!record) {
      r = SE_LOGGER_FAIL;
      continue;
    }
    SE::SE_Result appended = m_cacheInfoList->SE_Append(record.get());
    if (SE::SE_Failed(appended))
      r = appended;
    else
      record.release();  // the list's now
  }
  return r;
}

SE::SE_Result CSE_LoggerManager::SE_SendCachedData() {
  if (m_sendState.load() == kSendStateRefused) return SE_LOGGER_CACHED_REFUSED;
  SE_OSAL::SE_LockGuard held(m_cacheInfoLock.Get());
  if (!held) return SE_LOGGER_FAIL;
  SE::SE_Result r = UploadCacheLogInfoList();
  if (SE::SE_Failed(r)) return r;
  return SendNextData();
}

SE::SE_Result CSE_LoggerManager::SendNextData() {
  for (;;) {
    m_uploadLogger.Reset();
    std::unique_ptr<_CACHE_LOG_INFO_X> record(static_cast<_CACHE_LOG_INFO_X*>(m_cacheInfoList->SE_Remove(0u)));
    if (!record) {
      m_sendState.store(kSendStateReady);
      return SE_LOGGER_OK;
    }
    SE_Ref<ISE_LoggerBase> logger;
    if (record->m_kind == SE_CACHE_LOG_FIELD) {
      logger.Attach(CSE_Logger::GetInstance(*record, this, m_context.Get(), m_timer.Get()));
    } else if (record->m_kind == SE_CACHE_LOG_GENERIC) {
      logger.Attach(CSE_LoggerGeneric::GetInstance(*record, this, m_context.Get()));
    }
    record.reset();
    // A record whose logger cannot be made stays in the index; the pass goes on with the next one.
    if (!logger) continue;
    m_uploadLogger = logger;
    SE::SE_Result r = logger->SE_SendData(0, nullptr);
    if (SE::SE_Succeeded(r)) return r;  // the pass waits for this logger's HandleLoggingComplete
    // It cannot be sent at all: its files and index record go.
    logger->SE_FlushData();
  }
}

SE::SE_Result CSE_LoggerManager::HandleLoggingComplete(ISE_LoggerBase* logger, SE::SE_Result) {
  {
    SE_OSAL::SE_LockGuard held(m_cacheInfoLock.Get());
    if (!held || !logger || m_uploadLogger.Get() != logger) return SE_LOGGER_OK;
  }
  SParams params;
  params.sender = static_cast<ISE_BaseEx*>(this);
  params.messageId = kMsgSendNext;
  return m_context->SE_PostMessage(this, params);
}

SE::SE_Result CSE_LoggerManager::OnNotify(SParams& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this) || params.messageId != kMsgSendNext) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_cacheInfoLock.Get());
  if (!held) return SE_LOGGER_FAIL;
  return SendNextData();
}

}  // namespace SE_Logger
