// The start-up records the user interface hands to the engine, and the engine's own configuration record
// that the player passes on to the device library, the account session, the analytics and the guide.
//
// _tsConfigData is filled by the user interface before SE::SE_Engine::SE_Initialize: flags, a proxy record,
// the HTTP record (data directory, a size value, its own proxy record), the configuration-service identity
// (client id, application version, device id) and a final flag byte that the engine never reads.
// _SE_ConfigData is the engine-internal record: flags, the configuration service (not referenced), the
// proxy record and the HTTP record.
//
// These are plain values copied by value; proxy passwords are secrets and are never logged.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

class ISE_ConfigService;
namespace SE_HTTP {
struct SE_InitHTTPData;
}

// A proxy: host, port, user name and password (UTF-16 texts); empty texts and port 0 when there is none.
struct _tsProxyData {
  CSE_UAL_Desc16 m_host;
  uint32_t m_port = 0;
  CSE_UAL_Desc16 m_user;
  CSE_UAL_Desc16 m_password;  // a secret: never logged
};

// The HTTP settings: data directory (where caches and logs live), the response-cache size value and the
// HTTP layer's proxy.
struct _tsHttpData {
  CSE_UAL_Desc8 m_dataDirectory;
  uint32_t m_size = 0;
  _tsProxyData m_proxy;
};

// Who the client is towards the services: client id, application version and the phone's device id.
struct _tsConfigServiceData {
  CSE_UAL_Desc8 m_clientId;
  CSE_UAL_Desc8 m_appVersion;
  CSE_UAL_Desc8 m_deviceId;
};

struct _tsConfigData {
  uint32_t m_flags = 0;
  _tsProxyData m_proxy;
  _tsHttpData m_httpData;
  _tsConfigServiceData m_configServiceData;
  uint8_t m_flag = 0;  // the user interface's own; the engine never reads it
};

struct _SE_ConfigData {
  // Flags 0, no configuration service, empty texts, data directory "." and size 0x200000.
  _SE_ConfigData();

  uint32_t m_flags = 0;
  ISE_ConfigService* m_configService = nullptr;  // not referenced
  _tsProxyData m_proxy;
  _tsHttpData m_httpData;
};

// Fills the HTTP layer's start-up record from an HTTP record: its data directory, its size value as the
// cache bound, its proxy, and the engine flags. The user agent is left as it is.
void SE_FillHttpInitData(uint32_t flags, const _tsHttpData& data, SE_HTTP::SE_InitHTTPData& http);
