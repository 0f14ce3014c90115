/*
 * Keeps one device record as typed fields and lets callers read, write and enumerate them by
 * numeric property id. A write goes through a switch that picks the field and a helper that checks
 * the value's tag or range before storing. A read goes through a second switch, whose helpers turn
 * the "not set" marks (empty text, port 0, byte 255) into a failure. Ids reserved for the engine
 * are written through a separate overload that demands a flag. The finder id lives in a buffer
 * made with the record, so a record without that buffer is never handed out.
 */
#include "SM/BoxProps.h"

#include "Base/InterfaceTable.h"
#include "Base/PlayerResults.h"

using namespace SE;
using namespace SE::SE_BoxProp;

// Who may write what:
//   public setter:      202 204 206 207 (texts), 203 212 239 (ports 1-65535), 205 241 (flags),
//                       237 238 (bytes), 240 (number), 201 (finder id, copied);
//                       122 211 200 208 209 210 refused (0x80070000); 214 and others 0x80070007
//   privileged setter:  207 122 211 (texts), 200 210 214 (numbers), 208 209 (flags); others 0x80070007
const int32_t CTBProps::g_BoxProps[12] = {FinderId, Address,  Port,        Name,           Account,    Password,
                                          ByFinderId, ProductCode, FromAccount, FoundOnLan, DiscoveryFlags,
                                          AdapterAddress};

ISE_TB_BoxProps* ISE_TB_BoxProps::CreateBoxProps() { return CTBProps::SE_CreateInstance(); }

CTBProps* CTBProps::SE_CreateInstance() {
  // The constructor cannot report a failed allocation, so the finder id buffer is tested here, and
  // a record lacking it is given up.
  return SE_MakeInit<CTBProps>([&](CTBProps* made) { return static_cast<bool>(made->m_finderId); }).Detach();
}

CTBProps::CTBProps() { ISE_SMData::SE_SMNewData(m_finderId.Out()); }

// The password is wiped in the body because the member destructors, which release its text, run
// only afterwards.
CTBProps::~CTBProps() {
  m_finderId.Reset();
  m_password.SE_Wipe();
}

namespace {

// The password is a secret: the text it replaces is wiped first (an assignment may reuse or free the
// array without clearing it).
SE_Result SetPassword(CSE_UAL_Desc16& field, const CSE_SMValue& value) {
  // Wiping only for a value that really carries a text keeps the old password intact when a value
  // of another type is refused.
  if (value.Type() == CSE_SMValue::SE_TYPE_STRING && static_cast<const CSE_UAL_Desc16*>(value)) field.SE_Wipe();
  return SE_SetString(field, value);
}

}  // namespace

SE_Result CTBProps::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CTBProps> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_PLAYER_OK, SE_PLAYER_FAIL, SE_PLAYER_FAIL});
}

// Position 0 gives 201, position 11 gives 122, and 12 ends the walk. Ids outside the table, such
// as 212 or 237, can be read but never turn up here, so a copy made by enumeration lacks them.
SE_Result CTBProps::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position >= 12) return SE_PLAYER_NO_MORE;
  id = g_BoxProps[position];
  return 0;
}

// Ports take integer values 1-65535 only; a value of any other tag is refused rather than read through
// its raw value field.
SE_Result CTBProps::SetPort(uint16_t& field, const CSE_SMValue& value) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE_PLAYER_FAIL;
  const uint32_t v = value;
  // The range is checked before narrowing: 65536 cast to 16 bits would become 0, which GetPort
  // reports as not set.
  if (v < 1 || v > 65535) return SE_PLAYER_FAIL;
  field = static_cast<uint16_t>(v);
  return SE_PLAYER_OK;
}

// The record copies the caller's bytes (the buffer's allocated size) into its own buffer.
SE_Result CTBProps::SetFinderId(const CSE_SMValue& value) {
  ISE_SMData* data = value.GetData();
  if (!data || !m_finderId || !data->SE_Data()) return SE_PLAYER_FAIL;
  // SE_GetProperty hands out this very buffer, so a caller may pass it back; its bytes are already
  // in place and must not be copied onto themselves.
  if (data == m_finderId.Get()) return SE_PLAYER_OK;
  return m_finderId->SE_SetData(data->SE_Data(), data->SE_Size()) == 1 ? SE_PLAYER_OK : SE_PLAYER_FAIL;
}

