// CSE_TBConfig: the client's copy of what a device said about itself, and CSE_TBAccountConfig, a view of
// one of its two user accounts.
//
// Data flow. The device session makes one configuration per open. The configuration requests
// (TBIL/Session/TBConfigRequest.h) query the device group by group and store each reply here with the
// SE_Copy* operations; the set request builds its messages with the SE_Get* operations. Replies are kept as
// they arrived: the identity (message 109, 120-byte payload), the extended identity (1003, 160 bytes) and
// the audio/video information (129, 136 bytes) as whole fixed-size messages, the box capabilities (172 or
// 1007) as the whole reply. A reply shorter than its layout is stored zero-filled; nothing is read past
// the bytes that arrived, and a capability record whose place lies outside the reply counts as absent.
// Text fields are cut at their last unit.
//
// The configuration answers the stored values as numbered properties (on a session of header kind 0x0201
// the identity properties come from the extended identity, gated by its presence flags), records which
// groups are loaded (a status word per group: 0x3000a never loaded, 0 loaded, else the failure) and which
// the client changed (the modified mask), and decides with SE_HasSupport from the product signature, the
// firmware version and the capability words whether the device has a feature.
//
// Threads. The configuration is used on the request-framework thread by its requests and from the
// player's thread through the device session's properties, which the session serialises with its own
// lock; the configuration itself takes none.
//
// Ownership. The configuration holds one reference on its device session for its whole life; the session
// releases the configuration when it is replaced or cleaned up, which breaks the cycle.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "TBIL/Session/TBRequest.h"
#include "UAL/ByteReader.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

// Property groups: bits of the load, save and modified masks.
namespace SE_TBConfigGroup {
constexpr uint32_t Identity = 0x00000003;
constexpr uint32_t Lan = 0x000008fc;
constexpr uint32_t Router = 0x00000700;
constexpr uint32_t Wan = 0x000ff000;
constexpr uint32_t Account0 = 0x00100000;
constexpr uint32_t Account1 = 0x00200000;
constexpr uint32_t AvInfo = 0x01000000;
constexpr uint32_t Status = 0x02000000;
constexpr uint32_t Caps = 0x04000000;
// What the session loads when it opens: identity, audio/video information, status flags, capabilities.
constexpr uint32_t OpenLoad = 0x07000003;
// The save mask that stands for the configuration's modified mask.
constexpr uint32_t SaveModified = 0xefffffff;
}  // namespace SE_TBConfigGroup

// Property ids of the configuration.
namespace SE_TBConfigProp {
constexpr int32_t ModifiedMask = 10;
constexpr int32_t Product = 200;
constexpr int32_t DeviceId = 201;
constexpr int32_t StatusWord = 210;
constexpr int32_t Feature31 = 225;
constexpr int32_t Country = 231;
constexpr int32_t Text232 = 232;
constexpr int32_t ExtraCap = 233;
constexpr int32_t LanValue = 271;
constexpr int32_t LanAddress1 = 272;
constexpr int32_t LanAddress2 = 273;
constexpr int32_t LanAddress3 = 274;
constexpr int32_t LanValue16 = 275;
constexpr int32_t LanAddress4 = 276;
constexpr int32_t RouterAddress = 277;
constexpr int32_t RouterValue16 = 278;
constexpr int32_t RouterText = 279;
constexpr int32_t WanByte8 = 280;
constexpr int32_t WanByte7 = 281;
constexpr int32_t Firmware = 301;
constexpr int32_t FirmwareBuild = 302;
constexpr int32_t Feature28 = 303;
constexpr int32_t Feature29 = 304;
constexpr int32_t Name = 305;
constexpr int32_t ConnectionTypes = 306;
constexpr int32_t Value6 = 332;
constexpr int32_t SecondVersion = 333;
constexpr int32_t SecondBuild = 334;
constexpr int32_t Value335 = 335;
constexpr int32_t Text336 = 336;
constexpr int32_t LanGroup = 350;
constexpr int32_t WanValue16 = 351;
constexpr int32_t WanAddress = 352;
constexpr int32_t WanByte6 = 353;
constexpr int32_t WanValue12 = 354;
constexpr int32_t WanByte16 = 355;
constexpr int32_t WanValue20 = 356;
constexpr int32_t Feature2 = 357;
constexpr int32_t Feature14 = 358;
constexpr int32_t Feature15 = 359;
constexpr int32_t Feature16 = 360;
constexpr int32_t Feature17 = 361;
constexpr int32_t WordC = 362;
constexpr int32_t Feature18 = 363;
constexpr int32_t Feature11 = 364;
constexpr int32_t Feature34 = 5518;
// CSE_TBAccountConfig.
constexpr int32_t AccountName = 400;
constexpr int32_t AccountPassword = 401;
constexpr int32_t AccountSecond = 402;
}  // namespace SE_TBConfigProp

