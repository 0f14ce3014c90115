// A discovery network of the test's own: one adapter and the limited-broadcast address are the given
// loopback address, so every discovery probe goes to a responder listening there.
#pragma once

#include <string>
#include <vector>

#include "NAL/IpHelper.h"
#include "TBIL/Discovery/Discovery.h"
#include "TBIL/TBIL.h"

namespace SE_Test {

class LoopbackNetwork final : public ISE_TBDiscoveryNetwork {
 public:
  explicit LoopbackNetwork(const std::string& address) : m_address(address.c_str()) {}
  bool SE_GetAdapters(std::vector<SAdapter>& out) override {
    SAdapter a;
    a.type = SE_NAL::ISE_NAL_IpHelper::SE_ADAPTER_ETHERNET;
    a.address = m_address;
    a.mask = SE_NAL::CSE_NAL_NetAddress("255.255.255.255");
    out.assign(1, a);
    return true;
  }
  SE_NAL::CSE_NAL_NetAddress SE_GetLimitedBroadcast() override { return m_address; }

 private:
  SE_NAL::CSE_NAL_NetAddress m_address;
};

}  // namespace SE_Test