// Success has two values, 0 from most setters and SE_PLAYER_OK from ports and the finder id, so
// callers should test for failure instead of comparing with one of them.
SE_Result CTBProps::SE_SetProperty(int32_t id, CSE_SMValue value) {
  switch (id) {
    case FinderId: return SetFinderId(value);
    case Address: return SE_SetString(m_address, value);
    case Name: return SE_SetString(m_name, value);
    case Account: return SE_SetString(m_account, value);
    case Password: return SetPassword(m_password, value);
    case Port: return SetPort(m_port, value);
    case SecondPort: return SetPort(m_secondPort, value);
    case C2P2Port: return SetPort(m_c2p2Port, value);
    case ByFinderId: return SE_SetBool(m_byFinderId, value);
    case HttpResponseCapability: return SE_SetBool(m_httpResponse, value);
    case MemberOwns: return SE_SetUI8(m_memberOwns, value);
    case AutoPassword: return SE_SetUI8(m_autoPassword, value);
    case ZoduCapability: return SE_SetI32(m_zodu, value);
    case AdapterAddress:
    case LastAccess:
    case ProductCode:
    case FoundOnLan:
    case FromAccount:
    case DiscoveryFlags: return SE_PLAYER_FAIL;
    default: return SE_PLAYER_NO_SUCH_PROPERTY;
  }
}

// The flag is checked before the id, so a wrong flag gives SE_PLAYER_FAIL even for an unknown id.
// Password is the one id both setters accept, and both use SetPassword so that the old text is
// wiped either way.
SE_Result CTBProps::SE_SetProperty(int32_t id, CSE_SMValue value, uint8_t flag) {
  if (flag != 1) return SE_PLAYER_FAIL;
  switch (id) {
    case Password: return SetPassword(m_password, value);
    case AdapterAddress: return SE_SetString(m_adapterAddress, value);
    case LastAccess: return SE_SetString(m_lastAccess, value);
    case ProductCode: return SE_SetI32(m_productCode, value);
    case FoundOnLan: return SE_SetBool(m_foundOnLan, value);
    case FromAccount: return SE_SetBool(m_fromAccount, value);
    case DiscoveryFlags: return SE_SetI32(m_discoveryFlags, value);
    case AccountDeviceId: return SE_SetI32(m_accountDeviceId, value);
    default: return SE_PLAYER_NO_SUCH_PROPERTY;
  }
}

namespace {

SE_Result GetText(const CSE_UAL_Desc16& field, CSE_SMValue& value) {
  if (field.Length() == 0) return SE_PLAYER_FAIL;
  value = field;
  return SE_PLAYER_OK;
}

SE_Result GetNumber(uint32_t v, CSE_SMValue& value) {
  value = v;
  return SE_PLAYER_OK;
}

SE_Result GetPort(uint16_t port, CSE_SMValue& value) {
  if (port == 0) return SE_PLAYER_FAIL;
  return GetNumber(port, value);
}

// Zero is a real answer here; only 255, the initial value, means unknown.
SE_Result GetKnownByte(uint8_t b, CSE_SMValue& value) {
  if (b == 255) return SE_PLAYER_FAIL;
  return GetNumber(b, value);
}

}  // namespace

SE_Result CTBProps::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  switch (id) {
    case FinderId:
      if (!m_finderId) return SE_PLAYER_FAIL;
      // The caller shares the record's buffer, so a later SetFinderId changes the bytes it sees.
      value = m_finderId.Get();
      return SE_PLAYER_OK;
    case Address: return GetText(m_address, value);
    case Name: return GetText(m_name, value);
    case Account: return GetText(m_account, value);
    case Password: return GetText(m_password, value);
    case AdapterAddress: return GetText(m_adapterAddress, value);
    case LastAccess: return GetText(m_lastAccess, value);
    case Port: return GetPort(m_port, value);
    case SecondPort: return GetPort(m_secondPort, value);
    case C2P2Port: return GetPort(m_c2p2Port, value);
    case ByFinderId: return GetNumber(m_byFinderId, value);
    case HttpResponseCapability: return GetNumber(m_httpResponse, value);
    case MemberOwns: return GetKnownByte(m_memberOwns, value);
    case AutoPassword: return GetKnownByte(m_autoPassword, value);
    case ZoduCapability: return GetNumber(static_cast<uint32_t>(m_zodu), value);
    // An unknown product code is not a failure: -1 is returned as 4294967295, and the caller has
    // to recognise it.
    case ProductCode: return GetNumber(static_cast<uint32_t>(m_productCode), value);
    case FoundOnLan: return GetNumber(m_foundOnLan, value);
    case FromAccount: return GetNumber(m_fromAccount, value);
    case DiscoveryFlags: return GetNumber(static_cast<uint32_t>(m_discoveryFlags), value);
    case AccountDeviceId: return GetNumber(static_cast<uint32_t>(m_accountDeviceId), value);
    default: return SE_PLAYER_NO_SUCH_PROPERTY;
  }
}
