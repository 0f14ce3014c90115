// An input: properties, infrared code texts, key sequences and flushes, the tuner channel list, channel
// changes and audio tracks. The configuration load and save are in TBInputConfig.cpp.
#include "TBIL/Input/TBInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/InterfaceTable.h"
#include "OSAL/Lock.h"
#include "TBIL/Input/TBTunerChannel.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/SessionHosts.h"
#include "TBIL/Session/TBRequest.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace P = SE_TBInputProp;
namespace K = SE_TBChannelKind;

namespace {

constexpr uint32_t kHeader = _tsSMTL_MsgHeader::kSize;

// Program device types: type, the name written into the attribute block, flags (bit 4: a tuner type).
struct DeviceTypeRow {
  int32_t type;
  const char* name;
  uint32_t flags;
};
// ProgramTypeOfName takes the first row whose name matches, so the order matters where names
// repeat: CABLEANT gives 20 and ANTENNA gives 21, while 22 to 25 can be reached by number alone.
const DeviceTypeRow arrAVDeviceTypeInfo[] = {
    {0, "", 0x0fff0000},         {1, "OTHER", 0x0fff0002},     {2, "SATELLITE", 0x0fff0006},
    {3, "VCR", 0x0fff0006},      {4, "PVR", 0x0fff0006},       {5, "DVDP", 0x011c0002},
    {6, "DVDR", 0x011c0002},     {7, "CD", 0x00040002},        {8, "CABLEBOX", 0x0fff0006},
    {20, "CABLEANT", 0x00020070}, {23, "CABLEANT", 0x00020030}, {21, "ANTENNA", 0x00020030},
    {22, "ANTENNA", 0x00020030}, {24, "ANTENNA", 0x00020030},  {25, "CABLEANT", 0x00020070},
};
constexpr uint32_t kTunerFlag = 0x10;

const DeviceTypeRow* DeviceTypeRowOf(int32_t type) {
  for (const DeviceTypeRow& row : arrAVDeviceTypeInfo)
    if (row.type == type) return &row;
  return nullptr;
}

// Infrared code letters and their code types, searched first to last.
struct IRCodeRow {
  char letter;
  uint32_t codeType;
};
// Parsing looks for the letter and formatting for the code type, so row order decides for repeated
// letters: types 33, 35 and 37 are all written with '@', and reading '@' stops at its first row,
// 33, as '#' stops at 32.
const IRCodeRow arrIRCodeTypeInfo[] = {{'*', 2},  {'S', 3},  {'V', 4},  {'R', 11}, {'Y', 6},  {'D', 9}, {'C', 1},
                                       {'@', 33}, {'@', 35}, {'#', 32}, {'#', 34}, {'#', 36}, {'@', 37}};

// The tuner kind that belongs to a tuner program type (20-25), or 0.
uint32_t TunerCodeOf(int32_t programType) {
  // Entry 0 belongs to type 20, so 20 gives 33, 21 gives 32 and 25 gives 37. No code in the table
  // is 0, which lets callers use the result as a test for a tuner type.
  static const uint32_t codes[] = {33, 32, 34, 35, 36, 37};
  return programType >= 20 && programType <= 25 ? codes[programType - 20] : 0;
}

// Index 0 is unused, so the 45 names take 1 to 45, the range that SE_MapCountry and
// SE_IsATSCAvailable check; a new name means changing both limits.
const char* const kCountries[] = {
    nullptr,       "USA",         "Japan",  "Mexico",      "Greece",      "France",        "Spain",
    "CzechRepublic", "SlovakRepublic", "Hungary", "Romania", "UnitedKingdom", "Sweden",      "Poland",
    "Germany",     "Russia",      "KoreaSouth", "China",   "India",       "Australia",     "NetherlandsAntilles",
    "Denmark",     "Singapore",   "HongKongSAR", "Belgium", "Switzerland", "Italy",         "Netherlands",
    "Canada",      "PuertoRico",  "Philippines", "Taiwan", "Israel",      "Finland",       "Austria",
    "Ireland",     "Norway",      "Portugal", "Slovenia",  "Argentina",   "Brazil",        "Luxembourg",
    "UAE",         "SouthAfrica", "Iceland", "SaudiArabia"};

// Attribute block offsets.
namespace Attr {
// The fields adjoin: the manufacturer runs from 20 to 43, followed by Digits at 44, Enter at 45,
// the 16-bit delay at 46 and the type name at 48 to 63. A longer write into one of them would
// spill into the next.
constexpr uint32_t AvType = 0, CodeType = 4, System = 8, Word12 = 12, CodeNumber = 16, Manufacturer = 20,
                   ManufacturerBytes = 24, Digits = 44, Enter = 45, KeyDelay = 46, TypeName = 48, TypeNameBytes = 16;
}  // namespace Attr

constexpr uint32_t kLearnt = 0x80000000u;
constexpr uint32_t kKeyPayload = 480;

CSE_UAL_Desc16 Widen(const CSE_UAL_Desc8& text) { return CSE_UAL_Desc16(text.Data() ? text.Data() : ""); }
SE_Result Mapped(SE_Result r) { return r == 0 ? SE::SE_TB_OK : SE::SE_TB_FAIL; }

// The payload of a received message, cut to what arrived.
CSE_UAL_ByteReader Payload(const uint8_t* message, uint32_t available) {
  // An unreadable header gives an empty reader, which then fails the callers' minimum-length
  // tests.
  _tsSMTL_MsgHeader h;
  if (!SE_ReadMsgHeader(message, available, h)) return CSE_UAL_ByteReader();
  uint32_t length = h.PayloadLength();
  // The length in the header is just a claim: 300 with 100 bytes after the header gives 100. The
  // subtraction relies on SE_ReadMsgHeader having refused anything shorter than a header.
  if (length > available - kHeader) length = available - kHeader;
  return CSE_UAL_ByteReader(message + kHeader, length);
}

}  // namespace

