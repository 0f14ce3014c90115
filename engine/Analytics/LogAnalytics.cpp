/*
 * Turns numbered property values into named analytics fields and writes them to up to four
 * loggers: start, stop, business and feedback. SE_SetProperty finds the id in a fixed table, whose
 * row gives the field name, the loggers to write to and the field type, and LogStats then does the
 * writing under m_lock. SE_SendData later sends what the loggers have gathered. Initialize must
 * run first, because it builds the logger manager, the loggers, the lock and the execution context
 * that carries posted properties. Some fields are written once per session; m_onceMask remembers
 * them until a send or flush clears it.
 */
#include "Analytics/LogAnalytics.h"

#include <memory>

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "Logger/LoggerResults.h"
#include "OSAL/Lock.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_STEP_FAILED;

constexpr uint32_t St = ISE_LogAnalytics::SE_LOGGER_START;
constexpr uint32_t Sp = ISE_LogAnalytics::SE_LOGGER_STOP;
constexpr uint32_t Bu = ISE_LogAnalytics::SE_LOGGER_BUSINESS;
constexpr uint32_t Fb = ISE_LogAnalytics::SE_LOGGER_FEEDBACK;
constexpr int32_t Com = ISE_LogAnalytics::SE_FIELD_COMMON;
constexpr int32_t Sta = ISE_LogAnalytics::SE_FIELD_STATIC;
constexpr int32_t Dyn = ISE_LogAnalytics::SE_FIELD_DYNAMIC;

using Row = CSE_LogAnalytics::SFieldRow;
// Takes its arguments in reading order and reorders them to match SFieldRow. The constant 1 fills
// the immediate flag, so SE_SetProperty applies such rows on the calling thread. A once value of
// -1 means the field may be written repeatedly; 0 or more is a bit position in m_onceMask.
constexpr Row F(int32_t id, const char* name, uint32_t mask, int32_t type, int8_t once = -1) {
  return {id, mask, name, type, 1, once};
}
// Placeholder that keeps later rows at their index when an id has no field. Its id of 0 never
// equals the id asked for, so DoSetProperty refuses it.
constexpr Row Empty() { return {0, 0, "", 0, 0, -1}; }

