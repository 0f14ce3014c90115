// The field logger (CSE_Logger): collects one analytics record at a time and uploads it.
//
// A record is made of
//  - static fields and raw data, appended in the order logged: in file mode to the cache file at once
//    (one open, append, flush and close per field, so the record on disk is complete up to its last field),
//    in memory mode to the static text;
//  - common fields, appended like static fields and also kept in the common text, which starts every later
//    record (SE_Reset);
//  - dynamic fields, which callers update often: only the latest value of each is kept, in memory, in the
//    order of first logging, and saved (whole) to the "_Dynamic" companion file, or the dynamic text, at
//    most every 5000 ms and only when one changed. The record is static text followed by dynamic text.
//
// SE_SendData finishes the record (dynamic fields saved, suffix added while the suffix flag is 1, the
// mandatory "table_name" checked) and hands it to a sender of its own; the completion, handled on the
// manager's execution context, deletes the record's files and index record once it was delivered (status
// 3). Only what that upload sent goes: a record that its user went on writing to meanwhile (without a
// reset) keeps what was written after the upload read it, for the next upload. A live logger clears its suffix flag at its first send, so only a record restored from the index
// whose logger never sent ends with the suffix (e.g. "disconnect_method=4&" of the on-stop logger).
//
// Threads: logging, sending, resetting and flushing come from the user and must not overlap; the save
// timer expiries (timer thread) and the sender's completions (HTTP thread) only post messages, which the
// manager's execution context handles one at a time. The dynamic fields, the changed flag and the texts the
// context thread touches are guarded by the field lock, never held during file access. Two saves of the
// dynamic fields may overlap (the timer's on the context thread, a send's on the user's); the newer values win.
//
// The save timer's task is a small object of its own that reaches the logger through a pointer cleared
// when the logger goes: an expiry that races with the logger's destruction can then never reference a
// logger that is being destroyed.
#pragma once

#include <atomic>
#include <cstdint>

#include "Logger/LoggerBase.h"
#include "OSAL/Lock.h"
#include "OSAL/Timer.h"
#include "UAL/List.h"
#include "UAL/Map.h"

namespace SE_Logger {

// The step of a dynamic-field save between taking the values and writing them to the "_Dynamic" file. A
// logger's owner may set one (CSE_Logger::SetSaveStep) to see each save's text at that point, or to hold the
// save there; it is told on the saving thread with no lock of the logger's held, and may save again from
// there. The owner keeps it alive until it sets another or the logger goes.
class ISE_DynamicSaveStep {
 public:
  virtual void OnDynamicValuesTaken(const CSE_UAL_Desc8& text) = 0;

