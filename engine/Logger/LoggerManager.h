// The logger manager (CSE_LoggerManager): one per engine context, made by
// ISE_LoggerManager::SE_GetLoggerManager in the context's slot.
//
// It makes the loggers and lends them what they share: a message-loop execution context (every save and
// completion of every logger runs on its thread, one at a time), one timer object for the save timers, the
// pool of log senders (a new one per field-logger upload, one shared per server for generic loggers) and
// the index of cache files in its directory, "{340333D2-EF60-4273-9813-24BEFC2BE6A9}.dat".
//
// Cached upload. When it is made, and on every SE_SendCachedData, the manager reads the index and uploads
// the listed records strictly one at a time, in index order, each through a logger restored from its
// index record; the next record is taken when the restored logger reports the end of its upload
// (HandleLoggingComplete, continued by message 0 on the context). A record that cannot be sent at all is
// deleted with its index record; one whose upload fails stays for a later pass. Only records whose cache
// file lies directly in the manager's directory and carries a logger's own name (the 36-character
// identifier text) are restored; any other record is skipped and left in the index. When the start-up
// upload cannot begin (no index file yet, as on the first start) the send state is 2 and
// SE_SendCachedData is refused with SE_LOGGER_CACHED_REFUSED for the manager's life.
//
// Life. Every logger holds a reference on the manager, and the manager holds the restored logger whose
// upload it waits for, so the manager lives until its last logger and its upload pass have ended; it may
// then be destroyed on its own context thread. Destruction stops the context without waiting for it (it
// never joins its own thread), cancels and frees the senders and gives back its use of the HTTP layer;
// the index and cache files stay on disk. The pointer to the manager in its slot (the engine context's)
// is guarded by a lock and cleared only at the end of the destructor, so the slot's Exists() turns false
// once the teardown (the HTTP layer's included) is over.
//
// Locks, outermost first: the cache-info lock (the waiting records and each step of the pass); then the
// sender-list lock or a sender's own locks (a sender is cancelled after it has left the list, outside the
// list lock); the index lock innermost (each read or write of the index file).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Logger/LogSender.h"
#include "Logger/Logger.h"
#include "OSAL/File.h"
#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "UAL/List.h"
#include "UAL/UALExecContext.h"

namespace SE_Logger {

class CSE_LoggerManager final : public ISE_LoggerManagerEx, public ISE_SMNotify {
 public:
  // Send states.
  // The largest index file read back (a line per cache file).
  static constexpr uint32_t kMaxIndexFileBytes = 1u << 20;
  static constexpr uint32_t kSendStateNew = 0;
  static constexpr uint32_t kSendStateReady = 1;
  static constexpr uint32_t kSendStateRefused = 2;
  // Message id that continues the upload pass.
  static constexpr uint32_t kMsgSendNext = 0;

  // ISE_LoggerManager
  SE::SE_Result SE_GetLogger(ISE_Logger** out, const _LOGGER_CFG_X& config) override;
  SE::SE_Result SE_GetGenericLogger(ISE_LoggerGeneric** out, const _LOGGER_CFG_X& config) override;
  SE::SE_Result SE_SendCachedData() override;
  // ISE_LoggerManagerEx
  SE::SE_Result AddCacheLogInfo(const _CACHE_LOG_INFO_X& record, CSE_UAL_Desc8& indexedName) override;
  SE::SE_Result RemoveCacheLogInfo(const CSE_UAL_Desc8& cacheFile) override;
  SE::SE_Result GetLogSender(_LOG_SENDER_TYPE_E type, const CSE_UAL_Desc8& server,
                             CSE_LogSender** out) const override;
  SE::SE_Result ReleaseLogSender(CSE_LogSender* sender) override;
  SE::SE_Result HandleLoggingComplete(ISE_LoggerBase* logger, SE::SE_Result result) override;
  // ISE_SMNotify: message 0 from the manager itself continues the upload pass.
  SE::SE_Result OnNotify(SParams& params) override;
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // Diagnostics (and tests): the send state and the number of senders in the pool.
  uint32_t SendState() const { return m_sendState.load(); }
  uint32_t SenderCount() const;

 private:
  friend class ISE_LoggerManager;

  SE_MAKE_FRIENDS;
  CSE_LoggerManager(const CSE_UAL_Desc8& directory, SE_LoggerManagerSlot& slot, SE_HTTP::SE_HttpManagerSlot& http);
  ~CSE_LoggerManager() override;

  SE::SE_Result Init();
  // The index file's path.
  CSE_UAL_Desc8 IndexPath() const;
  // The whole index file, appended to out; under the index lock.
  SE::SE_Result ReadDataFromCacheFile(CSE_UAL_Desc8& out);
  // Appends text to the index file (append 1) or replaces its content with it (append 0).
  SE::SE_Result WriteDataToCacheFile(const CSE_UAL_Desc8& text, uint8_t append);
  // The same with the index lock already held.
  SE::SE_Result ReadIndexLocked(CSE_UAL_Desc8& out);
  SE::SE_Result WriteIndexLocked(const CSE_UAL_Desc8& text, uint8_t append);
  // Reads the index and appends its restorable records to the waiting list.
  SE::SE_Result UploadCacheLogInfoList();
  // The upload pass: takes waiting records until one is handed to a sender. Called under the cache-info lock.
  SE::SE_Result SendNextData();

  CSE_UAL_Desc8 m_directory;
  SE_LoggerManagerSlot* m_slot;         // the slot this manager was made in
  SE_HTTP::SE_HttpManagerSlot* m_http;  // where the HTTP layer it started (and its senders use) lives
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
  SE_Ref<SE_OSAL::ISE_OSAL_File> m_file;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_indexLock;
  SE_Ref<SE_UAL::ISE_UAL_List> m_cacheInfoList;  // heap _CACHE_LOG_INFO_X, waiting in the pass
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_cacheInfoLock;
  SE_Ref<SE_UAL::ISE_UAL_List> m_senderList;     // CSE_LogSender*, one reference each
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_senderListLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  SE_Ref<ISE_LoggerBase> m_uploadLogger;         // the restored logger the pass waits for; cache-info lock
  std::atomic<uint32_t> m_sendState{kSendStateNew};
  bool m_httpInitialised = false;

};

}  // namespace SE_Logger
