/*
 * Holds one device's configuration in memory: reply messages are copied in, single values are read
 * and changed as numbered properties, and set payloads are built from the result. Identity, A/V
 * and capability replies stay in wire form and are decoded on each read, while network values,
 * account texts and the status word are unpacked into members on arrival. The session's kind picks
 * the identity layout on each access; the capability layout follows a flag stored with that reply.
 * Local writes set bits in one shared modified mask. Copying a reply changes neither that mask nor
 * the group status words, so the caller has to record the status itself.
 */
#include "TBIL/Session/TBConfig.h"

#include <cstring>
#include <new>

#include "Base/InterfaceTable.h"
#include "TBIL/DeviceTables.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfigRequest.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

using SE::SE_Result;
namespace P = SE_TBConfigProp;
namespace G = SE_TBConfigGroup;

namespace {

// The stored identity and A/V buffers begin with the message header, so a payload offset is always
// used as buffer + kHeader + offset.
constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;

// Payload offsets of the identity reply (109).
namespace Id {
// SetCopied is the end of the name field, 20 + 64 = 84: a set sends the word, the device id and
// the name, and nothing from the firmware fields on.
constexpr uint32_t Word = 0, DeviceId = 4, Name = 20, NameBytes = 64, FwMajor = 84, FwMinor = 86, FwBuild = 88,
                   Text = 90, TextBytes = 12, Value6 = 102, SecondMajor = 108, SecondMinor = 110, SecondBuild = 112,
                   Byte114 = 114, Signature = 115, SetCopied = 84;
}  // namespace Id

// Payload offsets of the extended identity reply (1003) and their presence flags.
namespace Ext {
constexpr uint32_t Presence = 0, Word = 12, DeviceId = 16, Name = 32, NameBytes = 64, Text = 96, TextBytes = 12,
                   Value = 108, Country = 112, Text232 = 116, Text232Bytes = 16, FwMajor = 132, FwMinor = 134,
                   FwBuild = 136, SecondMajor = 140, SecondMinor = 142, SecondBuild = 144, Value6 = 148,
                   Signature = 154;
// One flag can cover several fields: FlagId stands for both the device id and the name, and
// FlagFirmware for major, minor and build together.
constexpr uint32_t FlagId = 0x2, FlagText = 0x4, FlagValue = 0x8, FlagCountry = 0x10, FlagText232 = 0x20,
                   FlagFirmware = 0x40, FlagSecond = 0x80, FlagValue6 = 0x100, FlagSignature = 0x200;
// These flags must match the ranges SE_GetIdentityExt copies; a flag added here without its bytes
// would announce a field of zeros.
constexpr uint32_t SetPresence = FlagId | FlagCountry | FlagText232;
}  // namespace Ext

// Account payload (reply to 111, set 112).
namespace Acc {
// The fields lie back to back: 4 + 32 = 36, 36 + 32 = 68, and the password ends the payload at 68
// + 128 = 196. Sizes are in bytes, so a name has room for 16 UTF-16 units and a password for 64.
constexpr uint32_t Word = 0, Name = 4, NameBytes = 32, Second = 36, SecondBytes = 32, Password = 68,
                   PasswordBytes = 128;
}  // namespace Acc

// The text follows the 4-byte address and the 2-byte value that kNetFields places at offsets 0 and
// 4 of the same reply.
constexpr uint32_t kRouterTextOffset = 6;
constexpr uint32_t kRouterTextBytes = 32;

const uint8_t kSignatureTB10[3] = {0x00, 0x00, 0x00};
const uint8_t kSignatureTB15[3] = {0x00, 0x02, 0x00};

// The enumeration table.
const int32_t kEnumIds[] = {P::DeviceId,   P::Value6,      P::Product,     P::Firmware,    P::FirmwareBuild,
                            P::SecondVersion, P::SecondBuild, P::Value335, P::Text336,     P::Name,
                            271,           272,            273,            274,            275,
                            276,           277,            278,            279,            280,
                            281,           350,            351,            352,            353,
                            354,           355,            356};

// The payload of a received message: its length is the announced one, cut to what arrived.
CSE_UAL_ByteReader Payload(const uint8_t* message, uint32_t available) {
  _tsSMTL_MsgHeader h;
  // An unreadable header gives an empty reader, on which the U32Or style reads yield zero, so
  // callers need no check of their own.
  if (!SE_ReadMsgHeader(message, available, h)) return CSE_UAL_ByteReader();
  uint32_t length = h.PayloadLength();
  // The announced length comes from the message and may exceed the data. With 200 announced and
  // kHeader + 56 bytes available, the reader covers 56. The subtraction is unsigned and relies on
  // the header having been read first.
  if (length > available - kHeader) length = available - kHeader;
  return CSE_UAL_ByteReader(message + kHeader, length);
}

// Stores a fixed-size reply: the header, then as much of the payload as arrived (at most payloadSize),
// the rest zero.
void CopyFixed(uint8_t* stored, uint32_t payloadSize, const uint8_t* message, uint32_t available) {
  // Clearing first means a short or missing reply leaves zeros rather than bytes of an earlier
  // reply. The buffer must have room for kHeader + payloadSize bytes.
  std::memset(stored, 0, kHeader + payloadSize);
  if (!message || available < kHeader) return;
  std::memcpy(stored, message, kHeader);
  Payload(message, available).BytesZeroFilled(0, stored + kHeader, payloadSize);
}

// Dotted text of an address stored as it arrived (first byte first); empty for 0.
CSE_UAL_Desc16 AddressText(uint32_t stored) {
  // Zero is shown as no address at all instead of as four zero parts.
  if (stored == 0) return CSE_UAL_Desc16("");
  CSE_UAL_Desc16 text;
  // The members are loaded little-endian, so the first byte on the wire is the lowest one here,
  // while the formatter gets it as the highest: 0x04030201 becomes 0x01020304.
  const uint32_t host = ((stored & 0xff) << 24) | ((stored >> 8 & 0xff) << 16) | ((stored >> 16 & 0xff) << 8) |
                        (stored >> 24);
  SE_GetIpAddressString(host, text);
  return text;
}

// A name field of an account payload: at most 16 units, no terminator needed.
CSE_UAL_Desc16 NameOfField(const uint8_t* field) {
  CSE_UAL_Desc16 text;
  // Reads up to 32 bytes from field, so the caller must have checked that many are there. A zero
  // unit ends the text early; a name filling all 16 units ends with the loop.
  for (uint32_t i = 0; i < 16; ++i) {
    const uint16_t unit = SE_LoadLE16(field + 2 * i);
    if (!unit) break;
    text += unit;
  }
  return text;
}

// The first 16 units of a name.
CSE_UAL_Desc16 Cut16(const CSE_UAL_Desc16& name) {
  CSE_UAL_Desc16 text;
  // Gives a local name the same limit as NameOfField, so that a name longer than the wire field
  // can still be matched with its cut form.
  for (uint32_t i = 0; i < 16 && i < name.Length(); ++i) text += name.Data()[i];
  return text;
}

bool Bit(uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

// An 8-bit text widened to UTF-16.
CSE_UAL_Desc16 Widen(const CSE_UAL_Desc8& text) { return CSE_UAL_Desc16(text.Data() ? text.Data() : ""); }

// A setter's own failure (wrong kind) as the device layer's code.
SE_Result Mapped(SE_Result r) { return r == 0 ? SE::SE_TB_OK : SE::SE_TB_FAIL; }

// Stores a number field with its modified bit; the value must be a number.
template <class T>
SE_Result SetNumber(T& field, const CSE_SMValue& value, uint32_t& modified, uint32_t bit) {
  // The type is checked before anything is changed, so a refused value leaves both the field and
  // the modified mask as they were.
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE::SE_TB_FAIL;
  // The value is narrowed to the field's width before the comparison: for a 16-bit field 0x12345
  // is stored as 0x2345, and counts as a change only if the field held something else.
  const T v = static_cast<T>(static_cast<uint32_t>(value));
  // The bit is only ever added. Writing the old value back later does not clear it, so the mask
  // means "was changed", not "differs from the device".
  if (v != field) modified |= bit;
  field = v;
  return SE::SE_TB_OK;
}

// A boolean field: 0 or 1 from any number.
SE_Result SetFlag(uint8_t& field, const CSE_SMValue& value, uint32_t& modified, uint32_t bit) {
  if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE::SE_TB_FAIL;
  // Any nonzero number becomes 1. A reply stores its byte unreduced, so writing 1 over a received
  // 5 still counts as a change.
  const uint8_t v = static_cast<uint32_t>(value) != 0 ? 1 : 0;
  if (v != field) modified |= bit;
  field = v;
  return SE::SE_TB_OK;
}

// How an identity property is read from its field (CSE_TBConfig::IdentityField).
enum IdentityKind : uint8_t {
  IdSignature,  // three bytes, first the highest, as one number
  IdBytes,      // size bytes as a data value
  IdVersion,    // the 16-bit major at the offset, the minor after it: major << 16 | minor
  IdBuild,      // the 16-bit build number after major and minor
  IdText16,     // UTF-16 text of size units
  IdText8,      // 8-bit text of size bytes, widened
  IdNumber,     // a little-endian number of size bytes (1 or 4)
  IdSigned,     // a little-endian signed 32-bit number
  IdExtraCap,   // bit 0 of the extended capabilities' extra word, when that word is present
};
constexpr uint32_t kExtOnly = 0xFFFFFFFFu;  // offset of a property only extended sessions have
// SE_WireText16 counts in units, not bytes: the 64-byte name field is 32 units.
constexpr uint32_t kNameUnits = Id::NameBytes / 2;

}  // namespace

// ---- construction and reset ----

CSE_TBConfig::CSE_TBConfig(ISE_TBRequestSession* session) : m_session(session) { SE_Reset(); }

// Returns null without a session; otherwise Detach hands the new object over to the caller.
CSE_TBConfig* CSE_TBConfig::SE_Create(ISE_TBRequestSession* session) {
  if (!session) return nullptr;
  return SE_Make<CSE_TBConfig>(session).Detach();
}

// Brings the object to its never-loaded state, for the constructor as well as for later reuse.
// Local edits are lost along with their modified bits, and the capabilities are dropped, so
// feature queries work on zero words until a new reply or the default one is stored.
void CSE_TBConfig::SE_Reset() {
  m_modified = 0;
  for (SE_Result& s : m_groupStatus) s = kNeverLoaded;
  std::memset(m_identity, 0, sizeof m_identity);
  std::memset(m_identityExt, 0, sizeof m_identityExt);
  std::memset(m_avInfo, 0, sizeof m_avInfo);
  m_caps.Reset();
  m_statusWord = 0;
  // Both accounts start with the same second text from the settings. An account reply replaces
  // only the password, so this text and the two names stay until they are set locally.
  const CSE_UAL_Desc8 second = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::AccountSecondText);
  const char* names[2] = {"admin", "guest"};
  for (int i = 0; i < 2; ++i) {
    m_accounts[i].m_name = CSE_UAL_Desc16(names[i]);
    m_accounts[i].m_second = CSE_UAL_Desc16(second.Data() ? second.Data() : "");
    m_accounts[i].m_password = CSE_UAL_Desc16("");
  }
  // This is the one network value that does not start at zero.
  m_lanValue = 1;
  m_lanAddress1 = m_lanAddress2 = m_lanAddress3 = 0;
  m_lanValue16 = 0;
  m_lanAddress4 = 0;
  m_routerAddress = 0;
  m_routerValue16 = 0;
  m_routerText = CSE_UAL_Desc8("");
  m_wanAddress = 0;
  m_wanValue16 = 0;
  m_wanByte6 = m_wanByte7 = m_wanByte8 = 0;
  m_wanValue12 = 0;
  m_wanByte16 = 0;
  m_wanValue20 = 0;
  m_capsExtended = 0;
}