// ---- construction ----

CSE_TBInput::CSE_TBInput(ISE_TBInputHost* session, uint32_t index, _teAvInputType type,
                         tagDemodulatorPrescenceFlags presence)
    : m_device(session), m_avType(type), m_presence(presence), m_index(index) {
  // Countries 1 and 28, USA and Canada in kCountries, are switched on from the start;
  // SE_IsATSCAvailable reads these entries.
  m_atscCountries[1] = 1;
  m_atscCountries[28] = 1;
}

CSE_TBInput::~CSE_TBInput() { ClearChannelList(); }

CSE_TBInput* CSE_TBInput::SE_Create(ISE_TBInputHost* session, uint32_t index, _teAvInputType type,
                                    tagDemodulatorPrescenceFlags presence) {
  if (!session) return nullptr;
  return SE_Make<CSE_TBInput>(session, index, type, presence).Detach();
}

void CSE_TBInput::SetInputParams(uint32_t index, _teAvInputType type, tagDemodulatorPrescenceFlags presence) {
  m_index = index;
  m_avType = type;
  m_presence = presence;
}

SE_Result CSE_TBInput::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBInput> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<ISE_TBInput>(SE_IID::TBInput)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

bool CSE_TBInput::IsLongKind() const { return m_device && m_device->SE_IsLongKind(); }

uint32_t CSE_TBInput::CodeTypeOf(const uint8_t* attrib) { return SE_LoadLE32(attrib + Attr::CodeType); }

uint32_t CSE_TBInput::SE_GetCodeType() const {
  SE_OSAL::SE_LockGuard g(m_fieldLock);
  return CodeTypeLocked();
}

void CSE_TBInput::CopyAttrib(uint8_t (&out)[kAttribSize]) const {
  SE_OSAL::SE_LockGuard g(m_fieldLock);
  std::memcpy(out, m_attrib, kAttribSize);
}

bool CSE_TBInput::IsTuner() {
  const DeviceTypeRow* row = DeviceTypeRowOf(m_programType);
  return row && (row->flags & kTunerFlag);
}

int32_t CSE_TBInput::ProgramTypeOfName(const CSE_UAL_Desc8& name) {
  for (const DeviceTypeRow& row : arrAVDeviceTypeInfo)
    if (name == row.name) return row.type;
  return 0;
}

const char* CSE_TBInput::NameOfProgramType(int32_t type) {
  const DeviceTypeRow* row = DeviceTypeRowOf(type);
  return row ? row->name : nullptr;
}

void CSE_TBInput::SetProgramType(int32_t type) {
  SE_OSAL::SE_LockGuard g(m_fieldLock);
  m_programType = type;
  const DeviceTypeRow* row = DeviceTypeRowOf(type);
  if (!row) return;
  SE_WirePutText8(m_attrib + Attr::TypeName, Attr::TypeNameBytes, CSE_UAL_Desc8(row->name), Attr::TypeNameBytes);
  // Type 22 stores code type 34 besides the name ANTENNA; type 2 writes SATELLITE and leaves the
  // code type as it was.
  if (const uint32_t code = TunerCodeOf(type)) SE_StoreLE32(m_attrib + Attr::CodeType, code);
}

void ISE_TBInput::SE_MapCountry(int32_t index, CSE_UAL_Desc8& name) {
  if (index >= 1 && index <= 45) name = kCountries[index];
}

// ---- infrared code texts ----

CSE_UAL_Desc8 CSE_TBInput::IRCodeFormat(uint32_t codeType, uint32_t number) {
  if (number == kLearnt) return CSE_UAL_Desc8("Learnt");
  for (const IRCodeRow& row : arrIRCodeTypeInfo) {
    if (row.codeType != codeType) continue;
    char text[24];
    // Type 4 with number 12 gives V0012. Four is a minimum width, so a larger number is written in
    // full; with the letter, sign and ten digits it still fits the 24 bytes.
    std::snprintf(text, sizeof text, "%c%04d", row.letter, static_cast<int32_t>(number));
    return CSE_UAL_Desc8(text);
  }
  return CSE_UAL_Desc8("");
}

