#include "Logger/FieldLogger.h"

#include "Logger/CacheLogIndex.h"
#include "OSAL/Lock.h"

namespace SE_Logger {

// The save timer's task. An expiry posts message 0 to the context with the ticker as sender; handling it
// saves the logger's dynamic fields while the logger is still attached. The logger detaches it before it
// goes (waiting for a save that is running).
class CSE_Logger::CSE_SaveTicker final : public ISE_SMNotify, public SE_OSAL::ISE_OSAL_TimerTask {
 public:
  CSE_SaveTicker(CSE_Logger* logger, SE_UAL::ISE_UALExecContext* context) : m_logger(logger), m_context(context) {}

  void SE_OnTimerTask(SE_OSAL::SE_TimerId) override {
    SE_Ref<SE_UAL::ISE_UALExecContext> context;
    {
      SE_OSAL::SE_LockGuard g(m_lock);
      if (!m_logger) return;
      context = m_context;
    }
    if (!context) return;
    SParams params;
    params.sender = this;
    params.messageId = kMsgSaveDynamic;
    context->SE_PostMessage(this, params);
  }

  SE::SE_Result OnNotify(SParams& params) override {
    if (params.sender != static_cast<ISE_BaseEx*>(this) || params.messageId != kMsgSaveDynamic) return SE_LOGGER_FAIL;
    SE_OSAL::SE_LockGuard g(m_lock);
    return m_logger ? m_logger->SaveDynamicFields() : SE_LOGGER_OK;
  }

  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_LOGGER_FAIL; }

  void Detach() {
    SE_OSAL::SE_LockGuard g(m_lock);
    m_logger = nullptr;
  }

 private:
  ~CSE_SaveTicker() override = default;

  SE_OSAL::SE_Mutex m_lock;
  CSE_Logger* m_logger;
  SE_Ref<SE_UAL::ISE_UALExecContext> m_context;
};

// ---- making -------------------------------------------------------------------------------------------

CSE_Logger::CSE_Logger(const _LOGGER_CFG_X& config)
    : CSE_LoggerBase(config, SE_CACHE_LOG_FIELD), m_staticText(""), m_dynamicText(""), m_commonText("") {}

CSE_Logger::CSE_Logger(const _CACHE_LOG_INFO_X& record)
    : CSE_LoggerBase(record, SE_CACHE_LOG_FIELD), m_staticText(""), m_dynamicText(""), m_commonText("") {}

CSE_Logger* CSE_Logger::GetInstance(const _LOGGER_CFG_X& config, ISE_LoggerManagerEx* manager,
                                    SE_UAL::ISE_UALExecContext* context, SE_OSAL::ISE_OSAL_Timer* timer) {
  return SE_MakeInit<CSE_Logger>([&](CSE_Logger* l) { return SE::SE_Succeeded(l->Init(manager, context, timer)); },
                                 config)
      .Detach();
}

CSE_Logger* CSE_Logger::GetInstance(const _CACHE_LOG_INFO_X& record, ISE_LoggerManagerEx* manager,
                                    SE_UAL::ISE_UALExecContext* context, SE_OSAL::ISE_OSAL_Timer* timer) {
  return SE_MakeInit<CSE_Logger>([&](CSE_Logger* l) { return SE::SE_Succeeded(l->Init(manager, context, timer)); },
                                 record)
      .Detach();
}