SE_Result CSE_TBConfig::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBConfig> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

// ---- groups ----

namespace {

// The status word of a group mask: the first matching row of this order, else word 0.
uint32_t GroupIndex(uint32_t mask) {
  // A mask covering several groups still selects a single word. With both Identity and Lan bits it
  // gives 1, and the status of Lan is neither read nor written; callers that handle several groups
  // must pass them one at a time.
  struct Row {
    uint32_t bits;
    uint32_t index;
  };
  static const Row rows[] = {{G::Identity, 1}, {G::Lan, 2},      {G::Router, 3}, {G::Wan, 4},  {G::Account0, 5},
                             {G::Account1, 6}, {G::AvInfo, 7},   {G::Status, 8}, {G::Caps, 9}};
  for (const Row& r : rows)
    if (mask & r.bits) return r.index;
  return 0;
}

}  // namespace

// The index runs from 0 to 9, so the status array needs ten entries; word 0 collects masks that
// match no group.
SE_Result CSE_TBConfig::SE_GetPropertyGroupStatus(uint32_t mask) { return m_groupStatus[GroupIndex(mask)]; }

void CSE_TBConfig::SE_SetPropertyGroupStatus(uint32_t mask, SE_Result status) {
  m_groupStatus[GroupIndex(mask)] = status;
}

// Tells whether the properties under the mask can be used: either the group loaded, or one of them
// was set locally. In the second case the result is SE_TB_OK although value may still carry the
// group's failure or kNeverLoaded, so the two must be read separately.
SE_Result CSE_TBConfig::SE_GetPropertyStatus(uint32_t mask, SE_Result& value) {
  value = SE_GetPropertyGroupStatus(mask);
  return ((mask & m_modified) != 0 || value >= 0) ? SE::SE_TB_OK : kStatusNotLoaded;
}

// Loading and saving run as request objects that are given this configuration to work on; the
// return value is only the outcome of submitting.
SE_Result CSE_TBConfig::SE_Load(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) {
  return CSE_TBRequestGetConfig::SE_Submit(mask, this, listener, out);
}

SE_Result CSE_TBConfig::SE_Save(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) {
  return CSE_TBRequestSetConfig::SE_Submit(mask, this, listener, out);
}

// ---- replies ----

void CSE_TBConfig::SE_CopyIdentity(const uint8_t* message, uint32_t available) {
  CopyFixed(m_identity, kIdentityPayload, message, available);
  uint8_t* p = m_identity + kHeader;
  // Forces an end on both texts whatever the device sent. The name keeps at most 31 of its 32
  // units and the 8-bit text at most 11 of its 12 bytes.
  p[Id::Name + Id::NameBytes - 2] = p[Id::Name + Id::NameBytes - 1] = 0;
  p[Id::Text + Id::TextBytes - 1] = 0;
}