// Splits a code text into its first character, which picks the code type, and the digits after it.
// Both outputs are written at the very end, so a failed parse leaves them alone.
bool CSE_TBInput::IRCodeParse(const char* text, uint32_t& codeType, uint32_t& number, int32_t programType) {
  if (!text || !text[0]) return false;
  uint32_t type = 0;
  bool found = false;
  for (const IRCodeRow& row : arrIRCodeTypeInfo)
    if (row.letter == text[0]) {
      type = row.codeType;
      found = true;
      break;
    }
  // A tuner's own code type steps in when the first character has no row: x0012 with program type
  // 22 gives type 34 and number 12. The character is skipped all the same.
  if (!found && TunerCodeOf(programType)) {
    type = TunerCodeOf(programType);
    found = true;
  }
  if (!found) {
    // Without a program type an unknown letter is accepted as not applicable; with a non-tuner
    // type such as 2 it is refused.
    if (programType != 0) return false;
    type = AUX_DEV_NOT_APPLICABLE;
  }
  // The characters after the first are the number: digits only, 0 to 9999.
  const char* digits = text + 1;
  if (!*digits) return false;
  uint32_t value = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    // Testing at each digit keeps value from overflowing on a long text, as it is at most 9999 *
    // 10 + 9 = 99999 here. Leading zeros are fine: V000012 gives 12.
    if (value > 9999) return false;
  }
  codeType = type;
  number = value;
  return true;
}

// ---- properties ----

SE_Result CSE_TBInput::SE_EnumProperties(int32_t position, int32_t& id) {
  static const int32_t ids[] = {4001, 4002, 4003, 4009, 4012, 4013, 4014, 4015, 4016,
                                4017, 4018, 4019, 4020, 4021, 4022, 4023, 4024, 4025};
  if (position < 0 || position >= static_cast<int32_t>(sizeof ids / sizeof ids[0])) return SE::SE_TB_FAIL;
  id = ids[position];
  return SE::SE_TB_OK;
}