// Feature numbers of SE_HasSupport (those the device layer names; every number 0-41 is answered).
enum EDeviceSupport : int32_t {
  SE_SUPPORT_INPUT_CHANGE_KEEPS_STREAM = 1,
  SE_SUPPORT_INPUT_FLAVOUR_2 = 2,
  SE_SUPPORT_AUDIO_MODE = 7,
  SE_SUPPORT_MANUAL_ENCODE = 8,
  SE_SUPPORT_ASF_TEA = 9,
  SE_SUPPORT_INPUT_FLAVOUR_1 = 18,
  SE_SUPPORT_ASF_AES = 20,
  SE_SUPPORT_MARIGOLD30 = 26,
  SE_SUPPORT_HLS_ENCRYPTION = 34,
  SE_SUPPORT_LIVE_STREAMING = 37,
  SE_SUPPORT_COUNT = 42,  // every number from here up answers false
};

// One resolution record of the capabilities: {resolution mask, six values}.
struct _tsVideoResCaps {
  uint32_t m_mask = 0;
  uint32_t m_values[6] = {};
};

// One audio record of the capabilities: {sampling rate in Hz, five values}.
struct _tsAudioCaps {
  uint32_t m_words[6] = {};
};

// The audio part of the encode parameters that SE_CheckAudioSupport looks at (message 181, offsets 24-31).
struct _tsAudioEncodeConfig {
  uint32_t m_flags = 0;
  uint32_t m_value = 0;
};

// The capability words of the stored capabilities reply, whatever its form. Offsets are payload offsets
// of the records (already counted from their offset fields); 0 when absent.
struct _tsBoxCommonCaps {
  uint32_t m_wordA = 0;
  uint32_t m_wordB = 0;
  uint32_t m_third = 0;
  uint32_t m_audioMask = 0;
  uint32_t m_audioOffset = 0;
  uint32_t m_resolutionMask = 0;
  uint32_t m_resolutionOffset = 0;
  uint32_t m_wordC = 0;
};

class CSE_TBConfig final : public ISE_SMPropSet {
 public:
  static constexpr SE::SE_Result kNeverLoaded = SE::SE_Code(0x3000a);
  static constexpr SE::SE_Result kStatusNotLoaded = SE::SE_Code(0x3000b);
  static constexpr uint32_t kIdentityPayload = 120;
  static constexpr uint32_t kIdentityExtPayload = 160;
  static constexpr uint32_t kAvInfoPayload = 136;
  static constexpr uint32_t kAccountPayload = 200;
  static constexpr uint32_t kAccountQueryPayload = 32;
  static constexpr uint32_t kGroupCount = 20;

  // A reset configuration of session (a reference is held); the caller owns the returned reference. Null
  // for a null session or when memory is short.
  static CSE_TBConfig* SE_Create(ISE_TBRequestSession* session);

  // Ids 0 and 1 give the configuration with a reference: 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0-27 give 201, 332, 200, 301, 302, 333, 334, 335, 336, 305, 271-281, 350-356: 0x30000;
  // others 0x80030000.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // 0x30000; a value of the wrong kind 0x80030000; an id the configuration does not keep 0x8003000f; an
  // identity id on a 0x0201 session whose presence flag is absent 0x80030000.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // Back to the state after construction (see the .cpp).
  void SE_Reset();