// Indexed by id minus the first id, so rows must stay consecutive: 5604 sits at 5604 - 5551 = 53.
// The once numbers 0 to 9 must stay distinct, since two fields sharing a bit would block each
// other. "uuid" appears twice because the business logger takes it as a common field and the
// feedback logger as a static one.
const Row kFields[75] = {
    F(5551, "finder_id", St | Sp, Com),
    Empty(),  // 5552
    F(5553, "wan_lan", St | Sp | Bu, Com),
    F(5554, "tcp_seq_number", St, Com),
    F(5555, "snatt_seq_number", St, Com),
    F(5556, "relay_seq_number", St, Com),
    F(5557, "sudp_seq_number", St, Com),
    F(5558, "tcp_conn_time", St, Com),
    F(5559, "snatt_conn_time", St, Com),
    F(5560, "relay_conn_time", St, Com),
    F(5561, "sudp_conn_time", St, Com),
    F(5562, "tcp_conn_status", St, Com),
    F(5563, "snatt_conn_status", St, Com),
    F(5564, "relay_conn_status", St, Com),
    F(5565, "sudp_conn_status", St, Com),
    F(5566, "tcp_caps", St, Com),
    F(5567, "snatt_caps", St, Com),
    F(5568, "relay_caps", St, Com),
    F(5569, "sudp_caps", St, Com),
    F(5570, "client_connected_to_port", St, Com),
    F(5571, "tb_product_signature", St | Sp | Bu, Com, 6),
    F(5572, "tb_product_name", St | Sp, Com, 5),
    F(5573, "tb_fw_version", St | Sp | Bu, Com, 7),
    F(5574, "last_vornex_reg", St, Sta),
    F(5575, "tb_lan_ip", St, Com),
    F(5576, "tb_wan_ip", St, Com),
    F(5577, "tb_input_type", St | Bu, Com),
    F(5578, "tb_input_device_model", St | Bu, Com),
    F(5579, "tb_input_oem_manufacturer", St | Bu, Com),
    F(5580, "client_wan_ip", St, Com),
    F(5581, "client_lan_ip", St, Com),
    F(5582, "requested_resolution", St, Dyn),
    F(5583, "requested_codec_audio", St, Dyn),
    F(5584, "requested_codec_video", St, Dyn),
    F(5585, "requested_mari_profile", St, Dyn),
    F(5586, "relay_client_id", St, Com),
    F(5587, "outcome", St, Dyn, 0),
    F(5588, "uuid", Bu, Com),
    F(5589, "connect_time", Bu, Sta),
    F(5590, "disconnect_time", Bu, Dyn),
    F(5591, "audio_only_mode_count", Bu, Dyn),
    F(5592, "input_change_count", Bu, Dyn),
    F(5593, "tac_login_status", Bu, Dyn),
    F(5594, "conn_type", Sp | Bu, Sta),
    F(5595, "session_length", Sp | Bu, Dyn),
    F(5596, "all_data_in", Sp | Bu, Dyn),
    F(5597, "conn_status", Bu, Dyn),
    F(5598, "box_lineup_status", Bu, Sta),
    F(5599, "line_up_id", Bu, Sta),
    Empty(),  // 5600
    F(5601, "avg_bitrate", Sp, Dyn),
    F(5602, "conn_protocol", Sp | Bu, Dyn),
    F(5603, "total_video_streamed", Sp, Dyn),
    F(5604, "resolution_at_start", Sp | Bu, Sta, 1),
    F(5605, "buffer", Sp, Sta, 2),
    F(5606, "bitrate_at_quit", Sp, Dyn),
    F(5607, "resolution_at_quit", Sp, Dyn),
    F(5608, "tb_session_id", St, Com),
    F(5609, "tac_login_name", Fb, Sta),
    F(5610, "feedback_log_time", Fb, Sta),
    F(5611, "uuid", Fb, Sta),
    F(5612, "country", Bu, Com, 8),
    F(5613, "zip_code", Bu, Com, 9),
    Empty(),  // 5614
    F(5615, "error_ctx", St | Sp, Sta, 4),
    F(5616, "error_code", St | Sp, Sta, 3),
    F(5617, "encr_scheme", St, Sta),
    F(5618, "relay_server", St, Com),
    F(5619, "relay_ip", St, Com),
    F(5620, "unique_user", St, Sta),
    F(5621, "client_id", St | Sp | Bu, Sta),
    F(5622, "client_version", St | Sp | Bu, Sta),
    F(5623, "player_intance_id", St | Sp, Sta),
    F(5624, "partner", St, Sta),
    F(5625, "user_app", St, Sta),
};
// Catches a missing or extra row at compile time, but not two swapped rows; those are caught at
// run time, when DoSetProperty compares the row's id with the requested one.
static_assert(sizeof kFields / sizeof kFields[0] == SE_LogField::Last - SE_LogField::First + 1);

// Null means the id is outside the table. A placeholder row still comes back non-null, so callers
// must check the row's id as well.
const Row* RowOf(int32_t id) {
  if (id < SE_LogField::First || id > SE_LogField::Last) return nullptr;
  return &kFields[id - SE_LogField::First];
}

// Writes one field to one logger by its type.
bool WriteField(SE_Logger::ISE_Logger* logger, const CSE_UAL_Desc8& name, const CSE_SMValue& value, int32_t type) {
  SE_Result r = type == ISE_LogAnalytics::SE_FIELD_COMMON
                    ? logger->SE_LogCommonField(name, value)
                    : logger->SE_LogField(name, value, type == ISE_LogAnalytics::SE_FIELD_DYNAMIC ? 1 : 0);
  return SE::SE_Succeeded(r);
}