SE_Result CSE_TBInput::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  // The guarded fields are read under the field lock into copies; no call is made while it is held.
  uint8_t attrib[kAttribSize];
  CopyAttrib(attrib);
  // Returns a copy made under the lock, since the string could be changed by a set from another
  // thread while it is read.
  auto text16 = [&](const CSE_UAL_Desc16& field) {
    SE_OSAL::SE_LockGuard g(m_fieldLock);
    return CSE_UAL_Desc16(field);
  };
  switch (id) {
    case P::Index: value = m_index; return SE::SE_TB_OK;
    case P::InputKind: {
      uint32_t kind = 0;
      if (m_avType == AV_INPUT_SVIDEO) kind = 3;
      else if (m_avType == AV_INPUT_COMPOSITE) kind = 2;
      else if (m_avType == AV_INPUT_RF_COAX) kind = 1;
      else if (m_avType >= AV_INPUT_COMPONENT && m_avType <= AV_INPUT_HDMI) kind = m_avType;
      value = kind;
      return SE::SE_TB_OK;
    }
    case P::ProgramType: value = m_programType.load(); return SE::SE_TB_OK;
    case P::IrCode:
      value = IRCodeFormat(CodeTypeOf(attrib), SE_LoadLE32(attrib + Attr::CodeNumber));
      return SE::SE_TB_OK;
    case P::Manufacturer: value = SE_WireText8(attrib + Attr::Manufacturer, Attr::ManufacturerBytes); return SE::SE_TB_OK;
    case P::Digits: value = static_cast<uint32_t>(attrib[Attr::Digits]); return SE::SE_TB_OK;
    case P::Enter: value = static_cast<uint32_t>(attrib[Attr::Enter] ? 1 : 0); return SE::SE_TB_OK;
    case P::KeyDelay: value = static_cast<uint32_t>(SE_LoadLE16(attrib + Attr::KeyDelay)); return SE::SE_TB_OK;
    case P::Model: value = text16(m_model); return SE::SE_TB_OK;
    case P::TypeName: {
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      value = m_hasReportedTypeName ? m_reportedTypeName : CSE_UAL_Desc8("Unconfigured");
      return SE::SE_TB_OK;
    }
    case P::IsCurrent: value = static_cast<uint32_t>(m_device && m_device->IsCurrentInput(this) == SE::SE_TB_OK); return SE::SE_TB_OK;
    case P::KeyCount: {
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      value = static_cast<uint32_t>(m_keys.size());
      return SE::SE_TB_OK;
    }
    case P::KeyList: {
      // The keys are copied out first, so the data object is made without the lock. The value is a
      // number 0 when there are no keys or no object could be made, so a reader must check its
      // type.
      std::vector<uint8_t> keys;
      {
        SE_OSAL::SE_LockGuard g(m_fieldLock);
        keys = m_keys;
      }
      SE_Ref<ISE_SMData> data;
      if (!keys.empty() && SE::SE_Succeeded(ISE_SMData::SE_SMNewData(data.Out())) &&
          data->SE_SetData(keys.data(), static_cast<uint32_t>(keys.size())))
        value = data.Get();
      else
        value = 0u;
      return SE::SE_TB_OK;
    }
    case P::ChannelText: {
      if (m_avType != AV_INPUT_RF_COAX) return SE::SE_TB_FAIL;
      // A tuner program type takes the text from the listed channel and fails when the current one
      // is not listed; other types give the bare major number, such as 7, without needing a list.
      if (TunerCodeOf(m_programType)) {
        CSE_UAL_Desc16 text;
        if (!SE_GetCurrentChannelText(text)) return SE::SE_TB_FAIL;
        value = text;
        return SE::SE_TB_OK;
      }
      uint32_t major = 0;
      int32_t minor = -1;
      CurrentNumbers(major, minor);
      char text[16];
      std::snprintf(text, sizeof text, "%u", major);
      value = CSE_UAL_Desc16(text);
      return SE::SE_TB_OK;
    }
    case P::GuideCapable: {
      const int32_t t = m_programType;
      const bool typeOk = t == 2 || t == 3 || t == 4 || t == 8 || (t >= 20 && t <= 25);
      // Three things are needed together: a suitable program type, a source (message 1005
      // supported, or m_specificLoaded set) and a lineup that is not empty.
      const bool source = (m_device && m_device->DoesBoxSupportMessage(1005)) || m_specificLoaded;
      value = static_cast<uint32_t>(typeOk && source && text16(m_lineup).Length() > 0);
      return SE::SE_TB_OK;
    }
    case P::RemoteCapable: {
      const uint32_t code = CodeTypeOf(attrib);
      const CSE_UAL_Desc8 name = SE_WireText8(attrib + Attr::TypeName, Attr::TypeNameBytes);
      const char* n = name.Data() ? name.Data() : "";
      const bool named = CSE_UAL_Desc8::SE_Stricmp(n, "SATELLITE") == 0 || CSE_UAL_Desc8::SE_Stricmp(n, "CABLEBOX") == 0 ||
                         CSE_UAL_Desc8::SE_Stricmp(n, "PVR") == 0;
      value = static_cast<uint32_t>((code >= 32 && code <= 37) || named);
      return SE::SE_TB_OK;
    }
    case P::Country:
    case P::Postal: {
      // The session answers first (it has a value of its own when it knows the device's country).
      if (m_device) {
        const SE_Result r = m_device->SE_GetProperty(id, value);
        // Just the unknown-property answer leads on to the input's own value; other results,
        // failures included, are passed on as they are.
        if (r != SE::SE_TB_UNKNOWN_PROPERTY) return r;
      }
      if (id == P::Country) value = m_country.load();
      else value = text16(m_postal);
      return SE::SE_TB_OK;
    }
    case P::Lineup: value = text16(m_lineup); return SE::SE_TB_OK;
    case P::ChannelCount: value = SE_GetChannelCount(); return SE::SE_TB_OK;
    case P::FurtherFlag:
    case P::Linked:
    case P::LinkMode:
    case P::LinkedInput:
      if (!IsLongKind()) return SE::SE_TB_UNKNOWN_PROPERTY;
      if (id == P::FurtherFlag) value = static_cast<uint32_t>(m_furtherFlag.load());
      else if (id == P::Linked) value = static_cast<uint32_t>(m_linked.load());
      else if (id == P::LinkMode) value = m_linkMode.load();
      else value = m_linkedInput.load();
      return SE::SE_TB_OK;
    default:
      return SE::SE_TB_UNKNOWN_PROPERTY;
  }
}