void CSE_TBConfig::SE_CopyIdentityExt(const uint8_t* message, uint32_t available) {
  CopyFixed(m_identityExt, kIdentityExtPayload, message, available);
  uint8_t* p = m_identityExt + kHeader;
  p[Ext::Name + Ext::NameBytes - 2] = p[Ext::Name + Ext::NameBytes - 1] = 0;
  p[Ext::Text + Ext::TextBytes - 1] = 0;
  p[Ext::Text232 + Ext::Text232Bytes - 1] = 0;
}

void CSE_TBConfig::SE_CopyAccount(uint32_t index, const uint8_t* message, uint32_t available) {
  // There are exactly two accounts; any other index is ignored without a report.
  if (index > 1) return;
  uint8_t p[kAccountPayload];
  // The whole payload goes through a zero-filled local copy, so the password can be read at offset
  // 68 even when the reply is shorter. Only the password is taken over; the name and second text
  // in the reply are not used.
  Payload(message, available).BytesZeroFilled(0, p, sizeof p);
  m_accounts[index].m_password = SE_WireText16(p + Acc::Password, Acc::PasswordBytes / 2);
}

void CSE_TBConfig::SE_CopyStatus(const uint8_t* message, uint32_t available) {
  // An unreadable or too short message sets the word to 0 rather than keeping the previous one.
  m_statusWord = Payload(message, available).U32Or(0);
}

// ---- the LAN, router and WAN records ----

struct CSE_TBConfig::NetField {
  enum Kind : uint8_t { Number, Address, Flag };
  int32_t id;
  uint32_t group;   // the reply that carries it
  uint32_t offset;  // in the reply's payload; a field past a short payload reads as zero
  Kind kind;        // how the property shows it (an address as dotted text) and takes it (a flag as 0 or 1)
  uint32_t modifiedBit;
  // The member, one of three widths.
  uint32_t CSE_TBConfig::*u32;
  uint16_t CSE_TBConfig::*u16;
  uint8_t CSE_TBConfig::*u8;

  // Row sets exactly one of the three member pointers; the test order finds it, and narrower
  // members are widened to 32 bits.
  uint32_t Get(const CSE_TBConfig& c) const { return u32 ? c.*u32 : u16 ? c.*u16 : c.*u8; }

  template <class T>
  static constexpr NetField Row(int32_t id, uint32_t group, uint32_t offset, Kind kind, uint32_t bit,
                                T CSE_TBConfig::*member) {
    NetField f{id, group, offset, kind, bit, nullptr, nullptr, nullptr};
    // The choice has to be made at compile time: a pointer to a 16-bit member cannot be assigned
    // to u32, so a plain if would not compile.
    if constexpr (sizeof(T) == 4) f.u32 = member;
    if constexpr (sizeof(T) == 2) f.u16 = member;
    if constexpr (sizeof(T) == 1) f.u8 = member;
    return f;
  }
};

// One row drives copying, reading and writing of a value. Modified bits must be unique across the
// rows and must also avoid those used outside the table: 0x1 and 0x2 for identity fields and 0x400
// for the router text. The WAN bits do not follow the offsets, so look up the bit instead of
// deriving it.
const CSE_TBConfig::NetField CSE_TBConfig::kNetFields[] = {
    //            property          reply      offset kind               modified  member
    NetField::Row(P::LanValue,      G::Lan,    0,     NetField::Number,  0x4,     &CSE_TBConfig::m_lanValue),
    NetField::Row(P::LanAddress1,   G::Lan,    4,     NetField::Address, 0x8,     &CSE_TBConfig::m_lanAddress1),
    NetField::Row(P::LanAddress2,   G::Lan,    8,     NetField::Address, 0x10,    &CSE_TBConfig::m_lanAddress2),
    NetField::Row(P::LanAddress3,   G::Lan,    12,    NetField::Address, 0x20,    &CSE_TBConfig::m_lanAddress3),
    NetField::Row(P::LanValue16,    G::Lan,    16,    NetField::Number,  0x40,    &CSE_TBConfig::m_lanValue16),
    NetField::Row(P::LanAddress4,   G::Lan,    20,    NetField::Address, 0x80,    &CSE_TBConfig::m_lanAddress4),
    NetField::Row(P::RouterAddress, G::Router, 0,     NetField::Address, 0x100,   &CSE_TBConfig::m_routerAddress),
    NetField::Row(P::RouterValue16, G::Router, 4,     NetField::Number,  0x200,   &CSE_TBConfig::m_routerValue16),
    NetField::Row(P::WanAddress,    G::Wan,    0,     NetField::Address, 0x1000,  &CSE_TBConfig::m_wanAddress),
    NetField::Row(P::WanValue16,    G::Wan,    4,     NetField::Number,  0x2000,  &CSE_TBConfig::m_wanValue16),
    NetField::Row(P::WanByte6,      G::Wan,    6,     NetField::Flag,    0x4000,  &CSE_TBConfig::m_wanByte6),
    NetField::Row(P::WanByte7,      G::Wan,    7,     NetField::Flag,    0x80000, &CSE_TBConfig::m_wanByte7),
    NetField::Row(P::WanByte8,      G::Wan,    8,     NetField::Flag,    0x40000, &CSE_TBConfig::m_wanByte8),
    NetField::Row(P::WanValue12,    G::Wan,    12,    NetField::Number,  0x8000,  &CSE_TBConfig::m_wanValue12),
    NetField::Row(P::WanByte16,     G::Wan,    16,    NetField::Flag,    0x10000, &CSE_TBConfig::m_wanByte16),
    NetField::Row(P::WanValue20,    G::Wan,    20,    NetField::Number,  0x20000, &CSE_TBConfig::m_wanValue20),
};

// Null means the id is no network value, and the property methods then go on to their own cases.
const CSE_TBConfig::NetField* CSE_TBConfig::NetFieldOf(int32_t id) {
  for (const NetField& f : kNetFields)
    if (f.id == id) return &f;
  return nullptr;
}

void CSE_TBConfig::CopyNetFields(uint32_t group, const CSE_UAL_ByteReader& payload) {
  for (const NetField& f : kNetFields) {
    // Compares for equality, so group must be exactly one of the table's constants; a combined
    // mask would copy nothing.
    if (f.group != group) continue;
    // The member is overwritten even if it was edited locally, and m_modified is left alone: the
    // bit of an earlier edit stays set over the newly received value.
    if (f.u32) this->*f.u32 = payload.U32Or(f.offset);
    if (f.u16) this->*f.u16 = payload.U16Or(f.offset);
    if (f.u8) this->*f.u8 = payload.U8Or(f.offset);
  }
}

void CSE_TBConfig::SE_CopyLan(const uint8_t* message, uint32_t available) {
  CopyNetFields(G::Lan, Payload(message, available));
}

void CSE_TBConfig::SE_CopyRouter(const uint8_t* message, uint32_t available) {
  const CSE_UAL_ByteReader r = Payload(message, available);
  CopyNetFields(G::Router, r);
  uint8_t text[kRouterTextBytes];
  // The text may be cut off by the end of the payload. With 10 payload bytes, 4 belong to the text
  // and the other 28 are filled with zeros.
  r.BytesZeroFilled(kRouterTextOffset, text, sizeof text);
  m_routerText = SE_WireText8(text, sizeof text);
}

