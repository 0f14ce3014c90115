/*
 * Sets the start-up defaults and wipes the proxy password before the member itself is destroyed.
 */
#include "HTTP/InitHTTPData.h"

namespace SE_HTTP {

SE_InitHTTPData::SE_InitHTTPData()
    : m_dataDir("."),
      m_cacheBound(0x200000),
      m_flags(0),
      m_proxyPort(0),
      m_userAgent("tpm-iphone"),
      m_caFile("") {}

SE_InitHTTPData::~SE_InitHTTPData() { m_proxyPassword.SE_Wipe(); }

}  // namespace SE_HTTP