SE_Result CSE_TBInput::SE_SetProperty(int32_t id, CSE_SMValue value) {
  const bool number = value.Type() == CSE_SMValue::SE_TYPE_INT;
  switch (id) {
    case P::ProgramType: {
      if (!number) return SE::SE_TB_FAIL;
      const int32_t type = static_cast<int32_t>(value);
      SetProgramType(type);
      return DeviceTypeRowOf(type) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
    }
    case P::IrCode: {
      const CSE_UAL_Desc8* text = value;
      if (!text) return SE::SE_TB_FAIL;
      uint32_t type = 0, code = 0;
      const bool parsed = IRCodeParse(text->Data(), type, code, m_programType);
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      // The text is kept even when it does not parse, but the block changes only after a
      // successful parse, so a bad text leaves the earlier code in force.
      m_irCodeText = Widen(*text);
      if (parsed) {
        if (IsConfigured()) {
          SE_StoreLE32(m_attrib + Attr::CodeType, type);
          SE_StoreLE32(m_attrib + Attr::CodeNumber, code);
        } else {
          // An input that is not configured gets no usable code: a valid V0012 is stored as not
          // applicable with number 0, while m_irCodeText still holds the text.
          SE_StoreLE32(m_attrib + Attr::CodeType, AUX_DEV_NOT_APPLICABLE);
          SE_StoreLE32(m_attrib + Attr::CodeNumber, 0);
        }
      }
      return SE::SE_TB_OK;
    }
    case P::Manufacturer: {
      const CSE_UAL_Desc8* text = value;
      if (!text) return SE::SE_TB_FAIL;
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      SE_WirePutText8(m_attrib + Attr::Manufacturer, Attr::ManufacturerBytes, *text, Attr::ManufacturerBytes - 1);
      return SE::SE_TB_OK;
    }
    case P::Digits: {
      if (!number) return SE::SE_TB_FAIL;
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      // Just the low byte is kept, so 260 is stored as 4; KeyDelay is cut to 16 bits in the same
      // way.
      m_attrib[Attr::Digits] = static_cast<uint8_t>(static_cast<uint32_t>(value));
      return SE::SE_TB_OK;
    }
    case P::Enter: {
      if (!number) return SE::SE_TB_FAIL;
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      m_attrib[Attr::Enter] = static_cast<uint32_t>(value) != 0 ? 1 : 0;
      return SE::SE_TB_OK;
    }
    case P::KeyDelay: {
      if (!number) return SE::SE_TB_FAIL;
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      SE_StoreLE16(m_attrib + Attr::KeyDelay, static_cast<uint16_t>(static_cast<uint32_t>(value)));
      return SE::SE_TB_OK;
    }
    case P::Model:
    case P::Lineup:
    case P::Postal: {
      SE_OSAL::SE_LockGuard g(m_fieldLock);
      return Mapped(SE_SetString(id == P::Model ? m_model : (id == P::Lineup ? m_lineup : m_postal), value));
    }
    case P::Country:
      if (!number) return SE::SE_TB_FAIL;
      m_country = static_cast<int32_t>(value);
      return SE::SE_TB_OK;
    case P::AudioTrack: {
      if (!number || !SE_IsATSCAvailable(-1)) return SE::SE_TB_FAIL;
      const uint32_t track = static_cast<uint32_t>(value);
      SE_Ref<CSE_TBTunerChannel> channel = FindCurrent();
      if (!channel || track >= channel->TrackCount()) return SE::SE_TB_FAIL;
      // Noted before the message goes out, since OnRequestComplete reads it to learn which track
      // was asked for; the channel's current track changes there and not here.
      m_pendingTrack = static_cast<int32_t>(track);
      uint8_t payload[8] = {static_cast<uint8_t>(track)};
      return SubmitMessage(SC_SET_AUDIO_TRACK_TB, payload, sizeof payload, nullptr, nullptr);
    }
    case P::Linked:
    case P::LinkMode:
    case P::LinkedInput:
      if (!IsLongKind()) return SE::SE_TB_UNKNOWN_PROPERTY;
      if (!number) return SE::SE_TB_FAIL;
      if (id == P::Linked) m_linked = static_cast<uint8_t>(static_cast<uint32_t>(value));
      else if (id == P::LinkMode) m_linkMode = static_cast<uint32_t>(value);
      else m_linkedInput = static_cast<int32_t>(value);
      return SE::SE_TB_OK;
    default:
      return SE::SE_TB_UNKNOWN_PROPERTY;
  }
}

SE_Result CSE_TBInput::SE_GetInputDeviceName(CSE_UAL_Desc16& name) {
  static const char* const prefixes[] = {nullptr,         "S-Video : ", "Composite : ", "Coaxial : ", "Component : ",
                                         "TV1 : ",        "TV2 : ",     "TV3 : ",       "HDMI : "};
  CSE_UAL_Desc8 text("");
  // m_avType is used as an index, so the order of prefixes must follow the enum; a type outside
  // the range leaves the text without a prefix.
  if (m_avType >= AV_INPUT_SVIDEO && m_avType <= AV_INPUT_HDMI) text = prefixes[m_avType];
  if (IsConfigured()) {
    SE_OSAL::SE_LockGuard g(m_fieldLock);
    text += SE_WireText8(m_attrib + Attr::Manufacturer, Attr::ManufacturerBytes);
    text += " ";
    // A configured HDMI input with manufacturer ABC and reported type DVDP reads "HDMI : ABC
    // DVDP"; one not configured reads "HDMI : Unconfigured".
    if (m_hasReportedTypeName) text += m_reportedTypeName;
  } else {
    text += "Unconfigured";
  }
  name = Widen(text);
  return SE::SE_TB_OK;
}

// ---- messages ----

SE_Result CSE_TBInput::SetPlayerControlMode(int32_t mode) {
  // Being the current input is the condition here; a missing stream is no failure. SE_SendKeys
  // relies on this to refuse keys for an input that is not current.
  if (!m_device || m_device->IsCurrentInput(this) != SE::SE_TB_OK) return SE::SE_TB_FAIL;
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_device->SE_GetRegisteredStream());
  if (stream) stream->SE_SetProperty(SE_TBStreamProp::ControlMode, CSE_SMValue(mode));
  return SE::SE_TB_OK;
}

