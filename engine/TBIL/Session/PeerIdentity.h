// The identity of another viewer, as a device reply or event carries it (168 bytes in the payload):
//   0   4 IPv4 address, network byte order
//   4  32 first name: 16 UTF-16 units, zero-terminated within the field
//  36 128 second name: 64 UTF-16 units, zero-terminated within the field
// 164   4 client type, 1-9 (other values count as 0)
#pragma once

#include <cstdint>

#include "SM/PropSet.h"

struct _tsPeerIdentity {
  static constexpr uint32_t kSize = 168;
  uint8_t address[4] = {};     // network byte order
  uint16_t firstName[16] = {};
  uint16_t secondName[64] = {};
  uint32_t clientType = 0;
};

// Property ids SE_GetPeerIdentity sets.
namespace SE_PeerProp {
constexpr int32_t FirstName = 5001;
constexpr int32_t Address = 5005;
constexpr int32_t SecondName = 5007;
constexpr int32_t ClientType = 5011;
}  // namespace SE_PeerProp

// Reads the record from bytes (little-endian units): true, or false (out untouched) when fewer than 168
// bytes are available.
bool SE_ReadPeerIdentity(const uint8_t* bytes, uint32_t available, _tsPeerIdentity& out);

// Sets 5005 (the address as dotted UTF-16 text), 5001 and 5007 (the names) and 5011 (the client type) of
// set. Writes a zero into the last unit of each name field first, so an unterminated name is cut to 15
// or 63 units.
void SE_GetPeerIdentity(_tsPeerIdentity& identity, ISE_SMPropSet* set);