  // The get and set configuration requests for mask, submitted through the session with listener; handed
  // out in out with one reference when out is given. SE_Save with 0xefffffff saves the modified mask. The
  // result of submitting; 0x80020002 when the request cannot be made.
  SE::SE_Result SE_Load(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out);
  SE::SE_Result SE_Save(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out);

  // Stores a reply (the whole message: header and payload, available bytes of it).
  void SE_CopyIdentity(const uint8_t* message, uint32_t available);
  void SE_CopyIdentityExt(const uint8_t* message, uint32_t available);
  // The reply to the account query of account index: only the password is taken.
  void SE_CopyAccount(uint32_t index, const uint8_t* message, uint32_t available);
  void SE_CopyStatus(const uint8_t* message, uint32_t available);
  void SE_CopyLan(const uint8_t* message, uint32_t available);
  void SE_CopyRouter(const uint8_t* message, uint32_t available);
  void SE_CopyWan(const uint8_t* message, uint32_t available);
  void SE_CopyAvInfo(const uint8_t* message, uint32_t available);
  // The capabilities reply, fixed form (172) or extended form (1007).
  void SE_CopyCaps(const uint8_t* message, uint32_t available, uint8_t extendedForm);

  // Payloads of the set messages: the identity (110, 120 bytes), the extended identity (1004, 160 bytes),
  // an account (112, 200 bytes; false for an index other than 0 and 1). out must hold the payload size.
  void SE_GetIdentity(uint8_t* out);
  void SE_GetIdentityExt(uint8_t* out);
  bool SE_GetAccountPayload(uint32_t index, uint8_t* out);
  // The payload of the account query (111, 32 bytes): the account's name; false for another index.
  bool SE_GetAccountQuery(uint32_t index, uint8_t* out);
  // The account index whose name is in an account payload (query or set), or -1.
  int32_t SE_AccountOfPayload(const uint8_t* payload, uint32_t available);

  // 0 or 1 for the account named name exactly, else 0x80030000.
  SE::SE_Result SE_FindAccount(const CSE_UAL_Desc16& name);
  // A new view of account 0 or 1 (one reference for the caller): 0x30000; other indexes 0x80030000.
  SE::SE_Result SE_GetAccount(uint32_t index, ISE_SMPropSet** out);
  // The account's texts.
  bool SE_GetAccountText(uint32_t index, int32_t id, CSE_UAL_Desc16& text);
  // Stores an account text; the account's bit enters the modified mask when it changed.
  SE::SE_Result SE_SetAccountText(uint32_t index, int32_t id, const CSE_SMValue& value);

  // The 16-byte device id into out; false (out untouched) when there is none (see the .cpp).
  bool SE_GetDeviceID(uint8_t out[16]);
  // major x 0x1000000 + minor x 0x10000 + build; 0 when unknown.
  uint32_t SE_GetFirmwareVersion();
  bool SE_HasSupport(int32_t feature);
  // False when no capabilities reply is stored.
  bool SE_GetBoxCommonCaps(_tsBoxCommonCaps& out);
  bool SE_HasASFEncryptionSupport(int32_t feature);
  bool SE_HasHLSEncryptionSupport(int32_t feature);
  bool SE_GetResolutionSupport(int32_t code, _tsVideoResCaps& out);
  bool SE_CheckAudioSupport(const _tsAudioEncodeConfig& config, _tsAudioCaps& out);
  // Stores the built-in default capabilities (a fixed-form reply) as if the device had sent them.
  void SE_SetDefaultBoxCaps();
  uint8_t SE_IsExtendedCapsForm() const { return m_capsExtended; }
  void SE_SetCapsForm(uint8_t extended) { m_capsExtended = extended ? 1 : 0; }
  // The stored audio/video information reply (168 bytes: header and payload).
  const uint8_t* SE_GetAvInfo() const { return m_avInfo; }

  // The status word of the group of mask (see the .cpp for the order).
  SE::SE_Result SE_GetPropertyGroupStatus(uint32_t mask);
  void SE_SetPropertyGroupStatus(uint32_t mask, SE::SE_Result status);
  // value := the group's status word; 0x30000 when a bit of mask is modified or the word is not negative,
  // else 0x3000b.
  SE::SE_Result SE_GetPropertyStatus(uint32_t mask, SE::SE_Result& value);
  uint32_t SE_GetModifiedMask() const { return m_modified; }
  void SE_ClearModified(uint32_t mask) { m_modified &= ~mask; }