SE::SE_Result CSE_Logger::Init(ISE_LoggerManagerEx* manager, SE_UAL::ISE_UALExecContext* context,
                               SE_OSAL::ISE_OSAL_Timer* timer) {
  if (!timer) return SE_LOGGER_FAIL;
  SE::SE_Result r = InitBase(manager, context);
  if (SE::SE_Failed(r)) return r;
  m_timer = SE_Ref<SE_OSAL::ISE_OSAL_Timer>(timer);
  SE_UAL::ISE_UAL_Map::_EMapInputType kind = SE_UAL::ISE_UAL_Map::SE_MAP_STRING_KEYS;
  m_fieldMap.Attach(SE_UAL::ISE_UAL_Map::SE_CreateMap(&CompareDesc, kind));
  m_fieldList.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_fieldLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_ticker = SE_Make<CSE_SaveTicker>(this, context);
  if (!m_fieldMap || !m_fieldList || !m_fieldLock || !m_ticker) return SE_LOGGER_FAIL;
  m_fieldMap->SE_RegisterCleanupCallBack(&CleanupObject);
  // A live logger names (and lists) its first cache file at once; a restored one has its record's.
  if (m_restored == 0) return GenerateCacheFileName();
  return SE_LOGGER_OK;
}

CSE_Logger::~CSE_Logger() {
  CancelSaveTimer();
  if (m_ticker) m_ticker->Detach();
  if (m_fieldList) m_fieldList->SE_Empty();
  if (m_fieldMap) m_fieldMap->SE_Reset();
}

SE::SE_Result CSE_Logger::SE_GetOtherInterface(uint32_t, void**) { return SE_LOGGER_FAIL; }

// ---- map callbacks ------------------------------------------------------------------------------------

int32_t CSE_Logger::CompareDesc(const void* stored, const void* searched) {
  if (!stored || !searched) return -1;
  return static_cast<const CSE_UAL_Desc8*>(stored)->Compare(*static_cast<const CSE_UAL_Desc8*>(searched));
}

void CSE_Logger::CleanupObject(const void* key, const void* value) {
  delete static_cast<const CSE_UAL_Desc8*>(key);
  delete static_cast<const CSE_UAL_Desc8*>(value);
}

void CSE_Logger::FreeSendContext(const void* context) { delete static_cast<const _SENT_RECORD_X*>(context); }

// ---- logging ------------------------------------------------------------------------------------------