void CSE_TBConfig::SE_CopyWan(const uint8_t* message, uint32_t available) {
  CopyNetFields(G::Wan, Payload(message, available));
}

void CSE_TBConfig::SE_CopyAvInfo(const uint8_t* message, uint32_t available) {
  CopyFixed(m_avInfo, kAvInfoPayload, message, available);
}

void CSE_TBConfig::SE_CopyCaps(const uint8_t* message, uint32_t available, uint8_t extendedForm) {
  _tsSMTL_MsgHeader h;
  // On this and the next failure the method returns with the earlier capabilities still in place.
  if (!SE_ReadMsgHeader(message, available, h)) return;
  // The sum could wrap for a huge announced length, but then the next line replaces it with the
  // bytes that really arrived.
  uint32_t total = kHeader + h.PayloadLength();
  if (h.PayloadLength() > available - kHeader) total = available;
  SE_Ref<ISE_SMData> copy;
  if (SE::SE_Failed(ISE_SMData::SE_SMNewData(copy.Out())) || !copy->SE_SetData(message, total)) return;
  // The stored header announces exactly what is kept.
  SE_StoreLE32(copy->SE_Data() + 16, (h.lengthWord & ~_tsSMTL_MsgHeader::kLengthMask) | (total - kHeader));
  // The data and its layout flag change together and only after everything else succeeded.
  // CapsWords picks its offsets by the flag, so a message paired with the wrong flag would be
  // decoded at the wrong places.
  m_caps = copy;
  m_capsExtended = extendedForm ? 1 : 0;
}

// Builds a capability reply in the fixed layout and sends it through SE_CopyCaps, so the queries
// treat defaults and received data alike.
void CSE_TBConfig::SE_SetDefaultBoxCaps() {
  uint8_t message[kHeader + 56] = {};
  _tsSMTL_MsgHeader h;
  h.kind = _tsSMTL_MsgHeader::kKindShort;
  h.type = SC_BOX_CAPS_GET_TB;
  h.lengthWord = 56;
  SE_WriteMsgHeader(h, message);
  // Traced through CapsWords: offset 16 holds 0, so m_wordA has no feature bit; offset 20 holds 15
  // and offset 28 holds 6 as the two masks; both record offsets are 0, as is m_wordB at 40.
  // Resolution and audio lookups therefore fail, while features 14 and 15 are reported, since they
  // need bit 15 of m_wordA to be clear.
  const uint32_t words[8] = {0x10000003, 7, 0x40108442, 7, 0, 15, 0, 6};
  for (int i = 0; i < 8; ++i) SE_StoreLE32(message + kHeader + 4 * i, words[i]);
  SE_CopyCaps(message, sizeof message, 0);
}

// ---- set payloads ----

void CSE_TBConfig::SE_GetIdentity(uint8_t* out) {
  // The caller supplies kIdentityPayload bytes. Everything after the name is sent as zero.
  std::memset(out, 0, kIdentityPayload);
  std::memcpy(out, m_identity + kHeader, Id::SetCopied);
  // Changes only the lowest byte of the word; its other three bytes go back as they were received.
  out[Id::Word] = 1;
}

void CSE_TBConfig::SE_GetIdentityExt(uint8_t* out) {
  std::memset(out, 0, kIdentityExtPayload);
  const uint8_t* stored = m_identityExt + kHeader;
  // The flags are fixed and do not depend on which fields the last reply announced.
  SE_StoreLE32(out + Ext::Presence, Ext::SetPresence);
  // Copies offsets 12 to 95: the word, the device id and the name. The second copy takes 112 to
  // 131, the country and the 16-byte text. The gap between them stays zero because its flags are
  // not sent.
  std::memcpy(out + Ext::Word, stored + Ext::Word, Ext::Text - Ext::Word);
  out[Ext::Word] = 1;
  std::memcpy(out + Ext::Country, stored + Ext::Country, Ext::FwMajor - Ext::Country);
}

bool CSE_TBConfig::SE_GetAccountPayload(uint32_t index, uint8_t* out) {
  // A wrong index returns before out is touched, so the buffer must not be sent when this method
  // answers false.
  if (index > 1) return false;
  std::memset(out, 0, kAccountPayload);
  SE_StoreLE32(out + Acc::Word, 3);
  SE_WirePutText16(out + Acc::Name, Acc::NameBytes, m_accounts[index].m_name);
  SE_WirePutText16(out + Acc::Second, Acc::SecondBytes, m_accounts[index].m_second);
  SE_WirePutText16(out + Acc::Password, Acc::PasswordBytes, m_accounts[index].m_password);
  return true;
}

bool CSE_TBConfig::SE_GetAccountQuery(uint32_t index, uint8_t* out) {
  if (index > 1) return false;
  // The query carries just the account's name; out must hold kAccountQueryPayload bytes.
  SE_WirePutText16(out, kAccountQueryPayload, m_accounts[index].m_name);
  return true;
}

int32_t CSE_TBConfig::SE_AccountOfPayload(const uint8_t* field, uint32_t available) {
  // field points at the name itself, not at the start of the account payload, and must offer the
  // full 32 bytes that NameOfField may read.
  if (!field || available < Acc::NameBytes) return -1;
  const CSE_UAL_Desc16 name = NameOfField(field);
  // Compares the first 16 units, since the wire field holds no more. If both names agree that far,
  // account 0 wins.
  for (int32_t i = 0; i < 2; ++i)
    if (Cut16(m_accounts[i].m_name) == name) return i;
  return -1;
}

// ---- accounts ----

SE_Result CSE_TBConfig::SE_FindAccount(const CSE_UAL_Desc16& name) {
  // Unlike the lookup by payload this compares whole names. The index itself is the result, so 1
  // means the second account and not an error.
  for (int32_t i = 0; i < 2; ++i)
    if (m_accounts[i].m_name == name) return i;
  return SE::SE_TB_FAIL;
}

SE_Result CSE_TBConfig::SE_GetAccount(uint32_t index, ISE_SMPropSet** out) {
  if (index > 1 || !out) return SE::SE_TB_FAIL;
  // Each call makes a new view that holds no texts of its own: it reaches back into this object by
  // index, so two views of one account show the same values. *out is written only on success.
  CSE_TBAccountConfig* view = CSE_TBAccountConfig::SE_Create(this, index);
  if (!view) return SE::SE_TB_FAIL;
  *out = view;
  return SE::SE_TB_OK;
}

CSE_TBConfig::AccountText CSE_TBConfig::AccountField(int32_t id) {
  static constexpr struct {
    int32_t id;
    AccountText field;
  } kRows[] = {{P::AccountName, &SAccountInfo::m_name},
               {P::AccountPassword, &SAccountInfo::m_password},
               {P::AccountSecond, &SAccountInfo::m_second}};
  // Turns a property id into a pointer to member, so reading and writing share one list of account
  // properties; null means an unknown id.
  for (const auto& row : kRows)
    if (row.id == id) return row.field;
  return nullptr;
}

