/*
 * Converts IPv4 addresses between dotted text and their network-order value, and keeps a proxy
 * record's owned credentials, which assignment and destruction both discard through Wipe.
 */
#include "NAL/NetAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

namespace SE_NAL {

CSE_NAL_NetAddress::CSE_NAL_NetAddress(const char* text) : m_addr(text ? inet_addr(text) : INADDR_NONE) {}

std::string CSE_NAL_NetAddress::ToString() const {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = m_addr;
  if (!inet_ntop(AF_INET, &a, text, sizeof text)) return std::string();
  return text;
}

int32_t CSE_NAL_NetAddress::GetIPAddressString(char* buffer, uint32_t size) const {
  if (!buffer || size == 0) return 0;
  std::string text = ToString();
  size_t n = text.size() < size ? text.size() : size;
  memcpy(buffer, text.data(), n);
  return text.size() <= size ? 1 : 0;
}

CSE_NAL_ProxyInfo::CSE_NAL_ProxyInfo(uint32_t type, const CSE_NAL_SockAddress& address, const char* user,
                                     const char* password)
    : m_type(type), m_address(address) {
  if (user) m_user.emplace(user);
  if (password) m_password.emplace(password);
}

CSE_NAL_ProxyInfo& CSE_NAL_ProxyInfo::operator=(const CSE_NAL_ProxyInfo& o) {
  // On self-assignment, Wipe would destroy the very strings about to be copied.
  if (this != &o) {
    Wipe();
    m_type = o.m_type;
    m_address = o.m_address;
    m_user = o.m_user;
    m_password = o.m_password;
  }
  return *this;
}

CSE_NAL_ProxyInfo::~CSE_NAL_ProxyInfo() { Wipe(); }

void CSE_NAL_ProxyInfo::Wipe() {
  // Clearing must precede reset, which frees the memory; unlike memset, explicit_bzero is not
  // optimised away.
  if (m_password && !m_password->empty()) explicit_bzero(m_password->data(), m_password->size());
  m_password.reset();
  m_user.reset();
}

}  // namespace SE_NAL