// The order is start, stop, business, feedback and must match both the logger array in
// InitializeLogger and the case numbers in GetLoggerCfg. These are plain indexes, not the
// SE_LOGGER_ mask bits.
const char* const kLoggerResources[4] = {"onstart-logurl", "onstop-logurl", "business-logurl", "feedback-logurl"};
// Already in the name=value& form that GetLoggerCfg sets through its separator and terminator.
constexpr const char* kSuffix = "disconnect_method=4&";

}  // namespace

const CSE_LogAnalytics::SFieldRow* CSE_LogAnalytics::FieldTable() { return kFields; }

SE_Result ISE_LogAnalytics::SE_GetLogAnalyticsInterface(ISE_LogAnalytics** out) {
  SE::CSE_EngineContext& context = SE::CSE_EngineContext::Default();
  return SE_GetLogAnalyticsInterface(out, context.LoggerManagerSlot(), context.HttpManagerSlot());
}

SE_Result ISE_LogAnalytics::SE_GetLogAnalyticsInterface(ISE_LogAnalytics** out,
                                                        SE_Logger::SE_LoggerManagerSlot& loggers,
                                                        SE_HTTP::SE_HttpManagerSlot& http) {
  if (!out) return kFail;
  SE_Ref<CSE_LogAnalytics> made = SE_Make<CSE_LogAnalytics>(loggers, http);
  if (!made) return kFail;
  *out = made.Detach();
  return kOk;
}

CSE_LogAnalytics::~CSE_LogAnalytics() {
  UnInitialize();
  m_lock.Reset();
  m_configService.Reset();
}

SE_Result CSE_LogAnalytics::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_LogAnalytics> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {kOk, kFail, kFail});
}

SE_Result CSE_LogAnalytics::SE_EnumProperties(int32_t, int32_t&) { return kFail; }

// ---- set-up ----

SE_Result CSE_LogAnalytics::GetLoggerCfg(uint32_t type, SE_Logger::_LOGGER_CFG_X& config) {
  if (type > 3) return kFail;
  CSE_UAL_Desc8 host(""), path(""), method("");
  if (SE::SE_Failed(ISE_ConfigService::GetURLInfo(m_configService.Get(), "analytics", kLoggerResources[type], host,
                                                  path, method)))
    return kFail;
  config.m_logType = SE_Logger::SE_LOG_TYPE_GET;
  config.m_separator = "=";
  config.m_terminator = "&";
  config.m_directory = m_dataDirectory;
  config.m_server = host;
  config.m_path = path;
  switch (type) {
    case 1:
    case 2:
      config.m_suffixFlag = 1;
      config.m_suffixText = kSuffix;
      break;
    case 3:
      config.m_suffixFlag = 0;
      config.m_cacheToFile = 0;  // feedback is sent at once or not at all
      break;
    default:
      config.m_suffixFlag = 0;
      break;
  }
  return kOk;
}

void CSE_LogAnalytics::InitializeLogger() {
  SE_Ref<SE_Logger::ISE_Logger>* loggers[4] = {&m_start, &m_stop, &m_business, &m_feedback};
  for (uint32_t type = 0; type < 4; ++type) {
    SE_Logger::_LOGGER_CFG_X config;
    // A logger that can't be configured or created leaves its member empty and the others are
    // still attempted. Initialize then decides whether enough of them exist.
    if (GetLoggerCfg(type, config) != kOk) continue;
    SE_Logger::ISE_Logger* logger = nullptr;
    if (SE::SE_Succeeded(m_manager->SE_GetLogger(&logger, config)) && logger) loggers[type]->Attach(logger);
  }
}

