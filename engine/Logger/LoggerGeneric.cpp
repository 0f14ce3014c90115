/*
 * Builds text records, stores them as a queue of length-prefixed entries and uploads the queue one
 * entry at a time. SE_AddRecord turns a record's text into an entry, in memory or in the cache
 * file, and SE_SendData starts a walk over the queue through SendNextRecord. Each queued upload
 * comes back through OnSendDataComplete and OnNotify to HandleRecordSend, which marks the entry
 * and resumes the walk behind it. An entry is known between these steps only by its byte offset in
 * the queue, so entries must keep their length and place while a walk runs.
 */
#include "Logger/LoggerGeneric.h"

namespace SE_Logger {

// ---- records ------------------------------------------------------------------------------------------

CSE_LoggerRecord::CSE_LoggerRecord(const _LOG_RECORD_CFG_X& config)
    : m_urlEncode(config.m_urlEncode), m_separator(config.m_separator), m_terminator(config.m_terminator),
      m_data("") {}

CSE_LoggerRecord* CSE_LoggerRecord::GetInstance(const _LOG_RECORD_CFG_X& config) {
  return SE_Make<CSE_LoggerRecord>(config).Detach();
}

// Takes the text as it is, with no encoding, separator or terminator added.
SE::SE_Result CSE_LoggerRecord::SE_LogData(const CSE_UAL_Desc8& text) {
  if (text.Length() == 0) return SE_LOGGER_FAIL;
  m_data += text;
  return SE_LOGGER_OK;
}

// Converts into local texts first, so a refused field leaves the record unchanged. With separator
// "=" and terminator "&", name "a" and value 5 append "a=5&"; the separator and terminator
// themselves are never encoded.
SE::SE_Result CSE_LoggerRecord::SE_LogField(const CSE_UAL_Desc8& name, const CSE_SMValue& value) {
  CSE_UAL_Desc8 n("");
  CSE_UAL_Desc8 v("");
  SE::SE_Result r = CSE_LoggerBase::ConvertField(name, value, m_urlEncode, n, v);
  if (SE::SE_Failed(r)) return r;
  m_data += n;
  m_data += m_separator;
  m_data += v;
  m_data += m_terminator;
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_LoggerRecord::SE_FlushData() {
  m_data = "";
  return SE_LOGGER_OK;
}

// An empty record counts as a failure and leaves out untouched, which is how SE_AddRecord comes to
// refuse one even when common text exists.
SE::SE_Result CSE_LoggerRecord::GetLoggedData(CSE_UAL_Desc8& out) const {
  if (m_data.Length() == 0) return SE_LOGGER_FAIL;
  out = m_data;
  return SE_LOGGER_OK;
}

// ---- making -------------------------------------------------------------------------------------------

CSE_LoggerGeneric::CSE_LoggerGeneric(const _LOGGER_CFG_X& config)
    : CSE_LoggerBase(config, SE_CACHE_LOG_GENERIC), m_memoryText(""), m_commonText("") {}

CSE_LoggerGeneric::CSE_LoggerGeneric(const _CACHE_LOG_INFO_X& record)
    : CSE_LoggerBase(record, SE_CACHE_LOG_GENERIC), m_memoryText(""), m_commonText("") {}

CSE_LoggerGeneric* CSE_LoggerGeneric::GetInstance(const _LOGGER_CFG_X& config, ISE_LoggerManagerEx* manager,
                                                  SE_UAL::ISE_UALExecContext* context) {
  return SE_MakeInit<CSE_LoggerGeneric>(
             [&](CSE_LoggerGeneric* logger) {
               // InitBase must come first: making the name also updates the index, which belongs
               // to the manager that InitBase takes.
               return SE::SE_Succeeded(logger->InitBase(manager, context)) &&
                      SE::SE_Succeeded(logger->GenerateCacheFileName());
             },
             config)
      .Detach();
}

CSE_LoggerGeneric* CSE_LoggerGeneric::GetInstance(const _CACHE_LOG_INFO_X& record, ISE_LoggerManagerEx* manager,
                                                  SE_UAL::ISE_UALExecContext* context) {
  // No GenerateCacheFileName here, since it would put a new name in place of the one current for
  // the restored record.
  return SE_MakeInit<CSE_LoggerGeneric>(
             [&](CSE_LoggerGeneric* made) { return SE::SE_Succeeded(made->InitBase(manager, context)); }, record)
      .Detach();
}

SE::SE_Result CSE_LoggerGeneric::SE_GetOtherInterface(uint32_t, void**) { return SE_LOGGER_FAIL; }

// ---- records in, entries out --------------------------------------------------------------------------

SE::SE_Result CSE_LoggerGeneric::SE_GetLoggerRecord(ISE_LoggerRecord** out) const {
  if (!out) return SE_LOGGER_FAIL;
  _LOG_RECORD_CFG_X config;
  config.m_urlEncode = m_config.m_urlEncode;
  config.m_separator = m_config.m_separator;
  config.m_terminator = m_config.m_terminator;
  CSE_LoggerRecord* record = CSE_LoggerRecord::GetInstance(config);
  if (!record) return SE_LOGGER_FAIL;
  *out = record;
  return SE_LOGGER_OK;
}

// Calls accumulate: adding "a=1&" and then "b=2&" puts "a=1&b=2&" in front of records added later.
// Entries already queued do not change.
SE::SE_Result CSE_LoggerGeneric::SE_AddCommonRecord(const ISE_LoggerRecord* record) {
  CSE_UAL_Desc8 data("");
  if (!record || SE::SE_Failed(record->GetLoggedData(data))) return SE_LOGGER_FAIL;
  SE_OSAL::SE_LockGuard g(m_textLock);
  m_commonText += data;
  return SE_LOGGER_OK;
}

SE::SE_Result CSE_LoggerGeneric::SE_AddRecord(const ISE_LoggerRecord* record) {
  CSE_UAL_Desc8 data("");
  if (!record || SE::SE_Failed(record->GetLoggedData(data))) return SE_LOGGER_FAIL;
  CSE_UAL_Desc8 entry("");
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    // Summed in 64 bits so that huge texts cannot wrap round to a length that passes the check
    // below.
    uint64_t length = uint64_t{kEntryHeaderLength} + m_commonText.Length() + data.Length();
    // The 4-digit length field cannot express more: such an entry would corrupt the queue.
    if (length > kMaxEntryLength) return SE_LOGGER_FAIL;
    char header[8];
    // The last 0 of the format is a literal, the status byte. Common text "a=1&" and record text
    // "b=2&" make 5 + 4 + 4 = 13 bytes, so the header is "00130". The length check above keeps it
    // to 5 characters and the terminator.
    CSE_UAL_Desc8::SE_SnPrintf(header, sizeof header, "%04u0", static_cast<uint32_t>(length));
    entry += header;
    entry += m_commonText;
    entry += data;
    // A text shorter than its header says would make the walk misread each entry behind it.
    if (entry.Length() != length) return SE_LOGGER_FAIL;
    if (m_config.m_cacheToFile != 1) {
      m_memoryText += entry;
      return SE_LOGGER_OK;
    }
  }
  return WriteDataToFile(CacheFileName(), entry, 1, 0);
}

uint32_t CSE_LoggerGeneric::EntryLength(const CSE_UAL_Desc8& text, uint32_t pos) {
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (text.Length() < pos || text.Length() - pos < kEntryHeaderLength) return 0;
  uint32_t length = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    char c = text.Data()[pos + i];
    if (c < '0' || c > '9') return 0;
    length = length * 10 + static_cast<uint32_t>(c - '0');
  }
  return length;
}