bool CSE_TBConfig::SE_GetAccountText(uint32_t index, int32_t id, CSE_UAL_Desc16& text) {
  const AccountText field = AccountField(id);
  if (index > 1 || !field) return false;
  text = m_accounts[index].*field;
  return true;
}

SE_Result CSE_TBConfig::SE_SetAccountText(uint32_t index, int32_t id, const CSE_SMValue& value) {
  if (index > 1) return SE::SE_TB_FAIL;
  const AccountText field = AccountField(id);
  if (!field) return SE::SE_TB_UNKNOWN_PROPERTY;
  // The three texts of an account share its group constant as modified bits, so the mask tells
  // which account was changed but not which text.
  return Mapped(SE_SetString(m_accounts[index].*field, value, &m_modified, index == 0 ? G::Account0 : G::Account1));
}

// ---- identity and capabilities ----

bool CSE_TBConfig::IsLongKind() const { return m_session && m_session->SE_IsLongKind(); }

// Zero after a reset, so on an extended session a property with a flag cannot be read until a
// reply, or the setter of that property, has put the flag there.
uint32_t CSE_TBConfig::ExtPresence() const { return SE_LoadLE32(m_identityExt + kHeader + Ext::Presence); }

// Only the extended layout can say that the id is missing. The short one has no flags, so there
// the answer is true even before a reply, with the id as zeros.
bool CSE_TBConfig::SE_GetDeviceID(uint8_t out[16]) {
  if (IsLongKind()) {
    if (!(ExtPresence() & Ext::FlagId)) return false;
    std::memcpy(out, m_identityExt + kHeader + Ext::DeviceId, 16);
    return true;
  }
  std::memcpy(out, m_identity + kHeader + Id::DeviceId, 16);
  return true;
}

uint32_t CSE_TBConfig::SE_GetFirmwareVersion() {
  const uint8_t* p;
  uint32_t major, minor, build;
  if (IsLongKind()) {
    if (!(ExtPresence() & Ext::FlagFirmware)) return 0;
    p = m_identityExt + kHeader;
    major = SE_LoadLE16(p + Ext::FwMajor);
    minor = SE_LoadLE16(p + Ext::FwMinor);
    build = SE_LoadLE16(p + Ext::FwBuild);
  } else {
    p = m_identity + kHeader;
    major = SE_LoadLE16(p + Id::FwMajor);
    minor = SE_LoadLE16(p + Id::FwMinor);
    build = SE_LoadLE16(p + Id::FwBuild);
  }
  // Packs the version so that it compares as one number: major 1, minor 0, build 62 gives
  // 0x100003E, a threshold SE_HasSupport uses. This differs from the Firmware property, which is
  // major << 16 | minor without the build. Major and minor have room for values up to 255 here.
  return major * 0x1000000u + minor * 0x10000u + build;
}

bool CSE_TBConfig::IsSignature(const uint8_t signature[3]) {
  if (!m_session) return false;
  if (IsLongKind()) {
    // An extended reply without a signature matches nothing, so the device is then treated as
    // neither of the two known signatures.
    if (!(ExtPresence() & Ext::FlagSignature)) return false;
    return std::memcmp(m_identityExt + kHeader + Ext::Signature, signature, 3) == 0;
  }
  return std::memcmp(m_identity + kHeader + Id::Signature, signature, 3) == 0;
}

bool CSE_TBConfig::CapsWords(_tsBoxCommonCaps& caps, uint32_t& extraWord, uint32_t& asfWord, uint32_t& hlsWord,
                             uint32_t& presence) {
  // All outputs are cleared before the first return. Callers such as SE_HasSupport ignore the
  // result and rely on reading zeros when no capabilities are stored.
  caps = _tsBoxCommonCaps();
  extraWord = asfWord = hlsWord = presence = 0;
  if (!m_caps) return false;
  const CSE_UAL_ByteReader r = Payload(m_caps->SE_Data(), m_caps->SE_ActualLength());
  // A record offset counts from its own field; 0 (or one that overflows) means absent.
  auto offsetAt = [&](uint32_t field) -> uint32_t {
    // With the value 16 in the field at 64 the records start at payload offset 80. Zero can serve
    // as "absent" because a real offset never points at its own field.
    const uint32_t v = r.U32Or(field);
    if (v == 0 || v > 0xFFFFFFFFu - field) return 0;
    return field + v;
  };
  // The extended layout announces its words by presence bits, and a word without its bit stays 0.
  // The fixed layout has no such bits, so its words are read directly and one beyond the payload
  // counts as 0.
  if (m_capsExtended) {
    presence = r.U32Or(0);
    if (presence & 0x2) caps.m_wordA = r.U32Or(12);
    if (presence & 0x4) caps.m_wordB = r.U32Or(16);
    if (presence & 0x8) caps.m_third = r.U32Or(20);
    if (presence & 0x20) extraWord = r.U32Or(28);
    // Both encryption words hang on one bit, which SE_HasHLSEncryptionSupport tests again through
    // presence.
    if (presence & 0x40) {
      asfWord = r.U32Or(32);
      hlsWord = r.U32Or(36);
    }
    if (presence & 0x400) caps.m_resolutionMask = r.U32Or(56);
    if (presence & 0x800) caps.m_resolutionOffset = offsetAt(64);
    if (presence & 0x2000) caps.m_audioMask = r.U32Or(72);
    if (presence & 0x4000) caps.m_audioOffset = offsetAt(80);
    caps.m_wordC = 0;
  } else {
    caps.m_wordA = r.U32Or(16);
    caps.m_resolutionMask = r.U32Or(20);
    caps.m_resolutionOffset = offsetAt(24);
    caps.m_audioMask = r.U32Or(28);
    caps.m_audioOffset = offsetAt(32);
    caps.m_wordB = r.U32Or(40);
    // This word counts only when both bits are set, so m_wordA and m_wordB must be read before it.
    if (Bit(caps.m_wordA, 15) && Bit(caps.m_wordB, 4)) caps.m_wordC = r.U32Or(44);
  }
  return true;
}

bool CSE_TBConfig::SE_GetBoxCommonCaps(_tsBoxCommonCaps& out) {
  uint32_t extra, asf, hls, presence;
  return CapsWords(out, extra, asf, hls, presence);
}

bool CSE_TBConfig::SE_HasASFEncryptionSupport(int32_t feature) {
  _tsBoxCommonCaps caps;
  uint32_t extra, asf, hls, presence;
  if (!CapsWords(caps, extra, asf, hls, presence)) return false;
  struct Row {
    int32_t feature;
    uint32_t extended;
    uint32_t fixed;
  };
  // Each row gives a feature's bit in the extended layout's own word and in the fixed layout's
  // general words. Feature 21 is bit 0x8 in the first and 0x1000 in the second. Feature 23 has no
  // extended bit, so it is never reported for an extended reply.
  static const Row rows[] = {{9, 0x1, 0x100000},  {10, 0x2, 0x200000}, {20, 0x4, 0x800000}, {21, 0x8, 0x1000},
                             {22, 0x10, 0x20000}, {23, 0, 0x8000},      {41, 0x20, 0x8000000}};
  for (const Row& row : rows) {
    if (row.feature != feature) continue;
    if (m_capsExtended) return (asf & row.extended) != 0;
    // The table does not say which word the fixed bit belongs to. A new row whose bit lies in
    // m_wordA must be added to this condition as well.
    const uint32_t w = (feature == 9 || feature == 10 || feature == 20) ? caps.m_wordA : caps.m_wordB;
    return (w & row.fixed) != 0;
  }
  return false;
}

