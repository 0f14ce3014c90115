#include "Logger/LoggerBase.h"

#include <vector>

#include "HTTP/Http.h"
#include "Logger/CacheLogIndex.h"
#include "OSAL/OSALResults.h"
#include "OSAL/Sys.h"
#include "OSAL/Lock.h"
#include "UAL/Data.h"
#include "UAL/Utils.h"

namespace SE_Logger {

CSE_LoggerBase::CSE_LoggerBase(const _LOGGER_CFG_X& config, uint32_t kind)
    : m_config(config), m_restored(0), m_kind(kind), m_cacheFile(""), m_indexedName("") {}

CSE_LoggerBase::CSE_LoggerBase(const _CACHE_LOG_INFO_X& record, uint32_t kind)
    : m_restored(1), m_kind(kind), m_cacheFile(record.m_cacheFile), m_indexedName(record.m_cacheFile) {
  m_config.m_cacheToFile = 1;
  m_config.m_requestTimeout = kRestoredTimeoutMs;
  m_config.m_server = record.m_server;
  m_config.m_path = record.m_path;
  m_config.m_logType = record.m_logType;
  m_config.m_suffixFlag = record.m_suffixFlag;
  m_config.m_suffixText = record.m_suffixText;
}

CSE_LoggerBase::~CSE_LoggerBase() { ReleaseLogSender(); }

SE::SE_Result CSE_LoggerBase::InitBase(ISE_LoggerManagerEx* manager, SE_UAL::ISE_UALExecContext* context) {
  if (!manager || !context) return SE_LOGGER_FAIL;
  m_manager = SE_Ref<ISE_LoggerManagerEx>(manager);
  m_context = SE_Ref<SE_UAL::ISE_UALExecContext>(context);
  m_file.Attach(SE_OSAL::ISE_OSAL_File::SE_CreateFileObj());
  m_fileLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_file || !m_fileLock) return SE_LOGGER_FAIL;
  return SE_LOGGER_OK;
}

// ---- values ---------------------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerBase::GetAsDescriptor(const CSE_SMValue& value, CSE_UAL_Desc8& out) {
  switch (value.Type()) {
    case CSE_SMValue::SE_TYPE_INT: {
      char text[16];
      CSE_UAL_Desc8::SE_SnPrintf(text, sizeof text, "%d", static_cast<int32_t>(value));
      out = text;
      return SE_LOGGER_OK;
    }
    case CSE_SMValue::SE_TYPE_ASTRING: {
      const CSE_UAL_Desc8* s = value;
      if (!s) return SE_LOGGER_FAIL;
      out = *s;
      return SE_LOGGER_OK;
    }
    case CSE_SMValue::SE_TYPE_STRING: {
      const CSE_UAL_Desc16* s = value;
      if (!s) return SE_LOGGER_FAIL;
      out = "";
      SE_ConvertDesc16ToDescr8(*s, out);
      return SE_LOGGER_OK;
    }
    default:
      return SE_LOGGER_FAIL;
  }
}

SE::SE_Result CSE_LoggerBase::ConvertField(const CSE_UAL_Desc8& name, const CSE_SMValue& value, uint8_t encode,
                                           CSE_UAL_Desc8& nameOut, CSE_UAL_Desc8& valueOut) {
  if (name.Length() == 0) return SE_LOGGER_FAIL;
  nameOut = name;
  CSE_UAL_Desc8 text("");
  SE::SE_Result r = GetAsDescriptor(value, text);
  if (SE::SE_Failed(r)) return r;
  if (encode == 1) {
    CSE_UAL_Desc8 encodedName("");
    CSE_UAL_Desc8 encodedValue("");
    r = SE_HTTP::ISE_HttpManager::SE_HttpURLEncoding(nameOut, encodedName);
    if (SE::SE_Failed(r)) return r;
    r = SE_HTTP::ISE_HttpManager::SE_HttpURLEncoding(text, encodedValue);
    if (SE::SE_Failed(r)) return r;
    nameOut = encodedName;
    text = encodedValue;
  }
  valueOut = text;
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_LoggerBase::CheckForMandatoryFields(const CSE_UAL_Desc8& text) {
  static const char kMandatory[] = "table_name";
  return text.Find(kMandatory, sizeof kMandatory - 1) >= 0 ? SE_LOGGER_OK : SE_LOGGER_FAIL;
}

// ---- sender ---------------------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerBase::InitLogSender(_LOG_SENDER_TYPE_E type, SE_Ref<CSE_LogSender>& sender) {
  sender.Reset();
  SE_OSAL::SE_LockGuard g(m_senderLock);
  if (!m_sender) {
    if (!m_manager) return SE_LOGGER_FAIL;
    CSE_LogSender* got = nullptr;
    SE::SE_Result r = m_manager->GetLogSender(type, m_config.m_server, &got);
    if (SE::SE_Failed(r)) return r;
    if (!got) return SE_LOGGER_FAIL;
    m_sender.Attach(got);
  }
  sender = m_sender;
  ++m_sendsInFlight;
  return SE_LOGGER_OK;
}

