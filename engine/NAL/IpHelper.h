// Network adapters: a snapshot of the machine's IPv4 interfaces (name, address, netmask) with a coarse type
// taken from the interface name.
//
// The list is read with the interface-configuration requests (SIOCGIFCONF, SIOCGIFFLAGS, SIOCGIFNETMASK) on a
// datagram socket of its own, and holds the interfaces in the reverse of the system's order. An info is a
// view of one record; it keeps that record alive, so it stays readable after a refresh or after the list
// has gone, but it is no longer part of the list then (SE_GetNext of it gives null).
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "NAL/NetAddress.h"

namespace SE_NAL {

class ISE_NAL_IpHelper {
 public:
  // Adapter types, found by these texts anywhere in the interface name, tested in this order.
  enum EAdapterType : uint32_t {
    SE_ADAPTER_ETHERNET = 0,  // "eth"
    SE_ADAPTER_PPP = 3,       // "ppp"
    SE_ADAPTER_LOOPBACK = 4,  // "lo"
    SE_ADAPTER_SLIP = 5,      // "sl"
    SE_ADAPTER_OTHER = 6,
    SE_ADAPTER_NONE = 7,      // an info without a record
  };
  // The type of an interface name (null: SE_ADAPTER_NONE).
  static uint32_t SE_TypeFromName(const char* name);

  class ISE_NetworkAdapterInfo : public ISE_Base {
   public:
    virtual uint32_t SE_GetType() = 0;
    // The interface's IPv4 address / netmask: 1, or 0 when the record or that address is absent (out is
    // then untouched).
    virtual int32_t SE_GetIpAdddress(CSE_NAL_NetAddress& out) = 0;
    virtual int32_t SE_GetMaskAdddress(CSE_NAL_NetAddress& out) = 0;
    // Copies the name as strncpy does (no terminator when the name fills size); 1, or 0 without a record.
    virtual int32_t SE_GetAdapterName(char* buffer, uint32_t size) = 0;

   protected:
    ~ISE_NetworkAdapterInfo() override = default;
  };

  class ISE_NetworkAdapterList : public ISE_Base {
   public:
    // A new list with one reference for the caller, already filled; null when it cannot be read.
    static ISE_NetworkAdapterList* SE_CreateAdapterList();
    // Reads the interfaces again: SE_NAL_OK, or SE_NAL_FAIL when the system's query fails (the list is then
    // empty).
    virtual SE::SE_Result SE_RefreshAdapterList() = 0;
    // A new info (one reference for the caller) for the first record when previous is null, else for the
    // record after previous's; null at the end, on an empty list, or when previous is not in the list.
    virtual ISE_NetworkAdapterInfo* SE_GetNext(ISE_NetworkAdapterInfo* previous) = 0;

   protected:
    ~ISE_NetworkAdapterList() override = default;
  };
};

}  // namespace SE_NAL