SE_Result CSE_TBInput::SE_SendKeys(const SKeyInfo* keys, int32_t count, uint8_t flush, ISE_SMNotify* listener,
                                   ISE_SMRequest** out) {
  if (SE::SE_Failed(SetPlayerControlMode(-2)) || !keys || count <= 0) return SE::SE_TB_FAIL;
  uint8_t payload[kKeyPayload] = {};
  // Keys beyond kMaxKeys are dropped without an error. Each takes 4 bytes and the fixed fields
  // start at 472, so kMaxKeys may not exceed 472 / 4 = 118.
  const uint32_t n = static_cast<uint32_t>(count) < kMaxKeys ? static_cast<uint32_t>(count) : kMaxKeys;
  uint8_t attrib[kAttribSize];
  CopyAttrib(attrib);
  uint32_t delay = SE_LoadLE16(attrib + Attr::KeyDelay);
  if (delay < 250) delay = 250;
  for (uint32_t i = 0; i < n; ++i) {
    // With a key delay of 400, a hold of 300 is used as given, while 100 is replaced by 400. Just
    // the low 16 bits are tested, the same ones that are stored.
    const uint32_t hold = (keys[i].m_holdMs & 0xFFFF) >= 250 ? keys[i].m_holdMs : delay;
    payload[4 * i] = static_cast<uint8_t>(keys[i].m_code);
    SE_StoreLE16(payload + 4 * i + 2, static_cast<uint16_t>(hold));
  }
  payload[472] = IndexByte();
  payload[473] = 2;
  // This byte tells the uses of the message apart: 0 for keys with flush, 1 for keys without, and
  // 2 in SE_Flush, which sends no keys.
  payload[477] = flush ? 0 : 1;
  return SubmitMessage(SC_DEV_BLAST_IR_KEY_TB, payload, sizeof payload, listener, out);
}

SE_Result CSE_TBInput::SE_Flush(ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (IsTuner()) return SE::SE_TB_FAIL;
  uint8_t payload[kKeyPayload] = {};
  payload[472] = IndexByte();
  payload[473] = 2;
  payload[477] = 2;
  return SubmitMessage(SC_DEV_BLAST_IR_KEY_TB, payload, sizeof payload, listener, out);
}

SE_Result CSE_TBInput::SE_MakeCurrent(ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_device) return SE::SE_TB_FAIL;
  return m_device->SE_ChangeInput(this, listener, out);
}

// ---- channels ----

bool CSE_TBInput::SE_IsATSCAvailable(int32_t country) {
  // A negative country means the input's own. The range test comes before the array look-up, so a
  // country of 0 or 46 gives false and does not index m_atscCountries.
  if (country < 0) country = m_country;
  const uint32_t code = SE_GetCodeType();
  return m_avType == AV_INPUT_RF_COAX && code >= 34 && code <= 37 && m_presence == SE_DEMOD_1 && country >= 1 &&
         country <= 45 && m_atscCountries[country];
}

bool CSE_TBInput::SE_SupportsSplitDigitalChannels() {
  if (m_splitCached.load()) return true;
  {
    SE_OSAL::SE_LockGuard g(m_listLock);
    // AddChannel stores the yes as soon as an event is matched by two numbers, so with channels
    // listed and no yes stored the answer is no, whatever the code type.
    if (!m_channels.empty()) return false;
  }
  const uint32_t code = SE_GetCodeType();
  bool split = false;
  if (code == AUX_DEV_DIGITAL_ANT) split = SE_IsATSCAvailable(-1);
  else if (code >= AUX_DEV_DIGITAL_CABLE && code <= AUX_DEV_ANA_DIGI_CABLE) split = true;
  // Only a yes is kept: a channel loaded meanwhile may have found the input split already.
  if (split) m_splitCached.store(1);
  return split;
}

// Derives a channel's kind from the code type; the event's own kind matters for the two mixed
// analog and digital types alone. A result of 0 means no known kind, and AddChannel then counts
// the channel as neither.
uint32_t CSE_TBInput::KindFlagsOf(uint32_t eventKind) {
  if (m_avType != AV_INPUT_RF_COAX) return 0;
  switch (SE_GetCodeType()) {
    case AUX_DEV_ANALOG_ANT:
    case AUX_DEV_BASIC_CABLE: return K::Analog;
    case AUX_DEV_DIGITAL_ANT: return SE_IsATSCAvailable(-1) ? (K::Digital | K::Atsc) : (K::Digital | K::SingleDigital);
    case AUX_DEV_DIGITAL_CABLE: return K::Digital | K::DigitalCable;
    case AUX_DEV_ANA_DIGI_ANT:
      if (eventKind == 2) {
        if (m_presence == SE_DEMOD_2) return K::Digital | K::SingleDigital;
        if (m_presence == SE_DEMOD_1) return K::Digital | K::Atsc;
        return 0;
      }
      return eventKind == 1 ? K::Analog : 0;
    case AUX_DEV_ANA_DIGI_CABLE:
      if (eventKind == 2) return K::Digital | K::DigitalCable;
      return eventKind == 1 ? K::Analog : 0;
    default: return 0;
  }
}