void CSE_LogAnalytics::CleanupObjectNode(SParams& params) {
  // The pointer is cast back to the type SE_SetProperty allocated so that the right destructor
  // runs. Clearing it afterwards keeps a second call from freeing the value again.
  std::unique_ptr<CSE_SMValue> dropped(static_cast<CSE_SMValue*>(params.pointer));
  params.pointer = nullptr;
}

SE_Result CSE_LogAnalytics::Initialize(ISE_ConfigService* service, const CSE_UAL_Desc8& dataDirectory) {
  m_configService = SE_Ref<ISE_ConfigService>(service);
  m_dataDirectory = dataDirectory.Length() > 0 ? dataDirectory : CSE_UAL_Desc8(".");
  // Drops the loggers and context of an earlier Initialize. The config service and directory
  // assigned above survive, because UnInitialize doesn't touch them.
  UnInitialize();

  SE_Result result = kFail;
  SE_Logger::_LOGGER_MGR_CFG_X managerConfig;
  managerConfig.m_directory = m_dataDirectory;
  result = SE_Logger::ISE_LoggerManager::SE_GetLoggerManager(*m_loggers, *m_http, m_manager.Out(), managerConfig);
  if (m_manager) InitializeLogger();
  // The start and stop loggers are the required pair; business and feedback may be absent. The
  // lock is created only here, and the methods that test m_lock refuse to work without it.
  if (m_start && m_stop) {
    SE_Ref<SE_OSAL::ISE_OSAL_Lock> lock = SE_Ref<SE_OSAL::ISE_OSAL_Lock>::Adopt(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    if (lock) {
      m_lock = lock;
      result = kOk;
    }
  }
  m_context.Attach(SE_UAL::ISE_UALExecContext::SE_GetNewExecutionContext());
  if (m_context) m_context->SE_RegisterCleanupCallBack(&CSE_LogAnalytics::CleanupObjectNode);
  // Without the start or stop logger the manager's own success stands and the object stays inert.
  if (m_context && !SE::SE_Failed(result)) return result;

  UnInitialize();
  m_lock.Reset();
  m_configService.Reset();
  return kFail;
}

void CSE_LogAnalytics::UnInitialize() {
  // The context is stopped before the loggers are released, since a posted property handled by
  // OnNotify ends up writing to them. The lock and config service are left for the destructor and
  // the failure path of Initialize.
  if (m_context) {
    m_context->SE_StopExectionContext(1, static_cast<uint32_t>(-1));
    m_context.Reset();
  }
  m_manager.Reset();
  m_feedback.Reset();
  m_business.Reset();
  m_stop.Reset();
  m_start.Reset();
}

// ---- fields ----

SE_Result CSE_LogAnalytics::LogStats(const CSE_UAL_Desc8& name, const CSE_SMValue& value, const uint32_t& mask,
                                     const _LOGGER_FIELD_TYPE_E_& type) {
  if (name.Length() == 0 || !m_lock) return kFail;
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  if (!held) return kFail;
  const bool logging = m_loggingEnabled.load() != 0;
  bool failed = false;
  auto write = [&](uint32_t bit, SE_Logger::ISE_Logger* logger, bool enabled) {
    if (!(mask & bit)) return;
    if (!logger || !enabled || !WriteField(logger, name, value, type)) failed = true;
  };
  // Feedback ignores the logging switches, so it works even while session logging is off.
  write(SE_LOGGER_FEEDBACK, m_feedback.Get(), true);
  write(SE_LOGGER_START, m_start.Get(), logging && m_startEnabled);
  write(SE_LOGGER_STOP, m_stop.Get(), logging && m_stopEnabled);
  write(SE_LOGGER_BUSINESS, m_business.Get(), logging && m_businessEnabled.load());
  return failed ? kFail : kOk;
}

SE_Result CSE_LogAnalytics::DoSetProperty(int32_t id, const CSE_SMValue& value) {
  const Row* row = RowOf(id);
  const uint32_t onceBit = row && row->onceBit >= 0 ? (1u << row->onceBit) : 0;
  // The first successful value wins: error_code has once number 3, so its bit is 1 << 3 = 8, and
  // while that bit is set further values are dropped yet reported as success.
  if (onceBit && (m_onceMask.load() & onceBit)) return kOk;  // written once already
  if (!row || row->id != id) return kFail;
  SE_Result r = LogStats(CSE_UAL_Desc8(row->name), value, row->mask, static_cast<_LOGGER_FIELD_TYPE_E_>(row->type));
  // The bit is set only when every requested logger took the value, so after a partial failure the
  // field can be set again.
  if (r == kOk && onceBit) m_onceMask.fetch_or(onceBit);
  return r;
}

SE_Result CSE_LogAnalytics::SetOwnProperty(int32_t id, const CSE_SMValue& value) {
  switch (id) {
    case SE_LogField::SessionId:
      return LogStats(CSE_UAL_Desc8("session_id"), value, SE_LOGGER_START | SE_LOGGER_STOP | SE_LOGGER_BUSINESS,
                      SE_FIELD_DYNAMIC);
    case SE_LogField::BusinessEnabled: {
      if (!m_lock) return kFail;
      SE_OSAL::SE_LockGuard held(m_lock.Get());
      if (!held) return kFail;
      const uint8_t on = static_cast<uint8_t>(value);
      // The flag changes under the same lock LogStats holds while writing, so no field lands
      // between the switch and the reset or flush. Exactly 1 resets the logger; other values flush
      // it.
      m_businessEnabled.store(on);
      if (m_business) {
        if (on == 1)
          m_business->SE_Reset();
        else
          m_business->SE_FlushData();
      }
      return kOk;
    }
    case SE_LogField::LoggingEnabled: {
      if (!m_lock) return kFail;
      SE_OSAL::SE_LockGuard held(m_lock.Get());
      if (!held) return kFail;
      m_loggingEnabled.store(static_cast<uint8_t>(value));
      return kOk;
    }
    default:
      return DoSetProperty(id, value);
  }
}

SE_Result CSE_LogAnalytics::SE_SetProperty(int32_t id, CSE_SMValue value) {
  // These three ids are tested before the table lookup, so they don't depend on having a row.
  if (id == SE_LogField::LoggingEnabled || id == SE_LogField::BusinessEnabled || id == SE_LogField::SessionId)
    return SetOwnProperty(id, value);
  const Row* row = RowOf(id);
  if (!row) return kFail;
  if (row->immediate == 1) return DoSetProperty(id, value);
  // Rows that are not applied at once go through the object's own context.
  if (!m_context) return kFail;
  std::unique_ptr<CSE_SMValue> copy = SE_MakeUnique<CSE_SMValue>(value);
  if (!copy) return kFail;
  SParams p;
  p.sender = static_cast<ISE_BaseEx*>(this);
  p.messageId = 0;
  p.value = static_cast<uint32_t>(id);
  p.pointer = copy.get();
  // If posting fails, copy still owns the value and frees it on return.
  if (SE::SE_Failed(m_context->SE_PostMessage(this, p))) return kFail;
  copy.release();  // the message owns the copy now: OnNotify or CleanupObjectNode frees it
  return kOk;
}

SE_Result CSE_LogAnalytics::OnNotify(SParams& params) {
  // The sender is compared through the same base cast used when posting, so the addresses match. A
  // message rejected here keeps its pointer, as ownership is taken only on the next line.
  if (params.sender != static_cast<ISE_BaseEx*>(this) || params.messageId != 0 || !params.pointer) return kFail;
  std::unique_ptr<CSE_SMValue> value(static_cast<CSE_SMValue*>(params.pointer));
  SE_Result r = SetOwnProperty(static_cast<int32_t>(params.value), *value);
  return r == kOk ? kOk : kFail;
}

SE_Result CSE_LogAnalytics::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (id == SE_LogField::LoggingEnabled) {
    value = static_cast<uint32_t>(m_loggingEnabled.load());
    return kOk;
  }
  if (id == SE_LogField::OutcomeWritten) {
    // Bit 0 belongs to "outcome", the row whose once number is 0, so this yields 1 once that field
    // has been written and 0 after a send or flush.
    value = m_onceMask.load() & 1u;
    return kOk;
  }
  return kFail;
}

