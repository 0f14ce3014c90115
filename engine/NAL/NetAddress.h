// Address types of the socket layer.
//
// CSE_NAL_NetAddress holds an IPv4 address exactly as it lies in a socket address: network byte order, the
// four numbers of the dotted text in that order in memory. CSE_NAL_SockAddress adds a 16-bit port, whose
// byte order depends on where the address comes from: ports given to the layer (bind, connect, send-to,
// proxy address) are in host order; ports the layer reports for peers and local addresses are in network
// order (see SockConn.h for the full table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace SE_NAL {

class CSE_NAL_NetAddress {
 public:
  // 0 (0.0.0.0).
  CSE_NAL_NetAddress() = default;
  // The value as it lies in a socket address (network order).
  explicit CSE_NAL_NetAddress(uint32_t value) : m_addr(value) {}
  // Dotted decimal parsed as inet_addr does; text that is no address (or null) gives 0xFFFFFFFF.
  explicit CSE_NAL_NetAddress(const char* text);

  uint32_t GetIPAddressInteger() const { return m_addr; }
  // Writes the dotted-decimal text into buffer: at most size characters and no terminating zero (callers
  // pass zeroed buffers). Returns 1 when the whole text fitted, else 0 (also for size 0).
  int32_t GetIPAddressString(char* buffer, uint32_t size) const;
  // The dotted-decimal text.
  std::string ToString() const;

  bool operator==(const CSE_NAL_NetAddress& o) const { return m_addr == o.m_addr; }
  bool operator!=(const CSE_NAL_NetAddress& o) const { return m_addr != o.m_addr; }

 private:
  uint32_t m_addr = 0;
};

class CSE_NAL_SockAddress {
 public:
  // Address 0, port 0.
  CSE_NAL_SockAddress() = default;
  CSE_NAL_SockAddress(const CSE_NAL_NetAddress& address, uint16_t port) : m_address(address), m_port(port) {}

  const CSE_NAL_NetAddress& GetNetAddress() const { return m_address; }
  void SetNetAddress(const CSE_NAL_NetAddress& address) { m_address = address; }
  uint16_t GetPort() const { return m_port; }
  void SetPort(uint16_t port) { m_port = port; }

  bool operator==(const CSE_NAL_SockAddress& o) const { return m_address == o.m_address && m_port == o.m_port; }

 private:
  CSE_NAL_NetAddress m_address;
  uint16_t m_port = 0;
};

// How to reach a destination through a proxy. The only type in use is 1, an HTTP proxy that accepts
// CONNECT; the handshake is the same whatever the type. The proxy address's port is in host order. User
// name and password are owned copies (absent when not given); they are never logged, and the copies are
// wiped when the record goes.
class CSE_NAL_ProxyInfo {
 public:
  enum EProxyType : uint32_t { SE_PROXY_HTTP = 1 };

  CSE_NAL_ProxyInfo() = default;
  // user and password may be null (absent).
  CSE_NAL_ProxyInfo(uint32_t type, const CSE_NAL_SockAddress& address, const char* user, const char* password);
  CSE_NAL_ProxyInfo(const CSE_NAL_ProxyInfo& o) = default;
  CSE_NAL_ProxyInfo& operator=(const CSE_NAL_ProxyInfo& o);
  ~CSE_NAL_ProxyInfo();

  uint32_t GetType() const { return m_type; }
  const CSE_NAL_SockAddress& GetAddress() const { return m_address; }
  // Null when absent.
  const char* GetUserName() const { return m_user ? m_user->c_str() : nullptr; }
  const char* GetPassword() const { return m_password ? m_password->c_str() : nullptr; }

 private:
  void Wipe();

  uint32_t m_type = SE_PROXY_HTTP;
  CSE_NAL_SockAddress m_address;
  std::optional<std::string> m_user;
  std::optional<std::string> m_password;
};

}  // namespace SE_NAL
