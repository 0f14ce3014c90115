/*
 * Copies the arguments of one connect field by field; the copy constructor assigns through here as
 * well, so a new field has to be listed here or it is not carried over.
 */
#include "TBIL/CPS/CPSParams.h"

#include <cstring>

_tsCPSConnParams& _tsCPSConnParams::operator=(const _tsCPSConnParams& o) {
  if (this == &o) return *this;
  m_flags = o.m_flags;
  // An overwritten record may still hold an earlier id, whose bytes must not survive beside length
  // 0.
  if (o.m_finderIdLength != 0)
    std::memcpy(m_finderId, o.m_finderId, sizeof m_finderId);
  else
    std::memset(m_finderId, 0, sizeof m_finderId);
  m_finderIdLength = o.m_finderIdLength;
  m_deviceAddress = o.m_deviceAddress;
  // The relay address is the relay attempt's own, filled from the relay reply.
  m_devicePort = o.m_devicePort;
  m_relayPort = o.m_relayPort;
  m_deviceUdpPort = o.m_deviceUdpPort;
  m_capBit5 = o.m_capBit5;
  m_capBit4 = o.m_capBit4;
  m_userList = o.m_userList;
  m_userModes = o.m_userModes;
  m_extra = o.m_extra;
  return *this;
}
