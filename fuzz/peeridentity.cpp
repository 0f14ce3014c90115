// The 168-byte viewer identity inside device replies and events, read and turned into properties.
#include <cstddef>
#include <cstdint>

#include "SM/PropSet.h"
#include "TBIL/Session/PeerIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  _tsPeerIdentity id;
  if (!SE_ReadPeerIdentity(data, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size), id)) return 0;
  CSE_SMPropSet* set = CSE_SMPropSet::SE_CreateInstance();  // one reference, ours
  if (!set) return 0;
  SE_GetPeerIdentity(id, set);
  set->ReleaseRef();
  return 0;
}
