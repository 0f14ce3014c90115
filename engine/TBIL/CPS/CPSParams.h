// The records the device session hands to the connection path selector (TBIL/CPS/TBCPS.h): what the
// selector is set up with, and the arguments of one connect. Plain values, copied by the selector and by
// each connection attempt.
#pragma once

#include <cstdint>

#include "Engine/ConfigData.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

class ISE_TBIL;

// Given to ISE_TBCPS::Initialize; the selector copies it and lends the pointers to its attempts (none of
// them is referenced: the device session that owns the selector owns them too).
struct _tsCPSInitParams {
  CSE_UAL_Desc16 m_name;                     // copied along, read by nobody
  ISE_TBIL* m_device = nullptr;              // device interface: proxy settings of the TCP connections
  ISE_SMExecContext* m_context = nullptr;    // the device library's execution context
  ISE_SMPropSet* m_deviceProps = nullptr;    // the session's properties (relay client details)
  _SE_ConfigData m_config;                   // its configuration service and data directory are used
};

// Path kinds of a connect (the session sets exactly one).
namespace SE_CPSFlag {
constexpr uint32_t Direct = 1;
constexpr uint32_t Lan = 2;
constexpr uint32_t Wan = 4;
}  // namespace SE_CPSFlag

// The arguments of one connect, made by the device session.
//
// Assigning one record to another copies every field except the relay address, which belongs to the
// relay attempt that fills it from the relay reply; the finder id is copied only when the source's length
// is not 0, otherwise it becomes 16 zero bytes. A copy made by construction follows the same rule.
struct _tsCPSConnParams {
  _tsCPSConnParams() = default;
  _tsCPSConnParams(const _tsCPSConnParams& o) { *this = o; }
  _tsCPSConnParams& operator=(const _tsCPSConnParams& o);

  uint32_t m_flags = 0;               // SE_CPSFlag
  uint8_t m_finderId[16] = {};
  uint32_t m_finderIdLength = 0;      // 16, or 0 without a finder id
  CSE_UAL_Desc16 m_deviceAddress;     // dotted IPv4
  CSE_UAL_Desc16 m_relayAddress;      // set by a relay attempt from the relay reply
  uint16_t m_devicePort = 0;
  uint16_t m_relayPort = 0;
  int16_t m_deviceUdpPort = 0;
  uint8_t m_capBit5 = 0;              // capability bit 5 (value 32) of device property 210
  uint8_t m_capBit4 = 0;              // capability bit 4 (value 16) of device property 210
  uint8_t m_userList = 0;             // the user gave his own order of modes
  CSE_UAL_Desc16 m_userModes;         // mode names separated by commas
  CSE_UAL_Desc8 m_extra;              // copied, never read
};