bool CSE_TBConfig::SE_HasHLSEncryptionSupport(int32_t feature) {
  _tsBoxCommonCaps caps;
  uint32_t extra, asf, hls, presence;
  // The fixed layout has no such word, so the answer there is always false.
  if (!CapsWords(caps, extra, asf, hls, presence) || !m_capsExtended || !(presence & 0x40)) return false;
  if (feature == 34) return (hls & 0x1) != 0;
  if (feature == 38) return (hls & 0x2) != 0;
  return false;
}

bool CSE_TBConfig::SE_HasSupport(int32_t f) {
  _tsBoxCommonCaps caps;
  uint32_t extra, asf, hls, presence;
  // The result can be ignored because the words are zero on failure. Features without a word test,
  // such as 13, are then still reported.
  CapsWords(caps, extra, asf, hls, presence);
  const uint32_t A = caps.m_wordA, B = caps.m_wordB;
  const bool tb10 = IsSignature(kSignatureTB10);
  const bool tb15 = !tb10 && IsSignature(kSignatureTB15);
  // The version is needed only for the two known signatures; for other devices the capability bits
  // decide alone.
  const uint32_t F = (tb10 || tb15) ? SE_GetFirmwareVersion() : 0;
  switch (f) {
    // Features 24 and 25 test bits 1 and 2 singly, and this one is met by either. With the first
    // signature the bits count only from version 0x100003E on, which is 1.0 build 62.
    case 0: return tb10 ? (F >= 0x100003e && (A & 6) != 0) : (A & 6) != 0;
    case 1: return Bit(A, 0);
    case 2: return Bit(A, 6);
    case 3: case 4: case 6: return Bit(A, 7);
    case 5: return Bit(A, 10);
    case 7: return Bit(A, 8);
    // The comparison is strict: the first signature needs build 81 of 1.0 or later (0x50 is 80),
    // the second build 10. Other devices have it regardless of their capabilities.
    case 8: return tb10 ? F > 0x1000050 : (tb15 ? F > 0x1000009 : true);
    case 9: case 10: case 20: case 21: case 22: case 23: case 41: return SE_HasASFEncryptionSupport(f);
    case 11: return Bit(A, 13);
    case 12: return Bit(A, 14);
    case 13: return true;
    // Bit 15 of A tells whether these bits of B are meaningful. While it is clear, 14 and 15 count
    // as present, but 16, 17, 19 and 26 as absent.
    case 14: return !Bit(A, 15) || Bit(B, 0);
    case 15: return !Bit(A, 15) || Bit(B, 1);
    case 16: return Bit(A, 15) && Bit(B, 2);
    case 17: return Bit(A, 15) && Bit(B, 3);
    case 19: return Bit(A, 15) && Bit(B, 6);
    case 26: return Bit(A, 15) && Bit(B, 11);
    case 18: return Bit(B, 5);
    case 24: return tb10 ? (F >= 0x100003e && Bit(A, 1)) : Bit(A, 1);
    case 25: return tb10 ? (F >= 0x100003e && Bit(A, 2)) : Bit(A, 2);
    case 27: return Bit(B, 10);
    case 28: return Bit(B, 7);
    case 29: return Bit(B, 9);
    case 30: return Bit(A, 24);
    case 31: return Bit(B, 18);
    case 32: return Bit(B, 13);
    case 33: return Bit(B, 14);
    case 34: case 38: return SE_HasHLSEncryptionSupport(f);
    case 35: return Bit(B, 23);
    case 36: return Bit(B, 24);
    // Also needs a readable signature, which an extended reply may lack. The nested call ends in
    // the identity table and does not come back to this method.
    case 37: {
      CSE_SMValue v;
      return Bit(B, 25) && SE::SE_Succeeded(SE_GetProperty(P::Product, v));
    }
    case 39: return Bit(B, 22);
    case 40: return Bit(B, 28);
    default: return false;
  }
}

bool CSE_TBConfig::SE_GetResolutionSupport(int32_t code, _tsVideoResCaps& out) {
  _tsBoxCommonCaps caps;
  if (!SE_GetBoxCommonCaps(caps) || caps.m_resolutionOffset == 0) return false;
  // The range must be checked before the shift. Code 1 tests bit 0 and code 17 tests bit 16.
  if (code < 1 || code > 17) return false;
  const uint32_t bit = 1u << (code - 1);
  if (!(caps.m_resolutionMask & bit)) return false;
  // m_caps is set at this point, since SE_GetBoxCommonCaps answers false without it.
  const CSE_UAL_ByteReader r = Payload(m_caps->SE_Data(), m_caps->SE_ActualLength());
  // The reply holds one 28-byte record for each set bit of the mask: a mask of 15 means four
  // records, 112 bytes.
  const uint32_t records = static_cast<uint32_t>(__builtin_popcount(caps.m_resolutionMask));
  for (uint32_t i = 0; i < records; ++i) {
    // Computed in 64 bits, because a large offset from the reply plus the record distance could
    // wrap in 32 bits and point back into the payload.
    const uint64_t at = static_cast<uint64_t>(caps.m_resolutionOffset) + 28ull * i;
    if (at > r.Length()) return false;
    uint32_t words[7];
    for (int w = 0; w < 7; ++w)
      if (!r.U32(static_cast<uint32_t>(at) + 4 * w, words[w])) return false;  // beyond the reply: absent
    // Records are recognised by their own first word, not by position, so their order does not
    // matter and one record may serve several codes. out is filled only on a match.
    if (words[0] & bit) {
      out.m_mask = words[0];
      for (int w = 0; w < 6; ++w) out.m_values[w] = words[w + 1];
      return true;
    }
  }
  return false;
}

bool CSE_TBConfig::SE_CheckAudioSupport(const _tsAudioEncodeConfig& config, _tsAudioCaps& out) {
  // Values above 2 count only when bit 0 of the flags is set, and they need the extra feature.
  // This is the only use made of config; the record below is chosen without it.
  if ((config.m_flags & 1) && config.m_value > 2 && !SE_HasSupport(SE_SUPPORT_AUDIO_MODE)) return false;
  _tsBoxCommonCaps caps;
  if (!SE_GetBoxCommonCaps(caps) || caps.m_audioOffset == 0) return false;
  const CSE_UAL_ByteReader r = Payload(m_caps->SE_Data(), m_caps->SE_ActualLength());
  // Works like the resolution records, but with 24 bytes each and a fixed first word to look for.
  // A truncated record ends the search with false.
  const uint32_t records = static_cast<uint32_t>(__builtin_popcount(caps.m_audioMask));
  for (uint32_t i = 0; i < records; ++i) {
    const uint64_t at = static_cast<uint64_t>(caps.m_audioOffset) + 24ull * i;
    if (at > r.Length()) return false;
    uint32_t words[6];
    for (int w = 0; w < 6; ++w)
      if (!r.U32(static_cast<uint32_t>(at) + 4 * w, words[w])) return false;
    if (words[0] == 32000) {
      std::memcpy(out.m_words, words, sizeof words);
      return true;
    }
  }
  return false;
}

