// The start-up record the tests start an engine with: its data folder, a 10 KiB HTTP cache and the
// configuration service's client id, application version and device id.
#pragma once

#include <string>

#include "Engine/ConfigData.h"

namespace SE_Test {

inline _tsConfigData EngineRecord(const std::string& dataDirectory) {
  _tsConfigData record;
  record.m_httpData.m_dataDirectory = dataDirectory.c_str();
  record.m_httpData.m_size = 10240;
  record.m_configServiceData.m_clientId = "tpm-iphone";
  record.m_configServiceData.m_appVersion = "1.0";
  record.m_configServiceData.m_deviceId = "dev1";
  return record;
}

}  // namespace SE_Test