SE::SE_Result CSE_LoggerGeneric::SendNextRecord(CSE_LogSender* sender, const CSE_UAL_Desc8& text, uint32_t start,
                                                uint32_t base, bool& paused) {
  paused = false;
  uint32_t pos = start;
  while (pos <= text.Length()) {
    uint32_t remaining = text.Length() - pos;
    // Also the ordinary end of the queue, where remaining is 0; so SE_LOGGER_FAIL does not by
    // itself mean that an upload failed.
    if (remaining < kEntryHeaderLength + 1) return SE_LOGGER_FAIL;
    uint32_t length = EntryLength(text, pos);
    // A length above 5 guarantees that the loop advances, and one within remaining keeps pos from
    // passing the end of the text.
    if (length <= kEntryHeaderLength || length > remaining) return SE_LOGGER_FAIL;
    char status = text.Data()[pos + 4];
    if (status == '0') {
      if (!sender) return SE_LOGGER_FAIL;
      CSE_UAL_Desc8 body(text.Data() + pos + kEntryHeaderLength, length - kEntryHeaderLength);
      bool queued = false;
      // The pointer only carries a number and must not be dereferenced. When the entry at 0 is 18
      // bytes long, the next one is found with base 0 and pos 18 and carries 18; the walk after
      // that has base 18.
      const void* context = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + pos));
      SE::SE_Result r = sender->SendData(this, static_cast<_LOG_TYPE_E>(m_config.m_logType), m_config.m_path, body,
                                         static_cast<int32_t>(m_config.m_requestTimeout), context, nullptr, &queued);
      // A queued entry reaches this logger's completion exactly once; the walk goes on from there.
      if (queued) {
        paused = true;
        return r;
      }
    } else if (status != '1') {
      return SE_LOGGER_FAIL;  // not an entry header: the rest cannot be read
    }
    // Refused, or delivered earlier: step over it.
    pos += length;
  }
  return SE_LOGGER_FAIL;
}