// ---- records ----

SE_Result CSE_LogAnalytics::SE_SendData(const uint32_t& mask, uint8_t noSend, CSE_UAL_Desc8* copyFile) {
  if (!m_lock) return kFail;
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  if (!held) return kFail;
  bool failed = false;
  if ((mask & SE_LOGGER_FEEDBACK) && m_feedback) {
    if (SE::SE_Failed(m_feedback->SE_SendData(noSend, copyFile))) failed = true;
    m_feedback->SE_FlushData();
  }
  const bool logging = m_loggingEnabled.load() != 0;
  SE_Logger::ISE_Logger* sessionLoggers[3] = {m_start.Get(), m_stop.Get(), m_business.Get()};
  const uint32_t bits[3] = {SE_LOGGER_START, SE_LOGGER_STOP, SE_LOGGER_BUSINESS};
  for (int i = 0; i < 3; ++i) {
    // Unlike in LogStats, a missing logger or disabled logging is skipped without counting as a
    // failure.
    if (!(mask & bits[i]) || !sessionLoggers[i] || !logging) continue;
    if (SE::SE_Failed(sessionLoggers[i]->SE_SendData(noSend, copyFile))) failed = true;
    m_onceMask.store(0);  // the next session may write the once fields again
  }
  return failed ? kFail : kOk;
}

