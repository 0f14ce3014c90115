// One answer to a LAN discovery probe, read from its datagram into a read-only property set.
//
// A device answers in one of two forms, told apart by length alone (at most 1024 bytes are read; the first
// 32 bytes are a header that is not examined; little-endian):
//   old form, exactly 124 bytes: u32 flags @32, identity block @36, u16 port @120, u16 second port @122;
//   new form, 144 bytes or more: u32 field mask @32 (0: dropped); bit 0x1: u32 validity @36, option byte
//     @40, u32 flags @44; 0x4: identity block @48; 0x8: u16 port @132; 0x10: u16 second port @134; 0x20:
//     u16 copy-to/play-to port @136. Fields whose bit is clear keep their defaults (0, an all-zero
//     identity).
// Identity block (84 bytes): product word @0 (when byte 0 has bit 0x2, bytes 1-3 are a big-endian 24-bit
// product id, taken only when the flags have 0x00080000), finder id @4 (16 bytes), UTF-16 name @20 (at
// most 32 units, ended by a zero unit or the end of the field).
// Every other length is dropped. An old-form answer with flag bit 0x00400000 is not acceptable: it is
// never listed, and counts only as the candidate of a discovery by finder id.
#pragma once

#include <cstdint>

#include "Base/SMResults.h"
#include "NAL/NetAddress.h"
#include "SM/PropRows.h"
#include "SM/PropSet.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

// Property ids of a discovery record.
namespace SE_DiscoveryProp {
constexpr int32_t ParseTime = 121;      // number: tick count when it was read
constexpr int32_t LocalAddress = 122;   // UTF-16: the receiving adapter's address ("0.0.0.0" for the any socket)
constexpr int32_t ProductId = 200;      // number, -1 none
constexpr int32_t FinderId = 201;       // 16-byte data
constexpr int32_t DeviceAddress = 202;  // UTF-16: where the answer came from
constexpr int32_t Port = 203;           // number
constexpr int32_t Name = 204;           // UTF-16
constexpr int32_t Capabilities = 210;   // number
constexpr int32_t SecondPort = 212;     // number
constexpr int32_t C2P2Port = 239;       // number
constexpr int32_t Option240 = 240;      // number 0/1
constexpr int32_t Option241 = 241;      // number 0/1
}  // namespace SE_DiscoveryProp

// The record of one answer. Ids 0, 1 and 108 give the record with a reference (0x30000), others
// 0x80030000; positions 0-7 of the enum list (0x30000), others 0x80030000 (id untouched). Read-only: a set
// is always 0x80030000. Get of the ids above: 0x30000; others 0x8003000f.
class CTBDiscoveryInfo final : public CSE_PropRecord<CTBDiscoveryInfo> {
 public:
  static constexpr uint32_t kOldFormSize = 124;
  static constexpr uint32_t kNewFormMinSize = 144;
  static constexpr uint32_t kMaxDatagram = 1024;
  static constexpr uint32_t kFlagProductId = 0x00080000;
  static constexpr uint32_t kFlagNotAcceptable = 0x00400000;
  // A new record read from the datagram (addresses in network order, as CSE_NAL_NetAddress holds them),
  // with one reference for the caller; null when the datagram is dropped.
  static CTBDiscoveryInfo* GetInstance(uint32_t localAddress, uint32_t senderAddress, const int8_t* data,
                                       uint32_t length);

  // 0x30000; 0x80030000 for a null datagram, a length that is neither 124 nor at least 144, or a new-form
  // answer with field mask 0.
  SE::SE_Result Init(uint32_t localAddress, uint32_t senderAddress, const int8_t* data, uint32_t length);

  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  bool IsAcceptable() const { return !m_notAcceptable; }
  bool IsOldForm() const { return m_oldForm != 0; }
  ISE_SMData* FinderId() const { return m_finderId.Get(); }

 private:
  SE_MAKE_FRIENDS;
  CTBDiscoveryInfo() = default;
  ~CTBDiscoveryInfo() override = default;

  friend CSE_PropRecord;
  static const SE_InterfaceRow<CTBDiscoveryInfo> kInterfaces[3];
  static constexpr SE_InterfaceCodes kInterfaceCodes{SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL};
  static const int32_t kEnumIds[8];
  // The properties that are plain members (the finder id and the product id are read apart).
  static const Row kPropRows[10];
  static constexpr SE_PropRecordCodes kCodes{SE::SE_SM_OK, SE::SE_SM_FAIL, SE::SE_SM_FAIL,
                                             SE::SE_SM_UNKNOWN_PROPERTY};

  SE_Ref<ISE_SMData> m_finderId;
  CSE_UAL_Desc16 m_name;
  CSE_UAL_Desc16 m_deviceAddress;
  CSE_UAL_Desc16 m_localAddress;
  uint32_t m_port = 0;
  uint32_t m_secondPort = 0;
  uint32_t m_c2p2Port = 0;
  uint32_t m_capabilities = 0;
  uint32_t m_parseTime = 0;
  int32_t m_productId = -1;
  uint32_t m_option240 = 0;
  uint8_t m_option241 = 0;
  uint8_t m_oldForm = 0;
  uint8_t m_notAcceptable = 0;
};
