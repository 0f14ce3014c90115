/*
 * Keeps a map from address text to an admission count: Admit and Revoke cut the host down with
 * AddressOf and move the count under the lock, while IsAllowed only looks for the key.
 */
#include "C2P2/C2P2PeerFilter.h"

#include "OSAL/Lock.h"

namespace SE_C2P2 {

CSE_C2P2PeerFilter* CSE_C2P2PeerFilter::SE_GetInstance() {
  return SE_MakeInit<CSE_C2P2PeerFilter>([](CSE_C2P2PeerFilter* f) {
           f->m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
           return static_cast<bool>(f->m_lock);
         })
      .Detach();
}

CSE_C2P2PeerFilter::~CSE_C2P2PeerFilter() { m_lock.Reset(); }

std::string CSE_C2P2PeerFilter::AddressOf(const CSE_UAL_Desc8& host) {
  if (!host.Data()) return std::string();
  std::string text(host.Data(), host.Length());
  return text.substr(0, text.find(':'));
}

bool CSE_C2P2PeerFilter::Admit(const CSE_UAL_Desc8& host) {
  const std::string address = AddressOf(host);
  if (address.empty()) return false;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return false;
  // A new address starts at 0, so its first admission counts 1.
  ++m_admitted[address];
  return true;
}

void CSE_C2P2PeerFilter::Revoke(const CSE_UAL_Desc8& host) {
  const std::string address = AddressOf(host);
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return;
  auto it = m_admitted.find(address);
  if (it == m_admitted.end()) return;
  // The entry must go at zero, because IsAllowed tests presence, not the count.
  if (--it->second == 0) m_admitted.erase(it);
}

bool CSE_C2P2PeerFilter::IsAllowed(const CSE_UAL_Desc8& address) const {
  if (!address.Data() || address.Length() == 0) return false;
  const std::string text(address.Data(), address.Length());
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return g && m_admitted.count(text) != 0;
}

}  // namespace SE_C2P2