void CSE_LogAnalytics::SE_EnableLogging(const uint32_t& mask, uint8_t on) {
  if (!m_lock) return;
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  if (!held) return;
  if (mask & SE_LOGGER_START) {
    m_startEnabled = on;
    if (on == 1 && m_start) m_start->SE_Reset();
  }
  if (mask & SE_LOGGER_STOP) {
    m_stopEnabled = on;
    if (on == 1 && m_stop) m_stop->SE_Reset();
  }
  // Business has no flag to store here; it is switched through the BusinessEnabled property, and
  // this call only resets its logger.
  if ((mask & SE_LOGGER_BUSINESS) && on == 1 && m_business) m_business->SE_Reset();
}

SE_Result CSE_LogAnalytics::SE_FlushAnalyticsData(const uint32_t& mask) {
  if ((mask & SE_LOGGER_START) && m_start) m_start->SE_FlushData();
  if ((mask & SE_LOGGER_STOP) && m_stop) m_stop->SE_FlushData();
  if ((mask & SE_LOGGER_BUSINESS) && m_business) m_business->SE_FlushData();
  if ((mask & SE_LOGGER_FEEDBACK) && m_feedback) m_feedback->SE_FlushData();
  // The once fields open again for all loggers, whatever the mask selected.
  m_onceMask.store(0);
  return 0;
}

void CSE_LogAnalytics::SE_FlushCommonFields() {
  // Fields are written into the loggers under the lock (LogStats), from the device's thread among others:
  // their common fields are emptied under it too.
  if (!m_lock) return;
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  if (!held) return;
  if (m_start) m_start->SE_FlushCommonFields();
  if (m_stop) m_stop->SE_FlushCommonFields();
  if (m_business) m_business->SE_FlushCommonFields();
}

SE_Result CSE_LogAnalytics::SE_SendCachedData() {
  if (!m_manager) return kFail;
  SE_Result r = m_manager->SE_SendCachedData();
  // Tested before the general failure check so that a refusal reaches the caller as busy, distinct
  // from kFail.
  if (r == SE_Logger::SE_LOGGER_CACHED_REFUSED) return SE::SE_PLAYER_BUSY;
  return SE::SE_Failed(r) ? kFail : kOk;
}
