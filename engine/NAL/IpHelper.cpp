/*
 * Lists the machine's IPv4 network adapters by asking the system through ioctl calls on a datagram
 * socket. A refresh builds one record per adapter, and SE_GetNext wraps a record in an info object
 * that shares it, so infos stay readable after a refresh or after the list is gone. The record's
 * address in memory is also the cursor of the walk: a caller starts with null and passes back the
 * info it got last.
 */
#include "NAL/IpHelper.h"

#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "NAL/NALResults.h"

namespace SE_NAL {
namespace {

struct AdapterRecord {
  std::string name;
  sockaddr address{};
  bool hasMask = false;
  sockaddr mask{};
};
using RecordPtr = std::shared_ptr<const AdapterRecord>;

// The IPv4 address of a socket address: 1, or 0 when it is not one.
int32_t ToNetAddress(const sockaddr& sa, CSE_NAL_NetAddress& out) {
  // Another address family leaves out untouched.
  if (sa.sa_family != AF_INET) return 0;
  sockaddr_in in{};
  memcpy(&in, &sa, sizeof in);
  out = CSE_NAL_NetAddress(in.sin_addr.s_addr);
  return 1;
}

class CSE_NetworkAdapterInfo final : public ISE_NAL_IpHelper::ISE_NetworkAdapterInfo {
 public:
  explicit CSE_NetworkAdapterInfo(RecordPtr record) : m_record(std::move(record)) {}

  uint32_t SE_GetType() override {
    return m_record ? ISE_NAL_IpHelper::SE_TypeFromName(m_record->name.c_str()) : ISE_NAL_IpHelper::SE_ADAPTER_NONE;
  }
  int32_t SE_GetIpAdddress(CSE_NAL_NetAddress& out) override {
    return m_record ? ToNetAddress(m_record->address, out) : 0;
  }
  int32_t SE_GetMaskAdddress(CSE_NAL_NetAddress& out) override {
    return m_record && m_record->hasMask ? ToNetAddress(m_record->mask, out) : 0;
  }
  int32_t SE_GetAdapterName(char* buffer, uint32_t size) override {
    if (!m_record || !buffer) return 0;
    strncpy(buffer, m_record->name.c_str(), size);
    return 1;
  }
  const AdapterRecord* Record() const { return m_record.get(); }

 private:
  ~CSE_NetworkAdapterInfo() override = default;
  RecordPtr m_record;
};

class CSE_NetworkAdapterList final : public ISE_NAL_IpHelper::ISE_NetworkAdapterList {
 public:
  CSE_NetworkAdapterList() : m_socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

  SE::SE_Result SE_RefreshAdapterList() override {
    // Cleared before anything can fail, so a failed refresh leaves an empty list.
    m_records.clear();
    if (m_socket < 0) return SE_NAL_FAIL;
    // Ask with a growing buffer until the answer leaves room for one more entry (it was then complete).
    std::vector<char> buf;
    ifconf ifc{};
    // With a 40-byte ifreq and one adapter, the 64-byte try leaves 24 bytes, too few to tell a
    // full answer from a cut one; 96 bytes leave 56 and end the loop.
    for (size_t size = 64;; size += 32) {
      if (size > (1u << 20)) return SE_NAL_FAIL;
      buf.assign(size, 0);
      // The call overwrites ifc_len with the bytes written and assign may move the buffer, so both
      // fields are set again on each pass.
      ifc.ifc_len = static_cast<int>(size);
      ifc.ifc_buf = buf.data();
      if (ioctl(m_socket, SIOCGIFCONF, &ifc) != 0) return SE_NAL_FAIL;
      if (size - static_cast<size_t>(ifc.ifc_len) >= sizeof(ifreq)) break;
    }
    size_t count = static_cast<size_t>(ifc.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
      ifreq entry{};
      memcpy(&entry, buf.data() + i * sizeof(ifreq), sizeof entry);
      ifreq query{};
      memcpy(query.ifr_name, entry.ifr_name, IFNAMSIZ);
      // The flags are not used; the query only drops an adapter that no longer answers.
      if (ioctl(m_socket, SIOCGIFFLAGS, &query) != 0) continue;
      auto rec = std::make_shared<AdapterRecord>();
      // strnlen keeps the read inside the field should the name fill it without a terminator.
      rec->name.assign(entry.ifr_name, strnlen(entry.ifr_name, IFNAMSIZ));
      rec->address = entry.ifr_addr;
      ifreq mask{};
      memcpy(mask.ifr_name, entry.ifr_name, IFNAMSIZ);
      if (ioctl(m_socket, SIOCGIFNETMASK, &mask) == 0) {
        rec->hasMask = true;
        rec->mask = mask.ifr_netmask;
      }
      // Each new record goes in front: the list ends up in the reverse of the system's order.
      m_records.insert(m_records.begin(), std::move(rec));
    }
    return SE_NAL_OK;
  }

  ISE_NAL_IpHelper::ISE_NetworkAdapterInfo* SE_GetNext(ISE_NAL_IpHelper::ISE_NetworkAdapterInfo* previous) override {
    size_t index = 0;
    if (previous) {
      const AdapterRecord* prev = static_cast<CSE_NetworkAdapterInfo*>(previous)->Record();
      size_t i = 0;
      while (i < m_records.size() && m_records[i].get() != prev) ++i;
      // A refresh makes new record objects, so an info from before it is not found and the walk
      // ends.
      if (i == m_records.size()) return nullptr;
      index = i + 1;
    }
    if (index >= m_records.size()) return nullptr;
    return SE_Make<CSE_NetworkAdapterInfo>(m_records[index]).Detach();
  }

 private:
  ~CSE_NetworkAdapterList() override {
    if (m_socket >= 0) close(m_socket);
  }
  int m_socket;
  std::vector<RecordPtr> m_records;
};

}  // namespace

// The text may match anywhere in the name and the first test that fits wins: veth0 counts as
// Ethernet, while wlan0 fits none and is SE_ADAPTER_OTHER.
uint32_t ISE_NAL_IpHelper::SE_TypeFromName(const char* name) {
  if (!name) return SE_ADAPTER_NONE;
  if (strstr(name, "eth")) return SE_ADAPTER_ETHERNET;
  if (strstr(name, "lo")) return SE_ADAPTER_LOOPBACK;
  if (strstr(name, "ppp")) return SE_ADAPTER_PPP;
  if (strstr(name, "sl")) return SE_ADAPTER_SLIP;
  return SE_ADAPTER_OTHER;
}

ISE_NAL_IpHelper::ISE_NetworkAdapterList* ISE_NAL_IpHelper::ISE_NetworkAdapterList::SE_CreateAdapterList() {
  return SE_MakeInit<CSE_NetworkAdapterList>(
             [](CSE_NetworkAdapterList* made) { return SE::SE_Succeeded(made->SE_RefreshAdapterList()); })
      .Detach();
}

}  // namespace SE_NAL