void CSE_LoggerBase::EndSend() {
  // The last send's end takes the sender away in the same step as the count: a send started meanwhile
  // either counted itself in before (and keeps the sender) or finds none and gets a new one, never one
  // that is being handed back (whose queued record the hand-back would cancel).
  SE_Ref<CSE_LogSender> sender;
  {
    SE_OSAL::SE_LockGuard g(m_senderLock);
    if (m_sendsInFlight > 0) --m_sendsInFlight;
    if (m_sendsInFlight > 0) return;
    sender = std::move(m_sender);
  }
  if (!sender) return;
  if (m_manager) {
    m_manager->ReleaseLogSender(sender.Detach());
  } else {
    sender.Reset();
  }
}

SE_Ref<CSE_LogSender> CSE_LoggerBase::HeldSender() {
  SE_OSAL::SE_LockGuard g(m_senderLock);
  return m_sender;
}

void CSE_LoggerBase::ReleaseLogSender() {
  SE_Ref<CSE_LogSender> sender;
  {
    SE_OSAL::SE_LockGuard g(m_senderLock);
    sender = std::move(m_sender);
  }
  if (!sender) return;
  // The manager takes the reference back; without a manager it is simply dropped.
  if (m_manager) {
    m_manager->ReleaseLogSender(sender.Detach());
  } else {
    sender.Reset();
  }
}

// ---- files ----------------------------------------------------------------------------------------------
//
// Write (name, data, append, offset): an existing file is appended to (append 1) or replaced (append 0);
// a missing one is created. A non-zero offset overwrites the bytes of an existing file from that offset
// on. Every form replaces the file whole (a new file in the same folder, synced, renamed over the old),
// so a failed or short write leaves the old file as it was and fails. Read (name, out, offset) appends
// the bytes from offset to the end to out.

SE::SE_Result CSE_LoggerBase::WriteDataToFile(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& data, uint8_t append,
                                              uint32_t offset) {
  if (name.Length() == 0 || data.Length() == 0) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_fileLock.Get());
  if (!held || !m_file) return SE_LOGGER_FAIL;
  using File = SE_OSAL::ISE_OSAL_File;
  if (offset != 0) return File::SE_OverwriteByReplace(name.Data(), offset, data.Data(), data.Length());
  if (append == 1) return File::SE_AppendByReplace(name.Data(), data.Data(), data.Length());
  return File::SE_ReplaceFile(name.Data(), data.Data(), data.Length());
}

SE::SE_Result CSE_LoggerBase::ReadDataFromFile(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out, uint32_t offset) {
  if (name.Length() == 0) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_fileLock.Get());
  if (!held || !m_file) return SE_LOGGER_FAIL;
  return ReadFileLocked(name, out, offset);
}

SE::SE_Result CSE_LoggerBase::ReadFileLocked(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out, uint32_t offset) {
  SE::SE_Result r = m_file->SE_Open(name.Data(), SE_OSAL::ISE_OSAL_File::SE_READ);
  if (SE::SE_Failed(r)) return r;
  int32_t length = m_file->SE_GetLength();
  r = SE_LOGGER_OK;
  // A record file past the cap is damaged: never read whole.
  if (length < 0 || static_cast<uint32_t>(length) > kMaxRecordFileBytes) {
    r = SE_LOGGER_FAIL;
  } else if (static_cast<uint32_t>(length) > offset) {
    uint32_t left = static_cast<uint32_t>(length) - offset;
    std::vector<char> bytes(left);
    r = m_file->SE_Seek(static_cast<int32_t>(offset), SE_OSAL::ISE_OSAL_File::SE_FILE_BEGIN);
    uint32_t got = 0;
    while (SE::SE_Succeeded(r) && got < left) {
      int32_t n = m_file->SE_Read(bytes.data() + got, left - got);
      if (n <= 0) {
        r = n < 0 ? n : SE_LOGGER_FAIL;
        break;
      }
      got += static_cast<uint32_t>(n);
    }
    if (SE::SE_Succeeded(r)) {
      uint32_t before = out.Length();
      out.Append(bytes.data(), got);
      r = out.Length() == before + got ? SE_LOGGER_OK : SE_LOGGER_FAIL;
    }
  }
  m_file->SE_Close();
  return r;
}

SE::SE_Result CSE_LoggerBase::ReadRecordForUpload(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out,
                                                  uint64_t& sentEnd) {
  sentEnd = 0;
  if (name.Length() == 0) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard held(m_fileLock.Get());
  if (!held || !m_file) return SE_LOGGER_FAIL;
  const uint32_t before = out.Length();
  SE::SE_Result r = ReadFileLocked(name, out, 0);
  if (SE::SE_Succeeded(r)) sentEnd = m_cutBytes + (out.Length() - before);
  return r;
}