SE::SE_Result CSE_Logger::SE_LogData(const CSE_UAL_Desc8& text) {
  if (text.Length() == 0) return SE_LOGGER_FAIL;
  if (m_config.m_cacheToFile == 1) return WriteDataToFile(CacheFileName(), text, 1, 0);
  m_staticText += text;
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_Logger::ProcessKeyValue(const CSE_UAL_Desc8& name, const CSE_SMValue& value,
                                          CSE_UAL_Desc8& nameOut, CSE_UAL_Desc8& valueOut) {
  SE::SE_Result r = ConvertField(name, value, m_config.m_urlEncode, nameOut, valueOut);
  if (SE::SE_Failed(r)) return r;
  return nameOut.Length() == 0 || valueOut.Length() == 0 ? SE_LOGGER_FAIL : SE_LOGGER_OK;
}

SE::SE_Result CSE_Logger::SE_LogField(const CSE_UAL_Desc8& name, const CSE_SMValue& value, uint8_t dynamic) {
  CSE_UAL_Desc8 n("");
  CSE_UAL_Desc8 v("");
  SE::SE_Result r = ConvertField(name, value, m_config.m_urlEncode, n, v);
  if (SE::SE_Failed(r)) return r;
  if (dynamic != 0) return LogDynamicField(n, v);
  if (n.Length() == 0 || v.Length() == 0) return SE_LOGGER_FAIL;
  return LogStaticField(n, v, false);
}

SE::SE_Result CSE_Logger::SE_LogCommonField(const CSE_UAL_Desc8& name, const CSE_SMValue& value) {
  CSE_UAL_Desc8 n("");
  CSE_UAL_Desc8 v("");
  SE::SE_Result r = ProcessKeyValue(name, value, n, v);
  if (SE::SE_Failed(r)) return r;
  return LogStaticField(n, v, true);
}

SE::SE_Result CSE_Logger::SE_FlushCommonFields() {
  m_commonText = "";
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_Logger::LogStaticField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, bool common) {
  CSE_UAL_Desc8 field(name);
  field += m_config.m_separator;
  field += value;
  field += m_config.m_terminator;
  SE::SE_Result r = SE_LOGGER_OK;
  if (m_config.m_cacheToFile == 1) {
    r = WriteDataToFile(CacheFileName(), field, 1, 0);
  } else {
    m_staticText += field;
  }
  if (common) m_commonText += field;
  return r;
}

SE::SE_Result CSE_Logger::LogDynamicField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value) {
  SE::SE_Result r = SE_LOGGER_OK;
  if (name.Length() == 0 || value.Length() == 0) {
    r = SE_LOGGER_FAIL;
  } else {
    SE_OSAL::SE_LockGuard held(m_fieldLock.Get());
    if (!held) return SE_LOGGER_FAIL;
    void* stored = nullptr;
    if (m_fieldMap->SE_Fetch(&name, &stored) == 1 && stored) {
      *static_cast<CSE_UAL_Desc8*>(stored) = value;
    } else {
      std::unique_ptr<CSE_UAL_Desc8> n = SE_MakeUnique<CSE_UAL_Desc8>(name);
      std::unique_ptr<CSE_UAL_Desc8> v = SE_MakeUnique<CSE_UAL_Desc8>(value);
      bool listed = false;
      bool kept = false;
      if (n && v && n->Length() == name.Length() && v->Length() == value.Length()) {
        listed = SE::SE_Succeeded(m_fieldList->SE_Append(n.get()));
        kept = listed && SE::SE_Succeeded(m_fieldMap->SE_Insert(n.get(), v.get()));
      }
      if (kept) {
        n.release();  // the map's now, freed by CleanupObject
        v.release();
      } else {
        if (listed) m_fieldList->SE_Remove(static_cast<const void*>(n.get()));
        n.reset();
        v.reset();
        r = SE_LOGGER_FAIL;
      }
    }
    m_changed = 1;
  }
  // The save timer starts with the first dynamic field and runs until the record is reset.
  SE_OSAL::SE_LockGuard g(m_timerLock);
  if (m_saveTimerId == -1 && m_timer && m_ticker) {
    SE_OSAL::SE_TimerId id = m_timer->SE_ScheduleRepeatTimer(m_ticker.Get(), 0, kSavePeriodMs);
    if (id > 0) m_saveTimerId = id;
  }
  return r;
}

SE::SE_Result CSE_Logger::SaveDynamicFields() {
  // A save timer's expiry and a send save on different threads, and the one that took the older values must
  // not write them over the newer: each save numbers itself when it takes the values, and writes only when no
  // newer save has written yet. A save that finds nothing changed while another has taken the values but not
  // written them takes them again and writes them itself, so that its caller (a send about to read the file)
  // never finds the file older than the values.
  CSE_UAL_Desc8 text("");
  uint64_t number = 0;
  {
    SE_OSAL::SE_LockGuard held(m_fieldLock.Get());
    if (!held) return SE_LOGGER_FAIL;
    if (m_changed == 0 && m_savesUnwritten.load() == 0) return SE_LOGGER_OK;
    m_changed = 0;
    for (uint32_t i = 0, n = m_fieldList->SE_Count(); i < n; ++i) {
      auto* name = static_cast<CSE_UAL_Desc8*>((*m_fieldList)[i]);
      void* value = nullptr;
      if (!name || m_fieldMap->SE_Fetch(name, &value) != 1 || !value) continue;
      text += *name;
      text += m_config.m_separator;
      text += *static_cast<CSE_UAL_Desc8*>(value);
      text += m_config.m_terminator;
    }
    if (text.Length() != 0 && m_config.m_cacheToFile != 1) m_dynamicText = text;
    if (text.Length() == 0 || m_config.m_cacheToFile != 1) return SE_LOGGER_OK;
    number = ++m_savesTaken;
    m_savesUnwritten.fetch_add(1);
  }
  if (ISE_DynamicSaveStep* step = m_saveStep.load()) step->OnDynamicValuesTaken(text);
  SE::SE_Result r = SE_LOGGER_OK;
  {
    SE_OSAL::SE_LockGuard writing(m_saveLock);
    if (number > m_savesWritten) {
      m_savesWritten = number;
      CSE_UAL_Desc8 dynamicFile = CacheFileName();
      dynamicFile += CSE_CacheLogIndex::kDynamicSuffix;
      m_dynamicSaves.fetch_add(1);
      r = WriteDataToFile(dynamicFile, text, 0, 0);
    }
  }
  m_savesUnwritten.fetch_sub(1);
  return r;
}