 protected:
  ~ISE_DynamicSaveStep() = default;
};

class CSE_Logger final : public ISE_Logger,
                         public CSE_LoggerBase,
                         public ISE_LogDataListener,
                         public ISE_SMNotify {
 public:
  // Message ids on the execution context.
  static constexpr uint32_t kMsgSaveDynamic = 0;
  static constexpr uint32_t kMsgSendComplete = 1;
  // Period of the save timer, in milliseconds.
  static constexpr uint32_t kSavePeriodMs = 5000;

  // A live logger with one reference for the caller, or null (null manager, context or timer; a part or
  // the first cache file name cannot be made).
  static CSE_Logger* GetInstance(const _LOGGER_CFG_X& config, ISE_LoggerManagerEx* manager,
                                 SE_UAL::ISE_UALExecContext* context, SE_OSAL::ISE_OSAL_Timer* timer);
  // A restored logger for one upload of an index record, or null.
  static CSE_Logger* GetInstance(const _CACHE_LOG_INFO_X& record, ISE_LoggerManagerEx* manager,
                                 SE_UAL::ISE_UALExecContext* context, SE_OSAL::ISE_OSAL_Timer* timer);

  // ISE_LoggerBase
  SE::SE_Result SE_SendData(uint8_t noUpload, const CSE_UAL_Desc8* copyFile) override;
  SE::SE_Result SE_Reset() override;
  SE::SE_Result SE_FlushData() override;
  // ISE_Logger
  SE::SE_Result SE_LogData(const CSE_UAL_Desc8& text) override;
  SE::SE_Result SE_LogField(const CSE_UAL_Desc8& name, const CSE_SMValue& value, uint8_t dynamic) override;
  SE::SE_Result SE_LogCommonField(const CSE_UAL_Desc8& name, const CSE_SMValue& value) override;
  SE::SE_Result SE_FlushCommonFields() override;
  // ISE_LogDataListener: posts the completion to the execution context.
  void OnSendDataComplete(const void* context, _SEND_STATUS_E status) override;
  // ISE_SMNotify: message 0 saves the dynamic fields, message 1 handles a completed upload.
  SE::SE_Result OnNotify(SParams& params) override;
  // Hands out no interface.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // Saves the dynamic fields when one changed since the last save, or when a save that took the values has
  // not written them yet. Saves may overlap; once any returns, the file holds the values of its start or newer.
  SE::SE_Result SaveDynamicFields();
  // The step told between a save's taking and writing (null: none).
  void SetSaveStep(ISE_DynamicSaveStep* step) { m_saveStep.store(step); }

 private:
  class CSE_SaveTicker;

  SE_MAKE_FRIENDS;
  CSE_Logger(const _LOGGER_CFG_X& config);
  CSE_Logger(const _CACHE_LOG_INFO_X& record);
  ~CSE_Logger() override;

  SE::SE_Result Init(ISE_LoggerManagerEx* manager, SE_UAL::ISE_UALExecContext* context,
                     SE_OSAL::ISE_OSAL_Timer* timer);
  // Name and value texts of a field; empty texts are refused.
  SE::SE_Result ProcessKeyValue(const CSE_UAL_Desc8& name, const CSE_SMValue& value, CSE_UAL_Desc8& nameOut,
                                CSE_UAL_Desc8& valueOut);
  SE::SE_Result LogStaticField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value, bool common);
  SE::SE_Result LogDynamicField(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8& value);
  // Step 1 of a reset: save timer stopped, dynamic fields forgotten, static and dynamic texts emptied.
  void ClearRecord();
  void CancelSaveTimer();
  // What one upload sent, handed to the sender as the upload's context.
  struct _SENT_RECORD_X {
    CSE_UAL_Desc8 file;              // the cache file read (empty in memory mode)
    uint64_t sentEnd = 0;            // where that read ended (ReadRecordForUpload)
    uint32_t dynamicSaves = 0;       // m_dynamicSaves when the dynamic file was read
  };
  SE::SE_Result HandleSendDataComplete(_SEND_STATUS_E status, const _SENT_RECORD_X* sent);

  static int32_t CompareDesc(const void* stored, const void* searched);
  static void CleanupObject(const void* key, const void* value);
  static void FreeSendContext(const void* context);

  SE_Ref<SE_UAL::ISE_UAL_Map> m_fieldMap;   // heap name -> heap value, both owned
  SE_Ref<SE_UAL::ISE_UAL_List> m_fieldList;  // the same names, in order of first logging
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_fieldLock;
  SE_Ref<SE_OSAL::ISE_OSAL_Timer> m_timer;
  SE_Ref<CSE_SaveTicker> m_ticker;
  SE_OSAL::SE_Mutex m_timerLock;                    // guards m_saveTimerId
  SE_OSAL::SE_TimerId m_saveTimerId = -1;
  CSE_UAL_Desc8 m_staticText;
  CSE_UAL_Desc8 m_dynamicText;               // under the field lock
  CSE_UAL_Desc8 m_commonText;
  uint8_t m_changed = 0;                     // under the field lock
  // Saves number themselves when they take the values (under the field lock); the number of the newest save
  // written (under m_saveLock) keeps an older one from writing its values over a newer one's.
  uint64_t m_savesTaken = 0;
  uint64_t m_savesWritten = 0;
  // Saves that took the values and have not finished their write step (raised under the field lock).
  std::atomic<uint32_t> m_savesUnwritten{0};
  // Counts the writes of the dynamic file (under m_saveLock), so a delivered upload that sees the count it
  // read with knows that the dynamic file holds nothing newer than what it sent.
  std::atomic<uint32_t> m_dynamicSaves{0};
  // Held by a save's write step, and by a delivered upload while it decides on the dynamic file and deletes it.
  SE_OSAL::SE_Mutex m_saveLock;
  std::atomic<ISE_DynamicSaveStep*> m_saveStep{nullptr};
};

}  // namespace SE_Logger
