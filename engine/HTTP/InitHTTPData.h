// The start-up record of the HTTP layer.
//
// The engine's start-up fills one from the user interface's start-up record and hands it to
// SE_HTTP::ISE_HttpManager::SE_HttpInitialize before anything else starts the layer; components that start
// the layer later (the logger manager, the JSON HTTP request manager) pass one built with the defaults, and
// their record is ignored because the first one wins.
#pragma once

#include <cstdint>

#include "UAL/Desc.h"

namespace SE_HTTP {

struct SE_InitHTTPData {
  // Directory ".", cache bound 2097152 bytes, flags and proxy port 0, empty proxy texts, user agent
  // "tpm-iphone", no extra CA file.
  SE_InitHTTPData();
  ~SE_InitHTTPData();

  CSE_UAL_Desc8 m_dataDir;         // where the response cache keeps its files
  uint32_t m_cacheBound;           // largest total of cached responses, in bytes
  uint32_t m_flags;                // copy of the engine's start-up flags; carried, never read here
  CSE_UAL_Desc16 m_proxyHost;
  CSE_UAL_Desc16 m_proxyUser;
  CSE_UAL_Desc16 m_proxyPassword;  // a secret: never logged, wiped when the record goes
  uint32_t m_proxyPort;
  CSE_UAL_Desc8 m_userAgent;       // sent by every connection
  // Extra CA certificate file (PEM) trusted for HTTPS besides the system store. Empty: the setting
  // SE_UAL::SE_SettingKey::HttpCaFile decides (empty there too: the system store only).
  CSE_UAL_Desc8 m_caFile;
};

}  // namespace SE_HTTP