// Says whether a channel is looked up by major and minor number or by major alone, in which case
// -1 takes the minor's place: major 5 with minor 1 is sought as 5, 1 or as 5, -1.
bool CSE_TBInput::MatchesByTwoNumbers(uint32_t eventKind) {
  if (m_avType != AV_INPUT_RF_COAX) return false;
  const uint32_t code = SE_GetCodeType();
  return code == AUX_DEV_DIGITAL_CABLE ||
         ((code == AUX_DEV_DIGITAL_ANT || code == AUX_DEV_ANA_DIGI_ANT) && SE_IsATSCAvailable(-1)) ||
         (code == AUX_DEV_ANA_DIGI_CABLE && eventKind == 2);
}

SE_Ref<CSE_TBTunerChannel> CSE_TBInput::Find(uint32_t major, int32_t minor) {
  SE_OSAL::SE_LockGuard g(m_listLock);
  for (const SE_Ref<CSE_TBTunerChannel>& c : m_channels) {
    uint32_t m = 0;
    int32_t n = -1;
    c->SE_GetChannelNumber(m, n);
    // Both must match exactly, with -1 as an ordinary value. The reference is copied under the
    // lock, so the channel stays alive even if the list is cleared afterwards.
    if (m == major && n == minor) return c;
  }
  return SE_Ref<CSE_TBTunerChannel>();
}

void CSE_TBInput::CurrentNumbers(uint32_t& major, int32_t& minor) const {
  SE_OSAL::SE_LockGuard g(m_fieldLock);
  major = m_currentMajor;
  minor = m_currentMinor;
}

SE_Ref<CSE_TBTunerChannel> CSE_TBInput::FindCurrent() {
  uint32_t major = 0;
  int32_t minor = -1;
  // The field lock is released before Find takes the list lock; the two are not held together.
  CurrentNumbers(major, minor);
  return Find(major, minor);
}

SE_Result CSE_TBInput::AddChannel(const uint8_t* message, uint32_t available) {
  const CSE_UAL_ByteReader r = Payload(message, available);
  if (!message || r.Length() < SE_kChannelEventLength) return SE::SE_TB_FAIL;
  const uint32_t eventKind = r.U32Or(8);
  if (eventKind != 1 && eventKind != 2) return SE::SE_TB_FAIL;
  const bool two = MatchesByTwoNumbers(eventKind);
  if (two) m_splitCached.store(1);
  const uint32_t kind = KindFlagsOf(eventKind);
  SE_Ref<CSE_TBTunerChannel> found = Find(r.U16Or(0), two ? static_cast<int32_t>(r.U16Or(108)) : -1);
  // A known channel is refreshed in place, so a repeated event adds no second entry and does not
  // change the counts.
  if (found) return found->Buildfrom(r.Data(), r.Length(), kind) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  SE_Ref<CSE_TBTunerChannel> channel = SE_Ref<CSE_TBTunerChannel>::Adopt(CSE_TBTunerChannel::SE_Create());
  // Built before it joins the list, so a channel whose event cannot be read is not listed or
  // counted.
  if (!channel || !channel->Buildfrom(r.Data(), r.Length(), kind)) return SE::SE_TB_FAIL;
  SE_OSAL::SE_LockGuard g(m_listLock);
  m_channels.push_back(channel);
  if (kind & K::Digital) ++m_digitalCount;
  else if (kind & K::Analog) ++m_analogCount;
  return SE::SE_TB_OK;
}

void CSE_TBInput::ClearChannelList() {
  // The channels move to a local vector that is destroyed after the inner block, so their
  // references are released with the lock already free.
  std::vector<SE_Ref<CSE_TBTunerChannel>> gone;
  {
    SE_OSAL::SE_LockGuard g(m_listLock);
    gone.swap(m_channels);
    m_analogCount = m_digitalCount = 0;
  }
}