// ---- the record's life --------------------------------------------------------------------------------

SE::SE_Result CSE_Logger::SE_SendData(uint8_t noUpload, const CSE_UAL_Desc8* copyFile) {
  SE::SE_Result r = SaveDynamicFields();
  if (SE::SE_Failed(r)) return r;
  if (m_restored == 0) {
    // From its first send on, a live logger's record is listed without the suffix.
    m_config.m_suffixFlag = 0;
    UpdateCacheLogInfo();
  }

  CSE_UAL_Desc8 cacheFile = CacheFileName();
  CSE_UAL_Desc8 text("");
  SE::SE_Result readResult = SE_LOGGER_OK;
  uint64_t sentEnd = 0;
  uint32_t dynamicSaves = 0;
  if (m_config.m_cacheToFile == 1) {
    readResult = ReadRecordForUpload(cacheFile, text, sentEnd);
    dynamicSaves = m_dynamicSaves.load();
    CSE_UAL_Desc8 dynamicFile(cacheFile);
    dynamicFile += CSE_CacheLogIndex::kDynamicSuffix;
    CSE_UAL_Desc8 dynamicText("");
    if (SE::SE_Succeeded(ReadDataFromFile(dynamicFile, dynamicText, 0))) text += dynamicText;
  } else {
    text += m_staticText;
    SE_OSAL::SE_LockGuard held(m_fieldLock.Get());
    text += m_dynamicText;
  }
  if (m_config.m_suffixFlag == 1) text += m_config.m_suffixText;

  if (SE::SE_Failed(readResult)) return readResult;
  if (SE::SE_Failed(CheckForMandatoryFields(text))) {
    SE_FlushData();
    return SE_LOGGER_FAIL;
  }

  SE::SE_Result result = SE_LOGGER_OK;
  if (noUpload == 0 && text.Length() != 0) {
    SE_Ref<CSE_LogSender> sender;
    result = InitLogSender(SE_LOG_SENDER_OWN, sender);
    if (SE::SE_Succeeded(result)) {
      // The context names the record that was sent and how much of it: the user may start the next
      // record, or go on writing to this one, before the upload completes.
      std::unique_ptr<_SENT_RECORD_X> context = SE_MakeUnique<_SENT_RECORD_X>();
      if (context) {
        context->file = cacheFile;
        context->sentEnd = sentEnd;
        context->dynamicSaves = dynamicSaves;
      }
      bool queued = false;
      if (!sender || !context || context->file.Length() != cacheFile.Length()) {
        context.reset();
        result = SE_LOGGER_FAIL;
      } else {
        result = sender->SendData(this, static_cast<_LOG_TYPE_E>(m_config.m_logType), m_config.m_path, text,
                                  static_cast<int32_t>(m_config.m_requestTimeout), context.release(), &FreeSendContext,
                                  &queued);
      }
      // A queued send ends at its completion; one that was not queued has ended here.
      if (!queued) EndSend();
    }
  }
  if (copyFile) {
    text += "\r\n";
    return WriteDataToFile(*copyFile, text, 1, 0);
  }
  return result;
}

void CSE_Logger::CancelSaveTimer() {
  SE_OSAL::SE_TimerId id = -1;
  {
    SE_OSAL::SE_LockGuard g(m_timerLock);
    id = m_saveTimerId;
    m_saveTimerId = -1;
  }
  if (id != -1 && m_timer) m_timer->SE_CancelTimer(id);
}

