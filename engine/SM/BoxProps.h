// The device record: one known device (a Tavrabox) as a property set with fixed, typed fields.
//
// CTBProps holds the device's name, finder id, how to reach it (by finder id through the lookup service,
// or by address and port), the account and password to log in with, what discovery or the account service
// reported, and its capabilities. Ordinary callers write through SE_SetProperty(id, value); the ids only
// the engine may write (adapter address, product code, found-on-LAN and account flags, discovery flags,
// account device id, last access time, and the password) go through the privileged
// SE_SetProperty(id, value, 1), which code that made or owns the record calls directly.
//
// Property ids (see the table in BoxProps.cpp for who may write what):
//   201 finder id (16-byte buffer)      202 address           122 own adapter address   203 port
//   204 name                            206 account           207 password              205 reach by finder id
//   200 product code (-1 unknown)       209 from account list 208 found on LAN          210 discovery flags
//   212 second port                     214 account device id 211 last access time      239 copy/play port
//   240 ZODU capability                 241 HTTP-response capability
//   237 member owns the device (255 unknown)                  238 automatic-password mode (255 unknown)
// Reading a text that is empty, a port that is 0, or 237/238 at 255 fails with 0x80070000 (not set).
// The password (207) is a secret: it is never logged.
//
// Not locked: an owner that shares a record between threads guards it.
#pragma once

#include <cstdint>

#include "SM/PropSet.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE {

class ISE_TB_BoxProps : public virtual ISE_SMPropSet {
 public:
  // A new record with every initial value; the caller owns the returned reference. Null when memory is
  // short.
  static ISE_TB_BoxProps* CreateBoxProps();

 protected:
  ~ISE_TB_BoxProps() override = default;
};

// Property ids of the device record.
namespace SE_BoxProp {
constexpr int32_t AdapterAddress = 122;
constexpr int32_t ProductCode = 200;
constexpr int32_t FinderId = 201;
constexpr int32_t Address = 202;
constexpr int32_t Port = 203;
constexpr int32_t Name = 204;
constexpr int32_t ByFinderId = 205;
constexpr int32_t Account = 206;
constexpr int32_t Password = 207;
constexpr int32_t FoundOnLan = 208;
constexpr int32_t FromAccount = 209;
constexpr int32_t DiscoveryFlags = 210;
constexpr int32_t LastAccess = 211;
constexpr int32_t SecondPort = 212;
constexpr int32_t AccountDeviceId = 214;
constexpr int32_t MemberOwns = 237;
constexpr int32_t AutoPassword = 238;
constexpr int32_t C2P2Port = 239;
constexpr int32_t ZoduCapability = 240;
constexpr int32_t HttpResponseCapability = 241;
}  // namespace SE_BoxProp

}  // namespace SE

class CTBProps : public SE::ISE_TB_BoxProps {
 public:
  // The twelve enumerated ids, in enumeration order.
  static const int32_t g_BoxProps[12];

  // A new record (as CreateBoxProps) seen as its implementation, for owners that use the privileged
  // setter; the caller owns the returned reference. Null when memory is short.
  static CTBProps* SE_CreateInstance();

  // Ids 0 and 1: the record's ISE_BaseEx, respectively ISE_SMPropSet view, 0x70000; other ids or a null
  // out 0x80070000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0-11 give the ids of g_BoxProps (0); any other position 0x80070002.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // The public setter. Refused ids 0x80070000; ids that are not properties 0x80070007; a value of the
  // wrong tag 0x80020000; a text, flag or number stored: 0; a port or the finder id stored: 0x70000.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  // The privileged setter: flag 1 writes 207, 122, 211, 200, 208, 209, 210 and 214 (0, or 0x80020000 for a
  // wrong tag) and refuses every other id with 0x80070007; any other flag 0x80070000.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value, uint8_t flag);
  // 0x70000 and value set; 0x80070000 when the property is not set; 0x80070007 for other ids. 201 gives
  // the record's own buffer (a reference to it, not a copy).
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

 protected:
  SE_MAKE_FRIENDS;
  CTBProps();
  ~CTBProps() override;

 private:
  SE::SE_Result SetPort(uint16_t& field, const CSE_SMValue& value);
  SE::SE_Result SetFinderId(const CSE_SMValue& value);

  SE_Ref<ISE_SMData> m_finderId;     // 201, made by the constructor
  CSE_UAL_Desc16 m_address;          // 202
  CSE_UAL_Desc16 m_adapterAddress;   // 122
  uint16_t m_port = 0;               // 203
  CSE_UAL_Desc16 m_name;             // 204
  CSE_UAL_Desc16 m_account;          // 206
  CSE_UAL_Desc16 m_password;         // 207
  uint8_t m_byFinderId = 0;          // 205
  int32_t m_productCode = -1;        // 200
  uint8_t m_fromAccount = 0;         // 209
  uint8_t m_foundOnLan = 0;          // 208
  int32_t m_discoveryFlags = 0;      // 210
  uint16_t m_secondPort = 0;         // 212
  int32_t m_accountDeviceId = 0;     // 214
  CSE_UAL_Desc16 m_lastAccess;       // 211
  uint16_t m_c2p2Port = 0;           // 239
  int32_t m_zodu = 0;                // 240
  uint8_t m_httpResponse = 0;        // 241
  uint8_t m_memberOwns = 255;        // 237
  uint8_t m_autoPassword = 255;      // 238
};