SE_Result CSE_TBInput::SE_SetCurrentChannel(const uint8_t* message, uint32_t available, uint8_t keep) {
  const CSE_UAL_ByteReader r = Payload(message, available);
  if (!message || r.Length() < SE_kChannelEventLength) return SE::SE_TB_FAIL;
  const uint32_t eventKind = r.U32Or(8);
  if (eventKind == 0) return SE::SE_TB_FAIL;
  if (keep) {
    // Zeroing first gives a short message a zero tail and leaves nothing of the previous event; a
    // longer one is cut to the buffer.
    std::memset(m_lastChannelEvent, 0, sizeof m_lastChannelEvent);
    const uint32_t n = available < sizeof m_lastChannelEvent ? available : sizeof m_lastChannelEvent;
    std::memcpy(m_lastChannelEvent, message, n);
    m_hasLastChannelEvent = true;
  }
  const uint32_t major = r.U16Or(0);
  const int32_t minor = MatchesByTwoNumbers(eventKind) && eventKind == 2 ? static_cast<int32_t>(r.U16Or(108)) : -1;
  {
    SE_OSAL::SE_LockGuard g(m_fieldLock);
    // The numbers are stored before the channel is looked up, so they stay in force even when the
    // call fails because no such channel can be found or added.
    m_currentMajor = major;
    m_currentMinor = minor;
  }
  SE_Ref<CSE_TBTunerChannel> found = Find(major, minor);
  if (!found) {
    AddChannel(message, available);
    // The result of AddChannel is not used; this second look-up decides. An event kind other than
    // 1 or 2 adds nothing, so it succeeds just for a channel already listed.
    found = Find(major, minor);
    if (!found) return SE::SE_TB_FAIL;
  }
  return found->Buildfrom(r.Data(), r.Length(), KindFlagsOf(eventKind)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

SE_Result CSE_TBInput::SE_SetAudioTracks(const uint8_t* message, uint32_t available) {
  const CSE_UAL_ByteReader r = Payload(message, available);
  if (!message || r.Length() < SE_kAudioTrackEventLength) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBTunerChannel> channel = FindCurrent();
  if (!channel) return SE::SE_TB_FAIL;
  uint32_t major = 0;
  int32_t minor = -1;
  channel->SE_GetChannelNumber(major, minor);
  // The event names its channel itself, and tracks meant for another than the current one are
  // refused, so a late event cannot overwrite the new channel's tracks.
  if (r.U16Or(256) != major || static_cast<int32_t>(r.U16Or(260)) != minor || r.U8Or(259) > 7) return SE::SE_TB_FAIL;
  channel->SetAudioTracks(r.Data());
  return SE::SE_TB_OK;
}

bool CSE_TBInput::SE_GetCurrentChannelText(CSE_UAL_Desc16& text) {
  SE_Ref<CSE_TBTunerChannel> channel = FindCurrent();
  if (!channel) return false;
  channel->SE_GetChannelNumberAsString(text);
  return true;
}

SE_Result CSE_TBInput::SE_GetChannel(SE::ISE_TBTunerChannel** out, uint32_t major, int32_t minor, uint8_t useCurrent) {
  if (!out) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBTunerChannel> channel = useCurrent ? FindCurrent() : Find(major, minor);
  if (!channel) return SE::SE_TB_FAIL;
  *out = channel.Detach();
  return SE::SE_TB_OK;
}

uint32_t CSE_TBInput::SE_GetChannelCount() {
  SE_OSAL::SE_LockGuard g(m_listLock);
  return static_cast<uint32_t>(m_channels.size());
}

void CSE_TBInput::SE_GetTotalChannels(uint32_t& analog, uint32_t& digital) {
  SE_OSAL::SE_LockGuard g(m_listLock);
  analog = m_analogCount;
  digital = m_digitalCount;
}

SE_Result CSE_TBInput::SE_GetTunerChannel(int32_t position, SE::ISE_TBTunerChannel** out) {
  if (!out) return SE::SE_TB_FAIL;
  SE_OSAL::SE_LockGuard g(m_listLock);
  if (position < 0 || static_cast<size_t>(position) >= m_channels.size()) return SE::SE_TB_FAIL;
  // The reference is added while the list lock is held; otherwise ClearChannelList could release
  // the last one before the caller has its own.
  m_channels[static_cast<size_t>(position)]->AddRef();
  *out = m_channels[static_cast<size_t>(position)].Get();
  return SE::SE_TB_OK;
}

SE_Result CSE_TBInput::SE_GetTunerChannelMap(SE_STunerChannel* channels, int32_t& count) {
  SE_OSAL::SE_LockGuard g(m_listLock);
  // An empty list is a success that leaves count and channels untouched, even with a null array,
  // so count is then not the number written.
  if (m_channels.empty()) return SE::SE_TB_OK;
  if (!channels || count <= 0) return SE::SE_TB_FAIL;
  // On entry count is the capacity: 10 with 3 channels listed fills three entries, leaves seven at
  // their defaults and sets count to 3.
  for (int32_t i = 0; i < count; ++i) channels[i] = SE_STunerChannel();
  int32_t written = 0;
  for (const SE_Ref<CSE_TBTunerChannel>& c : m_channels) {
    if (written >= count) break;
    c->SE_GetChannelNumber(channels[written].major, channels[written].minor);
    ++written;
  }
  count = written;
  return written > 0 ? SE::SE_TB_OK : SE::SE_TB_FAIL;
}

void CSE_TBInput::OnRequestComplete(CSE_TBMsgRequest* request) {
  if (!request || request->SE_GetMsgType() != SC_SET_AUDIO_TRACK_TB || !SE_IsATSCAvailable(-1)) return;
  const int32_t track = m_pendingTrack;
  // Cleared before the result is looked at, so a failed request does not leave its track behind
  // for a later completion.
  m_pendingTrack = -1;
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(CSE_TBRequest::SE_GetRequestResult(request));
  if (error) return;
  SE_Ref<CSE_TBTunerChannel> channel = FindCurrent();
  if (!channel) return;
  if (track >= 0 && track <= 7) channel->SetCurrentTrack(static_cast<uint32_t>(track));
  // Queued after the track is set, so a listener that reads the channel in answer finds the new
  // value.
  if (m_device) m_device->SE_QueueEvent(SE_TBEventMask::Event, SE_TBEvent::AudioTracks, nullptr);
}
