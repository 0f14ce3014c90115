/*
 * Turns the 168-byte wire record of a viewer into a struct, then publishes that struct as four
 * properties. The reader checks the length once for the whole record and keeps raw values; ending
 * the names and limiting the client type happens on publishing.
 */
#include "TBIL/Session/PeerIdentity.h"

#include <cstring>

#include "NAL/NetAddress.h"
#include "UAL/Desc.h"

bool SE_ReadPeerIdentity(const uint8_t* b, uint32_t available, _tsPeerIdentity& out) {
  if (!b || available < _tsPeerIdentity::kSize) return false;
  std::memcpy(out.address, b, 4);
  // Joining bytes low first gives the same unit on any host: 0x41, 0x00 becomes 0x0041.
  for (int i = 0; i < 16; ++i) out.firstName[i] = static_cast<uint16_t>(b[4 + 2 * i] | (b[5 + 2 * i] << 8));
  for (int i = 0; i < 64; ++i) out.secondName[i] = static_cast<uint16_t>(b[36 + 2 * i] | (b[37 + 2 * i] << 8));
  out.clientType = static_cast<uint32_t>(b[164]) | (static_cast<uint32_t>(b[165]) << 8) |
                   (static_cast<uint32_t>(b[166]) << 16) | (static_cast<uint32_t>(b[167]) << 24);
  return true;
}

void SE_GetPeerIdentity(_tsPeerIdentity& identity, ISE_SMPropSet* set) {
  if (!set) return;
  identity.firstName[15] = 0;
  identity.secondName[63] = 0;
  uint32_t raw = 0;
  std::memcpy(&raw, identity.address, 4);  // as it lies in a socket address
  char text[32] = {};
  SE_NAL::CSE_NAL_NetAddress(raw).GetIPAddressString(text, sizeof text - 1);
  set->SE_SetProperty(SE_PeerProp::Address, CSE_SMValue(CSE_UAL_Desc16(text)));
  set->SE_SetProperty(SE_PeerProp::FirstName, CSE_SMValue(CSE_UAL_Desc16(identity.firstName)));
  set->SE_SetProperty(SE_PeerProp::SecondName, CSE_SMValue(CSE_UAL_Desc16(identity.secondName)));
  // A type of 12 is published as 0, while identity.clientType keeps 12.
  const uint32_t type = identity.clientType >= 1 && identity.clientType <= 9 ? identity.clientType : 0;
  set->SE_SetProperty(SE_PeerProp::ClientType, CSE_SMValue(type));
}
