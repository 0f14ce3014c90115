// The engine's internal configuration record, handed by the player to the components it starts (the
// device library, the account session, the analytics objects and the guide manager).
//
// The player fills one from the user interface's start-up record: the start-up flags, the configuration
// service once it exists, the top-level proxy and the HTTP record (data directory, size value and the
// HTTP proxy). Receivers copy what they need; the record holds no reference on the configuration service
// (its owner, the player, keeps the service alive while the record is in use). The proxy password is a
// secret: never logged.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

class ISE_ConfigService;

// A proxy: host, port, user name and password (UTF-16 texts).
struct _tsProxyData {
  CSE_UAL_Desc16 m_host;
  uint32_t m_port = 0;
  CSE_UAL_Desc16 m_user;
  CSE_UAL_Desc16 m_password;
};

// The HTTP layer's part: data directory (where caches live), size value (the response cache bound) and the
// proxy the HTTP layer uses.
struct _tsHttpData {
  CSE_UAL_Desc8 m_dataDir{"."};
  uint32_t m_size = 0x200000;
  _tsProxyData m_proxy;
};

struct _SE_ConfigData {
  uint32_t m_flags = 0;
  ISE_ConfigService* m_pConfigService = nullptr;  // not referenced by the record
  _tsProxyData m_proxy;
  _tsHttpData m_httpData;
};