uint32_t CSE_TBConfig::ConnectionTypes() {
  _tsBoxCommonCaps caps;
  if (!SE_GetBoxCommonCaps(caps) || !Bit(caps.m_wordA, 15) || !Bit(caps.m_wordB, 8)) return 0;
  const CSE_UAL_ByteReader r = Payload(m_caps->SE_Data(), m_caps->SE_ActualLength());
  // The extended layout has the list at a fixed place. The fixed one stores a distance at 48,
  // counted from that field: a value of 4 puts the list at 52.
  uint32_t at = 40;
  if (!m_capsExtended) {
    const uint32_t v = r.U32Or(48);
    if (v == 0 || v > 0xFFFFFFFFu - 48) return 0;
    at = 48 + v;
  }
  uint8_t count = 0;
  // The list starts with its count byte; a count outside 1 to 7 is taken as no list.
  if (!r.U8(at, count) || count == 0 || count > 7) return 0;
  uint32_t mask = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    uint8_t entry = 0;
    // A list cut off by the end of the payload keeps the entries read so far instead of failing as
    // a whole.
    if (at > 0xFFFFFFFFu - i || !r.U8(at + i, entry)) break;
    const uint8_t type = entry >> 4, low = entry & 0x0f;
    // The high half of an entry is its type and the low half must be 3 or 4. Entry 0x23 has type 2
    // and sets bit 1, giving a mask of 2; repeated types change nothing, and the result never
    // exceeds 15.
    if ((low == 3 || low == 4) && type >= 1 && type <= 4) mask |= 1u << (type - 1);
  }
  return mask;
}

// ---- properties ----

SE_Result CSE_TBConfig::SE_EnumProperties(int32_t position, int32_t& id) {
  // Positions start at 0, and a caller can walk up until the first failure; id is not changed
  // then.
  if (position < 0 || position >= static_cast<int32_t>(sizeof kEnumIds / sizeof kEnumIds[0])) return SE::SE_TB_FAIL;
  id = kEnumIds[position];
  return SE::SE_TB_OK;
}

// The identity replies' fields: where each property stands in the identity reply (109) and in the extended
// one (1003), and the extended reply's presence flag that must be set for it to be read.
struct CSE_TBConfig::IdentityField {
  int32_t id;
  IdentityKind kind;
  uint32_t presence;  // 0: no flag to check
  uint32_t at;        // offset in the identity reply's payload, or kExtOnly
  // Counted in units for IdText16 and in bytes for the other kinds. The signature, version, build
  // and signed kinds read a fixed number of bytes and do not look at it.
  uint32_t size;
  uint32_t extAt;     // offset in the extended reply's payload
  uint32_t extSize;
};

// A version and its build share the row offset of the major number, since IdBuild looks 4 bytes
// further on by itself. Value335 changes its width with the layout: one byte at 114 or four bytes
// at 108.
const CSE_TBConfig::IdentityField CSE_TBConfig::kIdentityFields[] = {
    // property          kind         presence            109 at           size           1003 at           size
    {P::Product,       IdSignature, Ext::FlagSignature, Id::Signature,   3,             Ext::Signature,   3},
    {P::DeviceId,      IdBytes,     Ext::FlagId,        Id::DeviceId,    16,            Ext::DeviceId,    16},
    {P::Firmware,      IdVersion,   Ext::FlagFirmware,  Id::FwMajor,     6,             Ext::FwMajor,     6},
    {P::FirmwareBuild, IdBuild,     Ext::FlagFirmware,  Id::FwMajor,     6,             Ext::FwMajor,     6},
    {P::Name,          IdText16,    Ext::FlagId,        Id::Name,        kNameUnits,    Ext::Name,        kNameUnits},
    {P::Value6,        IdBytes,     Ext::FlagValue6,    Id::Value6,      6,             Ext::Value6,      6},
    {P::SecondVersion, IdVersion,   Ext::FlagSecond,    Id::SecondMajor, 6,             Ext::SecondMajor, 6},
    {P::SecondBuild,   IdBuild,     Ext::FlagSecond,    Id::SecondMajor, 6,             Ext::SecondMajor, 6},
    {P::Value335,      IdNumber,    Ext::FlagValue,     Id::Byte114,     1,             Ext::Value,       4},
    {P::Text336,       IdText8,     Ext::FlagText,      Id::Text,        Id::TextBytes, Ext::Text,        Id::TextBytes},
    {P::Country,       IdSigned,    Ext::FlagCountry,   kExtOnly,        0,             Ext::Country,     4},
    {P::Text232,       IdText8,     Ext::FlagText232,   kExtOnly,        0,             Ext::Text232,     Ext::Text232Bytes},
    {P::ExtraCap,      IdExtraCap,  0,                  kExtOnly,        0,             0,                0},
};

SE_Result CSE_TBConfig::GetIdentityProperty(const IdentityField& f, CSE_SMValue& value) {
  const bool ext = IsLongKind();
  // Must come before the address is formed, because kExtOnly is a marker and would lead far
  // outside the buffer.
  if (!ext && f.at == kExtOnly) return SE::SE_TB_UNKNOWN_PROPERTY;  // only on 0x0201 sessions
  const uint8_t* p = (ext ? m_identityExt : m_identity) + kHeader + (ext ? f.extAt : f.at);
  const uint32_t size = ext ? f.extSize : f.size;
  // A missing field gives SE_TB_FAIL, so a caller can tell "not sent by this device" from an
  // unknown property.
  if (ext && f.presence && (ExtPresence() & f.presence) == 0) return SE::SE_TB_FAIL;
  switch (f.kind) {
    // The bytes 00 02 00 give 0x200, which is 512.
    case IdSignature: value = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]); break;
    case IdBytes: {
      SE_Ref<ISE_SMData> data;
      if (SE::SE_Failed(ISE_SMData::SE_SMNewData(data.Out())) || !data->SE_SetData(p, size)) return SE::SE_TB_FAIL;
      value = data.Get();
      break;
    }
    case IdVersion: value = static_cast<uint32_t>(SE_LoadLE16(p)) << 16 | SE_LoadLE16(p + 2); break;
    case IdBuild: value = static_cast<uint32_t>(SE_LoadLE16(p + 4)); break;
    case IdText16: value = SE_WireText16(p, size); break;
    case IdText8: value = Widen(SE_WireText8(p, size)); break;
    case IdNumber: value = size == 4 ? SE_LoadLE32(p) : static_cast<uint32_t>(p[0]); break;
    case IdSigned: value = static_cast<int32_t>(SE_LoadLE32(p)); break;
    case IdExtraCap: {
      _tsBoxCommonCaps caps;
      uint32_t extra, asf, hls, capsPresence;
      // Without capabilities the outputs are zero and the property reads as 0, as it does for the
      // fixed layout.
      CapsWords(caps, extra, asf, hls, capsPresence);
      value = static_cast<uint32_t>(m_capsExtended && (capsPresence & 0x20) ? (extra & 1) : 0);
      break;
    }
  }
  return SE::SE_TB_OK;
}

