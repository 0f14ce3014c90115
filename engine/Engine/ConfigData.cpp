#include "Engine/ConfigData.h"

_SE_ConfigData::_SE_ConfigData() {
  m_httpData.m_dataDirectory = ".";
  m_httpData.m_size = 0x200000;
}