bool CSE_LoggerBase::CutDeliveredRecord(const CSE_UAL_Desc8& name, uint64_t sentEnd) {
  if (name.Length() == 0) return true;
  SE_OSAL::SE_LockGuard held(m_fileLock.Get());
  if (!held || !m_file) return false;
  // Compared under the file lock: a new cache file name (and its count of 0) is set under it too.
  if (name != CacheFileName()) {
    SE_OSAL::ISE_OSAL_File::SE_DeleteFile(name.Data());
    return true;
  }
  const uint64_t cut = sentEnd > m_cutBytes ? sentEnd - m_cutBytes : 0;
  CSE_UAL_Desc8 text("");
  if (SE::SE_Failed(ReadFileLocked(name, text, 0))) {
    // A missing file: a flush or an earlier delivery deleted it, and counted its bytes then.
    return SE_OSAL::ISE_OSAL_File::SE_IsFileExists(name.Data()) != 1;
  }
  if (text.Length() <= cut) {
    m_cutBytes += text.Length();
    SE_OSAL::ISE_OSAL_File::SE_DeleteFile(name.Data());
    return true;
  }
  if (cut == 0) return false;
  // Replaced whole: a failed write leaves the file as it was (the delivered part is then sent again).
  const uint32_t keep = text.Length() - static_cast<uint32_t>(cut);
  if (SE::SE_Succeeded(SE_OSAL::ISE_OSAL_File::SE_ReplaceFile(name.Data(), text.Data() + cut, keep)))
    m_cutBytes += cut;
  return false;
}

void CSE_LoggerBase::DeleteFile(const CSE_UAL_Desc8& name) {
  if (name.Length() == 0) return;
  SE_OSAL::SE_LockGuard held(m_fileLock.Get());
  if (held && m_file && name == CacheFileName()) {
    // An upload still in flight then cuts nothing from what is written to the record after this.
    CSE_UAL_Desc8 text("");
    if (SE::SE_Succeeded(ReadFileLocked(name, text, 0))) m_cutBytes += text.Length();
  }
  SE_OSAL::ISE_OSAL_File::SE_DeleteFile(name.Data());
}

// ---- naming and index -----------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerBase::GenerateCacheFileName() {
  if (m_config.m_cacheToFile != 1) return SE_LOGGER_OK;
  uint8_t uid[16];
  SE_OSAL::ISE_OSAL_SYS::SE_CreateUID(uid, sizeof uid);
  SE_Ref<ISE_SMData> data;
  SE::SE_Result r = ISE_SMData::SE_SMNewData(data.Out());
  if (SE::SE_Failed(r)) return r;
  if (!data->SE_SetData(uid, sizeof uid)) return SE_LOGGER_FAIL;
  CSE_UAL_Desc8 text("");
  r = SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(data.Get(), text, 1);
  if (SE::SE_Failed(r)) return r;
  CSE_UAL_Desc8 name(m_config.m_directory);
  name += "/";
  name += text;
  {
    // Under the file lock as well: a delivered upload compares the current name under it.
    SE_OSAL::SE_LockGuard file(m_fileLock.Get());
    SE_OSAL::SE_LockGuard g(m_nameLock);
    m_cacheFile = name;
    m_cutBytes = 0;
  }
  // A record that cannot be listed is still logged and sent live; it is only not uploaded after a restart.
  UpdateCacheLogInfo();
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_LoggerBase::UpdateCacheLogInfo() {
  if (m_restored != 0 || m_config.m_cacheToFile != 1 || !m_manager) return SE_LOGGER_OK;
  _CACHE_LOG_INFO_X record;
  record.m_kind = m_kind;
  record.m_server = m_config.m_server;
  record.m_path = m_config.m_path;
  record.m_logType = m_config.m_logType;
  record.m_cacheFile = CacheFileName();
  record.m_suffixFlag = m_config.m_suffixFlag;
  record.m_suffixText = m_config.m_suffixText;
  RemoveIndexedRecord();
  CSE_UAL_Desc8 indexed("");
  SE::SE_Result r = m_manager->AddCacheLogInfo(record, indexed);
  if (SE::SE_Succeeded(r)) SetIndexedName(indexed);
  return r;
}

CSE_UAL_Desc8 CSE_LoggerBase::CacheFileName() const {
  SE_OSAL::SE_LockGuard g(m_nameLock);
  return m_cacheFile;
}

CSE_UAL_Desc8 CSE_LoggerBase::IndexedName() const {
  SE_OSAL::SE_LockGuard g(m_nameLock);
  return m_indexedName;
}

void CSE_LoggerBase::SetIndexedName(const CSE_UAL_Desc8& name) {
  SE_OSAL::SE_LockGuard g(m_nameLock);
  m_indexedName = name;
}

void CSE_LoggerBase::RemoveIndexedRecord() {
  CSE_UAL_Desc8 indexed("");
  {
    SE_OSAL::SE_LockGuard g(m_nameLock);
    indexed = m_indexedName;
    m_indexedName = "";
  }
  if (indexed.Length() != 0 && m_manager) m_manager->RemoveCacheLogInfo(indexed);
}

}  // namespace SE_Logger
