// The addresses the media objects answer: the devices of the open copy-to/play-to sessions.
//
// The local HTTP server listens on every interface, so anyone on the network could otherwise fetch the
// phone's media while a name is registered. A session admits its device's address when the device accepts
// the session and revokes it when the session closes or goes away; a media object answers a request only
// when the peer's address is admitted at that moment. Admissions are counted per address, so two sessions
// with one device keep it admitted until both have ended.
//
// Addresses are compared as the text of the session's host (the part before the port) against the dotted
// address the server reports for the peer, so a session names its device by its numeric address.
//
// One filter is made per client and shared by its sessions and media objects (each holds a reference).
// All operations lock; none calls out.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "UAL/Desc.h"

namespace SE_C2P2 {

class CSE_C2P2PeerFilter final : public ISE_Base {
 public:
  // A new filter with nothing admitted, one reference; null when it cannot be made.
  static CSE_C2P2PeerFilter* SE_GetInstance();

  // Counts one admission of host's address ("address:port" or "address"); false when host has none.
  bool Admit(const CSE_UAL_Desc8& host);
  // Gives back one admission of host's address.
  void Revoke(const CSE_UAL_Desc8& host);
  // True when address (dotted text) is admitted.
  bool IsAllowed(const CSE_UAL_Desc8& address) const;

  // The address part of a host text: before the first ':' (empty when there is none).
  static std::string AddressOf(const CSE_UAL_Desc8& host);

 private:
  SE_MAKE_FRIENDS;
  CSE_C2P2PeerFilter() = default;
  ~CSE_C2P2PeerFilter() override;

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  std::map<std::string, uint32_t> m_admitted;
};

}  // namespace SE_C2P2