void CSE_Logger::ClearRecord() {
  {
    SE_OSAL::SE_LockGuard held(m_fieldLock.Get());
    m_changed = 0;
  }
  CancelSaveTimer();
  {
    SE_OSAL::SE_LockGuard held(m_fieldLock.Get());
    // The list holds the names that the map owns: empty it first.
    if (m_fieldList) m_fieldList->SE_Empty();
    if (m_fieldMap) m_fieldMap->SE_Reset();
    m_dynamicText = "";
  }
  m_staticText = "";
}

SE::SE_Result CSE_Logger::SE_Reset() {
  ClearRecord();
  SetIndexedName(CSE_UAL_Desc8(""));
  SE::SE_Result r = GenerateCacheFileName();
  if (SE::SE_Failed(r)) return r;
  // Every record starts with the common fields (none: SE_LOGGER_FAIL, the new record is started anyway).
  return SE_LogData(m_commonText);
}

SE::SE_Result CSE_Logger::SE_FlushData() {
  if (m_config.m_cacheToFile == 1) {
    CSE_UAL_Desc8 cacheFile = CacheFileName();
    CSE_UAL_Desc8 dynamicFile(cacheFile);
    dynamicFile += CSE_CacheLogIndex::kDynamicSuffix;
    DeleteFile(cacheFile);
    DeleteFile(dynamicFile);
    RemoveIndexedRecord();
  } else {
    ClearRecord();
  }
  m_commonText = "";
  return SE_LOGGER_OK;
}

// ---- completion ---------------------------------------------------------------------------------------

void CSE_Logger::OnSendDataComplete(const void* context, _SEND_STATUS_E status) {
  if (!context) return;
  SParams params;
  params.sender = static_cast<ISE_BaseEx*>(this);
  params.messageId = kMsgSendComplete;
  params.value = status;
  params.pointer = const_cast<void*>(context);
  if (!m_context || SE::SE_Failed(m_context->SE_PostMessage(this, params))) FreeSendContext(context);
}

SE::SE_Result CSE_Logger::OnNotify(SParams& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this)) return SE_LOGGER_FAIL;
  switch (params.messageId) {
    case kMsgSaveDynamic:
      return SaveDynamicFields();
    case kMsgSendComplete: {
      auto* sent = static_cast<const _SENT_RECORD_X*>(params.pointer);
      SE::SE_Result r = HandleSendDataComplete(static_cast<_SEND_STATUS_E>(params.value), sent);
      FreeSendContext(sent);
      return r;
    }
    default:
      return SE_LOGGER_FAIL;
  }
}

SE::SE_Result CSE_Logger::HandleSendDataComplete(_SEND_STATUS_E status, const _SENT_RECORD_X* sent) {
  if (!sent) return SE_LOGGER_FAIL;
  SE::SE_Result r = SE_LOGGER_FAIL;
  if (status == SE_SEND_DELIVERED) {
    if (m_config.m_cacheToFile == 1 && sent->file.Length() != 0) {
      const bool current = sent->file == CacheFileName();
      // The delivered part of the record goes; what was written to it after the upload read it stays.
      bool gone = CutDeliveredRecord(sent->file, sent->sentEnd);
      CSE_UAL_Desc8 dynamicFile(sent->file);
      dynamicFile += CSE_CacheLogIndex::kDynamicSuffix;
      {
        // Checked and deleted in one step against the saves: a save that comes between would be deleted.
        SE_OSAL::SE_LockGuard saving(m_saveLock);
        if (!current || m_dynamicSaves.load() == sent->dynamicSaves) {
          DeleteFile(dynamicFile);
        } else {
          gone = false;
        }
      }
      // A record with something left stays listed for a later upload.
      if (gone && m_manager) m_manager->RemoveCacheLogInfo(sent->file);
    }
    r = SE_LOGGER_OK;
  }
  EndSend();
  if (m_manager) m_manager->HandleLoggingComplete(this, r);
  return r;
}

}  // namespace SE_Logger