SE::SE_Result CSE_LoggerGeneric::SE_SendData(uint8_t noUpload, const CSE_UAL_Desc8*) {
  if (noUpload != 0) return m_config.m_cacheToFile == 1 ? SE_LOGGER_OK : SE_LOGGER_FAIL;
  CSE_UAL_Desc8 entries("");
  if (m_config.m_cacheToFile == 1) {
    SE::SE_Result r = ReadDataFromFile(CacheFileName(), entries, 0);
    if (SE::SE_Failed(r)) return r;
  } else {
    SE_OSAL::SE_LockGuard g(m_textLock);
    // Walks a copy, so the text lock is not held while the sender is called.
    entries = m_memoryText;
  }
  SE_Ref<CSE_LogSender> sender;
  // This one send spans the whole walk: HandleRecordSend reaches later entries through HeldSender,
  // without another InitLogSender.
  SE::SE_Result r = InitLogSender(SE_LOG_SENDER_SHARED, sender);
  if (SE::SE_Failed(r)) return r;
  bool paused = false;
  r = SendNextRecord(sender.Get(), entries, 0, 0, paused);
  // A walk that queued an entry ends in its completions; one that queued nothing has ended here.
  if (!paused) EndSend();
  return r;
}

void CSE_LoggerGeneric::OnSendDataComplete(const void* context, _SEND_STATUS_E status) {
  SParams params;
  // The logger has several base classes whose addresses can differ, so OnNotify must compare
  // against this same cast.
  params.sender = static_cast<ISE_BaseEx*>(this);
  params.messageId = kMsgRecordSent;
  params.value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  params.value2 = status;
  if (m_context) m_context->SE_PostMessage(this, params);
}

SE::SE_Result CSE_LoggerGeneric::OnNotify(SParams& params) {
  if (params.sender != static_cast<ISE_BaseEx*>(this) || params.messageId != kMsgRecordSent) return SE_LOGGER_FAIL;
  return HandleRecordSend(params.value, static_cast<_SEND_STATUS_E>(params.value2));
}

SE::SE_Result CSE_LoggerGeneric::HandleRecordSend(uint32_t offset, _SEND_STATUS_E status) {
  bool fileMode = m_config.m_cacheToFile == 1;
  CSE_UAL_Desc8 cacheFile = CacheFileName();
  CSE_UAL_Desc8 entries("");
  if (fileMode) {
    // Reading from offset puts the finished entry at position 0 and also picks up entries added
    // since the walk began.
    SE::SE_Result r = ReadDataFromFile(cacheFile, entries, offset);
    if (SE::SE_Failed(r)) return r;
  } else {
    SE_OSAL::SE_LockGuard g(m_textLock);
    if (offset < m_memoryText.Length()) entries.Append(m_memoryText.Data() + offset, m_memoryText.Length() - offset);
  }

  uint32_t length = EntryLength(entries, 0);
  if (status == SE_SEND_DELIVERED) {
    if (fileMode) {
      // Overwrites one byte, so later offsets stay valid: for the entry at 18, the status is byte
      // 22.
      WriteDataToFile(cacheFile, CSE_UAL_Desc8("1"), 0, offset + 4);
    } else {
      SE_OSAL::SE_LockGuard g(m_textLock);
      // A flush or reset may have shortened the text while the upload was in flight.
      if (uint64_t{offset} + 4 < m_memoryText.Length()) m_memoryText.Data()[offset + 4] = '1';
    }
  } else {
    SE_OSAL::SE_LockGuard g(m_textLock);
    // The entry keeps status "0", so a later SE_SendData offers it again, while this walk goes on
    // to the next one.
    m_anyFailed = 1;
  }

  bool paused = false;
  SE::SE_Result r = SE_LOGGER_FAIL;
  if (length > kEntryHeaderLength && length <= entries.Length()) {
    SE_Ref<CSE_LogSender> sender = HeldSender();
    // Starts at length because this copy was read before the mark and still shows the finished
    // entry as "0"; starting at 0 would send it twice.
    r = SendNextRecord(sender.Get(), entries, length, offset, paused);
  }
  if (paused) return r;

  // The walk has ended.
  bool anyFailed;
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    anyFailed = m_anyFailed != 0;
  }
  if (!anyFailed) SE_FlushData();
  EndSend();
  if (m_manager) m_manager->HandleLoggingComplete(this, r);
  return r;
}

// ---- the record's life --------------------------------------------------------------------------------

SE::SE_Result CSE_LoggerGeneric::SE_Reset() {
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    m_memoryText = "";
    m_commonText = "";
  }
  // Forgotten before the new name is made, so that the new listing does not replace the old one.
  // Unlike SE_FlushData, this leaves the old cache file in place.
  SetIndexedName(CSE_UAL_Desc8(""));
  return GenerateCacheFileName();
}

// Drops entries whatever their status, and the common text too, which must be added again for
// later records. The cache file name stays the same.
SE::SE_Result CSE_LoggerGeneric::SE_FlushData() {
  if (m_config.m_cacheToFile == 1) DeleteFile(CacheFileName());
  {
    SE_OSAL::SE_LockGuard g(m_textLock);
    m_memoryText = "";
    m_commonText = "";
  }
  RemoveIndexedRecord();
  return SE_LOGGER_OK;
}

}  // namespace SE_Logger