SE_Result CSE_TBConfig::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  // The identity table is asked first, then the network table, then the switch; an id listed twice
  // would be answered by the first. No load status is checked here, so before a load the reset
  // values are returned with SE_TB_OK.
  for (const IdentityField& f : kIdentityFields)
    if (f.id == id) return GetIdentityProperty(f, value);
  if (const NetField* f = NetFieldOf(id)) {
    if (f->kind == NetField::Address)
      value = AddressText(f->Get(*this));
    else
      value = f->Get(*this);
    return SE::SE_TB_OK;
  }
  switch (id) {
    case P::ModifiedMask: value = m_modified; break;
    case P::StatusWord: value = m_statusWord; break;
    // Feature properties are computed from the stored replies on each read and come out as the
    // numbers 0 or 1.
    case P::Feature31: value = static_cast<uint32_t>(SE_HasSupport(31)); break;
    case P::RouterText: value = m_routerText; break;
    case P::Feature28: value = static_cast<uint32_t>(SE_HasSupport(28)); break;
    case P::Feature29: value = static_cast<uint32_t>(SE_HasSupport(29)); break;
    case P::ConnectionTypes: value = ConnectionTypes(); break;
    case P::Feature2: value = static_cast<uint32_t>(SE_HasSupport(2)); break;
    case P::Feature14: value = static_cast<uint32_t>(SE_HasSupport(14)); break;
    case P::Feature15: value = static_cast<uint32_t>(SE_HasSupport(15)); break;
    case P::Feature16: value = static_cast<uint32_t>(SE_HasSupport(16)); break;
    case P::Feature17: value = static_cast<uint32_t>(SE_HasSupport(17)); break;
    case P::WordC: {
      _tsBoxCommonCaps caps;
      SE_GetBoxCommonCaps(caps);
      value = caps.m_wordC;
      break;
    }
    case P::Feature18: value = static_cast<uint32_t>(SE_HasSupport(18)); break;
    case P::Feature11: value = static_cast<uint32_t>(SE_HasSupport(11)); break;
    case P::Feature34: value = static_cast<uint32_t>(SE_HasSupport(34)); break;
    default: return SE::SE_TB_UNKNOWN_PROPERTY;
  }
  return SE::SE_TB_OK;
}

SE_Result CSE_TBConfig::SE_SetProperty(int32_t id, CSE_SMValue value) {
  uint32_t& m = m_modified;
  if (const NetField* f = NetFieldOf(id)) {
    // The 32-bit rows include the addresses. They are read as dotted text but must be written as a
    // number, with the first address byte lowest; a text is refused.
    if (f->u32) return SetNumber(this->*f->u32, value, m, f->modifiedBit);
    if (f->u16) return SetNumber(this->*f->u16, value, m, f->modifiedBit);
    if (f->kind == NetField::Flag) return SetFlag(this->*f->u8, value, m, f->modifiedBit);
    return SetNumber(this->*f->u8, value, m, f->modifiedBit);
  }
  switch (id) {
    case P::Country: {
      if (!IsLongKind()) return SE::SE_TB_UNKNOWN_PROPERTY;
      if (value.Type() != CSE_SMValue::SE_TYPE_INT) return SE::SE_TB_FAIL;
      uint8_t* p = m_identityExt + kHeader;
      const uint32_t v = static_cast<uint32_t>(value);
      // Country and Text232 share bit 0x2, so either change marks both.
      if (SE_LoadLE32(p + Ext::Country) != v) m |= 0x2;
      SE_StoreLE32(p + Ext::Country, v);
      // Without the flag GetIdentityProperty would refuse to return the value just stored.
      SE_StoreLE32(p + Ext::Presence, ExtPresence() | Ext::FlagCountry);
      return SE::SE_TB_OK;
    }
    case P::Text232: {
      if (!IsLongKind()) return SE::SE_TB_UNKNOWN_PROPERTY;
      const CSE_UAL_Desc16* text = value;
      if (!text) return SE::SE_TB_FAIL;
      uint8_t field[Ext::Text232Bytes] = {};
      // Keeps the low byte of the first 16 units and pads with zeros: a text of 20 units loses its
      // last 4, and a unit 0x0141 is stored as 0x41.
      for (uint32_t i = 0; i < Ext::Text232Bytes && i < text->Length(); ++i)
        field[i] = static_cast<uint8_t>(text->Data()[i]);
      uint8_t* p = m_identityExt + kHeader;
      if (std::memcmp(p + Ext::Text232, field, sizeof field) != 0) m |= 0x2;
      std::memcpy(p + Ext::Text232, field, sizeof field);
      SE_StoreLE32(p + Ext::Presence, ExtPresence() | Ext::FlagText232);
      return SE::SE_TB_OK;
    }
    case P::Name: {
      const CSE_UAL_Desc16* text = value;
      if (!text) return SE::SE_TB_FAIL;
      const bool ext = IsLongKind();
      // The name is written straight into the stored reply of the layout in use, where the
      // property read and the set payload both pick it up.
      uint8_t* field = ext ? m_identityExt + kHeader + Ext::Name : m_identity + kHeader + Id::Name;
      uint8_t bytes[Id::NameBytes];
      SE_WirePutText16(bytes, sizeof bytes, *text);
      // Compares the encoded fields, not the texts, so the bit is set only when the bytes to be
      // sent differ.
      if (std::memcmp(field, bytes, sizeof bytes) != 0) m |= 0x1;
      std::memcpy(field, bytes, sizeof bytes);
      if (ext) SE_StoreLE32(m_identityExt + kHeader + Ext::Presence, ExtPresence() | Ext::FlagId);
      return SE::SE_TB_OK;
    }
    // Bit 0x400 is the one kNetFields leaves free between the router and WAN rows.
    case P::RouterText: return Mapped(SE_SetAString(m_routerText, value, &m, 0x400));
    default: return SE::SE_TB_UNKNOWN_PROPERTY;
  }
}

// ---- CSE_TBAccountConfig ----

CSE_TBAccountConfig* CSE_TBAccountConfig::SE_Create(CSE_TBConfig* config, uint32_t index) {
  // Checking both here lets the view's other methods use m_config and m_index without tests.
  if (!config || index > 1) return nullptr;
  return SE_Make<CSE_TBAccountConfig>(config, index).Detach();
}

SE_Result CSE_TBAccountConfig::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBAccountConfig> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

SE_Result CSE_TBAccountConfig::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position > 2) return SE::SE_TB_FAIL;
  // Relies on the three account ids following one another from AccountName; AccountField must know
  // each of them.
  id = P::AccountName + position;
  return SE::SE_TB_OK;
}

SE_Result CSE_TBAccountConfig::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  CSE_UAL_Desc16 text;
  if (!m_config->SE_GetAccountText(m_index, id, text)) return SE::SE_TB_UNKNOWN_PROPERTY;
  value = text;
  SE_Result status = 0;
  // The text has already been handed out at this point. Before a load the caller gets the local
  // default together with kStatusNotLoaded, unless the account was modified locally, which makes
  // the result SE_TB_OK.
  return m_config->SE_GetPropertyStatus(m_index == 0 ? G::Account0 : G::Account1, status);
}

SE_Result CSE_TBAccountConfig::SE_SetProperty(int32_t id, CSE_SMValue value) {
  // The change and its modified bit are recorded in the configuration, so they outlast this view.
  return m_config->SE_SetAccountText(m_index, id, value);
}
