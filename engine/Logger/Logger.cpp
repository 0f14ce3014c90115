/*
 * Gives the configuration and index structs their starting values, so every numeric field is
 * defined before callers override it.
 */
#include "Logger/Logger.h"

namespace SE_Logger {

// The empty server must be replaced before uploading, since CSE_LogSender::Init fails on it.
_LOGGER_CFG_X::_LOGGER_CFG_X()
    : m_logType(SE_LOG_TYPE_GET),
      m_cacheToFile(1),
      m_urlEncode(1),
      m_separator("="),
      m_terminator("&"),
      m_directory(""),
      m_server(""),
      m_path(""),
      m_requestTimeout(4000),
      m_suffixFlag(1),
      m_suffixText("") {}

_LOGGER_MGR_CFG_X::_LOGGER_MGR_CFG_X() : m_directory("") {}

// Log type 0 is neither GET nor POST, so ProcessNextRequest fails a record whose type was never
// filled in.
_CACHE_LOG_INFO_X::_CACHE_LOG_INFO_X()
    : m_kind(SE_CACHE_LOG_FIELD),
      m_server(""),
      m_path(""),
      m_logType(0),
      m_cacheFile(""),
      m_suffixFlag(0),
      m_suffixText("") {}

_LOG_RECORD_CFG_X::_LOG_RECORD_CFG_X() : m_urlEncode(1), m_separator("="), m_terminator("&") {}

}  // namespace SE_Logger