  ISE_TBRequestSession* SE_GetSession() const { return m_session.Get(); }

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_TBConfig(ISE_TBRequestSession* session);
  ~CSE_TBConfig() override = default;

  struct SAccountInfo {
    CSE_UAL_Desc16 m_name;
    CSE_UAL_Desc16 m_second;
    CSE_UAL_Desc16 m_password;  // a secret: never logged
  };
  // The account text a property id names (the same member in either account), or null.
  using AccountText = CSE_UAL_Desc16 SAccountInfo::*;
  static AccountText AccountField(int32_t id);

  bool IsLongKind() const;
  // The identity properties on a 0x0201 session: the presence flags of the extended identity.
  uint32_t ExtPresence() const;
  bool IsSignature(const uint8_t signature[3]);
  bool CapsWords(_tsBoxCommonCaps& caps, uint32_t& extraWord, uint32_t& asfWord, uint32_t& hlsWord,
                 uint32_t& presence);
  uint32_t ConnectionTypes();
  // The identity replies' fields as rows (TBConfig.cpp).
  struct IdentityField;
  static const IdentityField kIdentityFields[];
  SE::SE_Result GetIdentityProperty(const IdentityField& f, CSE_SMValue& value);

  // The number fields of the LAN, router and WAN replies as rows (TBConfig.cpp): where each lies in its
  // reply, its width, its property and the modified bit a change sets.
  struct NetField;
  static const NetField kNetFields[];
  static const NetField* NetFieldOf(int32_t id);
  void CopyNetFields(uint32_t group, const CSE_UAL_ByteReader& payload);

  uint32_t m_modified = 0;
  SE::SE_Result m_groupStatus[kGroupCount];
  SE_Ref<ISE_TBRequestSession> m_session;
  uint8_t m_identity[32 + kIdentityPayload] = {};
  uint8_t m_identityExt[32 + kIdentityExtPayload] = {};
  uint8_t m_avInfo[32 + kAvInfoPayload] = {};
  SE_Ref<ISE_SMData> m_caps;
  uint32_t m_statusWord = 0;
  SAccountInfo m_accounts[2];
  // LAN: value, three addresses, 16-bit value, address (addresses as they arrive, network order).
  uint32_t m_lanValue = 1;
  uint32_t m_lanAddress1 = 0;
  uint32_t m_lanAddress2 = 0;
  uint32_t m_lanAddress3 = 0;
  uint16_t m_lanValue16 = 0;
  uint32_t m_lanAddress4 = 0;
  // Router: address, 16-bit value, text.
  uint32_t m_routerAddress = 0;
  uint16_t m_routerValue16 = 0;
  CSE_UAL_Desc8 m_routerText;
  // WAN.
  uint32_t m_wanAddress = 0;
  uint16_t m_wanValue16 = 0;
  uint8_t m_wanByte6 = 0;
  uint8_t m_wanByte7 = 0;
  uint8_t m_wanByte8 = 0;
  uint32_t m_wanValue12 = 0;
  uint8_t m_wanByte16 = 0;
  uint32_t m_wanValue20 = 0;
  uint8_t m_capsExtended = 0;
};

class CSE_TBAccountConfig final : public ISE_SMPropSet {
 public:
  // A view of account index of config (a reference on config is held); null when memory is short.
  static CSE_TBAccountConfig* SE_Create(CSE_TBConfig* config, uint32_t index);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0-2 give 400, 401, 402.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // 400 name, 401 password, 402 second text (UTF-16): get answers the status of the account's group
  // (0x30000 or 0x3000b); set answers 0x30000 or 0x80030000 for a value of the wrong kind; other ids
  // 0x8003000f.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBAccountConfig(CSE_TBConfig* config, uint32_t index) : m_config(config), m_index(index) {}
  ~CSE_TBAccountConfig() override = default;

  SE_Ref<CSE_TBConfig> m_config;
  uint32_t m_index;
};
