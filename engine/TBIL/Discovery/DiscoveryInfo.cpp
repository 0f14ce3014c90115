/*
 * Turns the bytes of one datagram into a finished property record, or into nothing. GetInstance
 * makes the object and runs Init, which picks the layout by length, collects flags, ports and an
 * identity block, and derives the stored fields from these in one tail shared by both layouts.
 * Later reads go through the row table or, for two ids, through SE_GetProperty itself, while sets
 * are refused, so a record keeps the values Init gave it.
 */
#include "TBIL/Discovery/DiscoveryInfo.h"

#include <new>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "OSAL/Sys.h"

using SE::SE_Result;
namespace D = SE_DiscoveryProp;

namespace {

constexpr uint32_t kIdentitySize = 84;
constexpr uint32_t kFinderIdOffset = 4;
constexpr uint32_t kFinderIdSize = 16;
constexpr uint32_t kNameOffset = 20;
constexpr uint32_t kNameUnits = 32;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The capability bits of the device record from the reply's flags.
uint32_t CapabilityBits(uint32_t flags) {
  uint32_t cap = 0;
  if (flags & 0x00000010) cap |= 0x01;
  if (flags & 0x00000002) cap |= 0x04;
  if (flags & (0x00000001 | 0x00000008)) cap |= 0x08;
  if (flags & 0x00100000) cap |= 0x10;
  if (flags & 0x00200000) cap |= 0x20;
  // Tested last because it depends on bit 0x01 being settled: flags 0x04 give 0x02, but flags 0x14
  // give just 0x01.
  if ((flags & 0x00000004) && !(cap & 0x01)) cap |= 0x02;
  return cap;
}

CSE_UAL_Desc16 AddressText(uint32_t address) {
  return CSE_UAL_Desc16(SE_NAL::CSE_NAL_NetAddress(address).ToString().c_str());
}

}  // namespace

const SE_InterfaceRow<CTBDiscoveryInfo> CTBDiscoveryInfo::kInterfaces[] = {
    SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet),
    SE_As<CTBDiscoveryInfo>(SE_IID::TBDiscoveryInfo)};

// SecondPort, C2P2Port, Option240 and Option241 are left out of this list, so an enumeration does
// not show them although a read by id answers.
const int32_t CTBDiscoveryInfo::kEnumIds[] = {D::DeviceAddress, D::Port,      D::Name,         D::FinderId,
                                              D::Capabilities,  D::ParseTime, D::LocalAddress, D::ProductId};

CTBDiscoveryInfo* CTBDiscoveryInfo::GetInstance(uint32_t localAddress, uint32_t senderAddress, const int8_t* data,
                                                uint32_t length) {
  auto init = [&](CTBDiscoveryInfo* r) { return r->Init(localAddress, senderAddress, data, length) == SE::SE_SM_OK; };
  return SE_MakeInit<CTBDiscoveryInfo>(init).Detach();
}

SE_Result CTBDiscoveryInfo::Init(uint32_t localAddress, uint32_t senderAddress, const int8_t* data, uint32_t length) {
  if (!data) return SE::SE_SM_FAIL;
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  // Used when the answer carries no identity block, so the tail of Init can read it unchecked: the
  // finder id is then 16 zero bytes and the name is empty.
  static const uint8_t kNoIdentity[kIdentitySize] = {};
  const uint8_t* identity = kNoIdentity;
  uint32_t flags = 0;
  if (length == kOldFormSize) {
    m_oldForm = 1;
    flags = U32(p + 32);
    identity = p + 36;
    m_port = U16(p + 120);
    m_secondPort = U16(p + 122);
    m_notAcceptable = (flags & kFlagNotAcceptable) ? 1 : 0;
  } else if (length >= kNewFormMinSize) {
    // The highest read below ends at 136 + 2 = 138 bytes, inside the 144 that the length test
    // ensures, so the fields need no bounds check of their own.
    const uint32_t mask = U32(p + 32);
    if (mask == 0) return SE::SE_SM_FAIL;
    if (mask & 0x1) {
      const uint32_t validity = U32(p + 36);
      const uint8_t options = p[40];
      flags = U32(p + 44);
      // An option counts when its bit is set in both values: validity 3 with options 2 gives 0 for
      // the first and 1 for the second.
      m_option240 = (validity & options & 0x1) ? 1 : 0;
      m_option241 = (validity & options & 0x2) ? 1 : 0;
    }
    if (mask & 0x4) identity = p + 48;
    if (mask & 0x8) m_port = U16(p + 132);
    if (mask & 0x10) m_secondPort = U16(p + 134);
    if (mask & 0x20) m_c2p2Port = U16(p + 136);
  } else {
    return SE::SE_SM_FAIL;
  }

  // Bytes 02 01 02 03 give 0x010203 = 66051. A new-form answer without mask bit 0x1 keeps flags at
  // 0 and so keeps product id -1.
  if ((flags & kFlagProductId) && (identity[0] & 0x2))
    m_productId = static_cast<int32_t>((identity[1] << 16) | (identity[2] << 8) | identity[3]);
  m_capabilities = CapabilityBits(flags);
  if (ISE_SMData::SE_SMNewData(m_finderId.Out()) != 0 || !m_finderId ||
      !m_finderId->SE_SetData(identity + kFinderIdOffset, kFinderIdSize))
    return SE::SE_SM_FAIL;
  CSE_UAL_Desc16 name("");
  // The 32 units fill bytes 20 to 83 of the 84-byte block, so a name without a zero unit still
  // ends inside it.
  for (uint32_t i = 0; i < kNameUnits; ++i) {
    uint16_t unit = U16(identity + kNameOffset + 2 * i);
    if (unit == 0) break;
    name += unit;
  }
  m_name = name;
  m_localAddress = AddressText(localAddress);
  m_deviceAddress = AddressText(senderAddress);
  m_parseTime = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount();
  return SE::SE_SM_OK;
}

// Read-only.
SE_Result CTBDiscoveryInfo::SE_SetProperty(int32_t, CSE_SMValue) { return kCodes.refused; }

const SE_PropRow<CTBDiscoveryInfo> CTBDiscoveryInfo::kPropRows[10] = {
    Row::Of(D::ParseTime, &CTBDiscoveryInfo::m_parseTime),
    Row::Of(D::LocalAddress, &CTBDiscoveryInfo::m_localAddress),
    Row::Of(D::DeviceAddress, &CTBDiscoveryInfo::m_deviceAddress),
    Row::Of(D::Port, &CTBDiscoveryInfo::m_port),
    Row::Of(D::Name, &CTBDiscoveryInfo::m_name),
    Row::Of(D::Capabilities, &CTBDiscoveryInfo::m_capabilities),
    Row::Of(D::SecondPort, &CTBDiscoveryInfo::m_secondPort),
    Row::Of(D::C2P2Port, &CTBDiscoveryInfo::m_c2p2Port),
    Row::Of(D::Option240, &CTBDiscoveryInfo::m_option240),
    Row::Of(D::Option241, &CTBDiscoveryInfo::m_option241),
};

SE_Result CTBDiscoveryInfo::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (id == D::FinderId)
    value = m_finderId.Get();
  else if (id == D::ProductId)
    value = m_productId;
  else
    return CSE_PropRecord::SE_GetProperty(id, value);
  return kCodes.ok;
}
