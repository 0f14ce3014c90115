/*
 * Gives the engine record its defaults and maps an HTTP record onto the HTTP layer's start-up
 * record.
 */
#include "Engine/ConfigData.h"

#include "HTTP/InitHTTPData.h"

_SE_ConfigData::_SE_ConfigData() {
  m_httpData.m_dataDirectory = ".";
  m_httpData.m_size = 0x200000;
}

void SE_FillHttpInitData(uint32_t flags, const _tsHttpData& data, SE_HTTP::SE_InitHTTPData& http) {
  http.m_dataDir = data.m_dataDirectory;
  http.m_cacheBound = data.m_size;
  // The HTTP record has no flags of its own, so the caller passes them in.
  http.m_flags = flags;
  http.m_proxyHost = data.m_proxy.m_host;
  http.m_proxyUser = data.m_proxy.m_user;
  http.m_proxyPassword = data.m_proxy.m_password;
  http.m_proxyPort = data.m_proxy.m_port;
}
