// ISE_TBInput and CSE_TBInput: one audio/video input of an open device session, with what is attached to
// it (set-top box, recorder, built-in tuner), its infrared keys, its configuration groups and its tuner
// channels.
//
// Data flow. The device session makes one input object per input the device reports (and, for a pipelined
// open, one object for "the current input" with index 0xFFFFFFFF that later gets its real index). Every
// operation that talks to the device builds a device request (TBIL/Session/TBRequest.h) and submits it
// through the session: key sequences and flushes (message 135), the configuration load and save of six
// groups (TBIL/Input/TBInputConfig.cpp: 1005/131, 146, 162, 134, 138, 188 and 1006/130, 145, 161, 138, 187),
// channel changes (137, through its own request) and audio-track selection (201). The session hands the
// input the device events that concern it: the channel now shown (event 10), its audio tracks (event 20),
// and, during a load, the channel-list entries (event 15); and it gives every input the completions of the
// one-message requests it ran (the 201 completion selects the pending audio track).
//
// Threads. Requests, replies and events run on the session's request-framework thread; the player reads
// properties and the channel list from its own threads. The channel list and its counts are guarded by the
// list lock, and searches hold it too (a load empties the list on the request-framework thread while the
// player may search it); channels handed out carry their own reference. The fields that replies fill and
// the player also reads or writes (the attribute block and what is read from it, the texts, the key list,
// the input-specific block and the current channel's numbers) are guarded by the field lock, held only
// while they are copied in or out (no call is made under it); the other numbers both sides use are atomic.
// The other fields are used on the request-framework thread only.
//
// The input sees its session only as its host (ISE_TBInputHost, TBIL/Session/SessionHosts.h).
//
// Ownership. The session holds one reference on each input; an input holds one on its session for its
// whole life (the session releases its inputs when it rebuilds the list or cleans up, which breaks the
// cycle) and one on each channel in its list.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"
#include "SM/PropSet.h"
#include "SM/Request.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class ISE_TBInputHost;
class CSE_TBMsgRequest;
class CSE_TBTunerChannel;
class CSE_TBRequest;

// The device's numbering of physical inputs.
enum _teAvInputType : uint32_t {
  AV_INPUT_NOT_APPLICABLE = 0,
  AV_INPUT_SVIDEO = 1,
  AV_INPUT_COMPOSITE = 2,
  AV_INPUT_RF_COAX = 3,
  AV_INPUT_COMPONENT = 4,
  AV_INPUT_TV1 = 5,
  AV_INPUT_TV2 = 6,
  AV_INPUT_TV3 = 7,
  AV_INPUT_HDMI = 8,
};

// What is attached to an input (the infrared code type); 32-37 are the built-in tuner kinds.
enum _teAuxDeviceType : uint32_t {
  AUX_DEV_TV = 0,
  AUX_DEV_CABLE_BOX = 1,
  AUX_DEV_VIDEO_ACCESSORY = 2,
  AUX_DEV_SATELLITE = 3,
  AUX_DEV_VCR = 4,
  AUX_DEV_LASER_DISK = 5,
  AUX_DEV_DVD = 6,
  AUX_DEV_RADIO_TUNER = 7,
  AUX_DEV_AMPLIFIER = 8,
  AUX_DEV_CD = 9,
  AUX_DEV_HOME_CONTROL = 10,
  AUX_DEV_DVR = 11,
  AUX_DEV_ANALOG_ANT = 32,
  AUX_DEV_BASIC_CABLE = 33,
  AUX_DEV_DIGITAL_ANT = 34,
  AUX_DEV_DIGITAL_CABLE = 35,
  AUX_DEV_ANA_DIGI_ANT = 36,
  AUX_DEV_ANA_DIGI_CABLE = 37,
  AUX_DEV_NOT_APPLICABLE = 255,
};

// Video system codes of the attribute block.
constexpr uint32_t SYS_NTSC = 0x10000000;
constexpr uint32_t SYS_PAL = 0x20000000;
constexpr uint32_t SYS_SECAM = 0x40000000;

// Property ids of an input.
namespace SE_TBInputProp {
constexpr int32_t Index = 4001;
constexpr int32_t InputKind = 4002;
constexpr int32_t ProgramType = 4003;
constexpr int32_t IrCode = 4008;
constexpr int32_t Manufacturer = 4009;
constexpr int32_t Digits = 4010;
constexpr int32_t Enter = 4011;
constexpr int32_t KeyDelay = 4012;
constexpr int32_t Model = 4013;
constexpr int32_t TypeName = 4014;
constexpr int32_t IsCurrent = 4015;
constexpr int32_t KeyCount = 4016;
constexpr int32_t KeyList = 4017;
constexpr int32_t ChannelText = 4018;
constexpr int32_t GuideCapable = 4019;
constexpr int32_t RemoteCapable = 4020;
constexpr int32_t AudioTrack = 4021;
constexpr int32_t Country = 4022;
constexpr int32_t Lineup = 4023;
constexpr int32_t ChannelCount = 4024;
constexpr int32_t Postal = 4025;
constexpr int32_t FurtherFlag = 4042;
constexpr int32_t Linked = 4043;
constexpr int32_t LinkMode = 4044;
constexpr int32_t LinkedInput = 4045;
}  // namespace SE_TBInputProp

// Groups of an input's configuration (load and save masks).
namespace SE_TBInputGroup {
constexpr uint32_t AvInterface = 0x00000fff;
constexpr uint32_t KeyMap = 0x00003000;
constexpr uint32_t Tuner = 0x0000c000;
constexpr uint32_t Video = 0x000f0000;
constexpr uint32_t Audio = 0x00300000;
constexpr uint32_t Specific = 0x0fc00000;
constexpr uint32_t All = 0x0fffffff;
// What the session loads for the current input when it opens.
constexpr uint32_t OpenLoad = 0x3fff;
}  // namespace SE_TBInputGroup

// One channel of a channel map.
struct SE_STunerChannel {
  uint32_t major = 0;
  int32_t minor = -1;
};

// The digital programme details of a channel (592 bytes as the interface hands them out).
struct _SE_DigitalProgramInfo {
  uint32_t m_program = 0;
  uint16_t m_name[32] = {};
  uint32_t m_flags = 0;
  uint16_t m_trackNames[8][32] = {};
  uint32_t m_currentTrack = 0;
  uint32_t m_trackCount = 0;
};

namespace SE {

// One channel of a tuner input's list.
class ISE_TBTunerChannel : public virtual ISE_Base {
 public:
  // 1 analog, 2 ATSC (major.minor), 8 single-number digital, 4 digital cable (major.minor), 0 unknown.
  virtual uint32_t SE_GetType() = 0;
  // The frequency times 100: 0x30000.
  virtual SE::SE_Result SE_GetFrequency(int32_t& out) = 0;
  // The signal strength times 100 (two-number digital kinds only): 0x30000, else 0x80030000.
  virtual SE::SE_Result SE_GetSignalStrength(int32_t& out) = 0;
  // The number as text: "7", "7.1" or "n/a": 0x30000.
  virtual SE::SE_Result SE_GetChannelNumberAsString(CSE_UAL_Desc16& out) = 0;
  // Zero-filled, then filled for digital kinds: 0x30000; analog or unknown 0x80030000.
  virtual SE::SE_Result SE_GetDigitalProgramInfo(_SE_DigitalProgramInfo& out) = 0;
  // The number word and the minor (-1 for single-number kinds): 1.
  virtual int32_t SE_GetChannelNumber(uint32_t& major, int32_t& minor) = 0;

 protected:
  ~ISE_TBTunerChannel() override = default;
};

}  // namespace SE

class ISE_TBInput : public virtual ISE_SMPropSet {
 public:
  // One key of a sequence: the key code (its low byte is sent) and the hold time in ms (values below 250:
  // the input's key delay).
  struct SKeyInfo {
    uint32_t m_code = 0;
    uint32_t m_holdMs = 0;
  };
  // The control of a channel change.
  enum tagTunerControl : uint32_t { SE_CHANNEL_UP = 1, SE_CHANNEL_DOWN = 2, SE_CHANNEL_SET = 4, SE_CHANNEL_LAST = 8 };

  // The configuration load and save of the group mask (SE_TBInputGroup); the request is handed out in out
  // (one reference) when given. The result of submitting.
  virtual SE::SE_Result SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  virtual SE::SE_Result SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Makes this input the device's current one (message 133 through the session's input change).
  virtual SE::SE_Result SE_MakeCurrent(ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Sends a key sequence (message 135; at most 118 keys): 0x30000 when sent; 0x80030000 and nothing made
  // when the input is not current or there are no keys.
  virtual SE::SE_Result SE_SendKeys(const SKeyInfo* keys, int32_t count, uint8_t flush, ISE_SMNotify* listener,
                                    ISE_SMRequest** out) = 0;
  // A stream flush without keys: 0x30000 when sent; nothing on a tuner input (0x80030000).
  virtual SE::SE_Result SE_Flush(ISE_SMNotify* listener, ISE_SMRequest** out) = 0;
  // Changes the channel (message 137 through a request of its own): 0x30000 when submitted.
  virtual SE::SE_Result SE_SwitchToChannel(uint8_t flush, ISE_SMRequest** out, ISE_SMNotify* listener, uint32_t major,
                                           int32_t minor, tagTunerControl control) = 0;
  // The channel (major, minor), or the current one with useCurrent, with a reference: 0x30000; else
  // 0x80030000.
  virtual SE::SE_Result SE_GetChannel(SE::ISE_TBTunerChannel** out, uint32_t major, int32_t minor,
                                      uint8_t useCurrent) = 0;
  virtual uint32_t SE_GetChannelCount() = 0;
  virtual void SE_GetTotalChannels(uint32_t& analog, uint32_t& digital) = 0;
  // Writes the list into channels (never past count entries); count becomes the number written. 0x30000
  // when at least one was written or the list is empty (count then untouched); 0x80030000 otherwise.
  virtual SE::SE_Result SE_GetTunerChannelMap(SE_STunerChannel* channels, int32_t& count) = 0;
  // Whether the input is a two-number (ATSC) tuner for the country (negative: the input's own).
  virtual bool SE_IsATSCAvailable(int32_t country) = 0;
  virtual bool SE_SupportsSplitDigitalChannels() = 0;
  // "HDMI : Acme CABLEBOX" and the like: 0x30000.
  virtual SE::SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16& name) = 0;
  virtual bool IsTuner() = 0;
  virtual bool IsConfigured() = 0;

  // The country name of an index 1-45 into name; other indexes leave it untouched.
  static void SE_MapCountry(int32_t index, CSE_UAL_Desc8& name);

 protected:
  ~ISE_TBInput() override = default;
};

class CSE_TBInput final : public ISE_TBInput {
 public:
  static constexpr uint32_t kCurrentInputIndex = 0xFFFFFFFFu;
  static constexpr uint32_t kAttribSize = 64;
  static constexpr uint32_t kSpecificSize = 128;
  static constexpr uint32_t kMaxKeys = 118;

  // Demodulator presence the session reports from the device's capabilities.
  enum tagDemodulatorPrescenceFlags : uint32_t { SE_DEMOD_NONE = 0, SE_DEMOD_1 = 1, SE_DEMOD_2 = 2 };

  // A new input of session (one reference on it held); the caller owns the returned reference. Null when
  // memory is short.
  static CSE_TBInput* SE_Create(ISE_TBInputHost* session, uint32_t index, _teAvInputType type,
                                tagDemodulatorPrescenceFlags presence);

  // Ids 0, 1 and 110 give the input with a reference: 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  SE::SE_Result SE_LoadConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) override;
  SE::SE_Result SE_SaveConfig(uint32_t mask, ISE_SMNotify* listener, ISE_SMRequest** out) override;
  SE::SE_Result SE_MakeCurrent(ISE_SMNotify* listener, ISE_SMRequest** out) override;
  SE::SE_Result SE_SendKeys(const SKeyInfo* keys, int32_t count, uint8_t flush, ISE_SMNotify* listener,
                            ISE_SMRequest** out) override;
  SE::SE_Result SE_Flush(ISE_SMNotify* listener, ISE_SMRequest** out) override;
  SE::SE_Result SE_SwitchToChannel(uint8_t flush, ISE_SMRequest** out, ISE_SMNotify* listener, uint32_t major,
                                   int32_t minor, tagTunerControl control) override;
  SE::SE_Result SE_GetChannel(SE::ISE_TBTunerChannel** out, uint32_t major, int32_t minor, uint8_t useCurrent) override;
  uint32_t SE_GetChannelCount() override;
  void SE_GetTotalChannels(uint32_t& analog, uint32_t& digital) override;
  SE::SE_Result SE_GetTunerChannelMap(SE_STunerChannel* channels, int32_t& count) override;
  bool SE_IsATSCAvailable(int32_t country) override;
  bool SE_SupportsSplitDigitalChannels() override;
  SE::SE_Result SE_GetInputDeviceName(CSE_UAL_Desc16& name) override;
  bool IsTuner() override;
  bool IsConfigured() override { return m_programType != 0; }

  // The entry at position of the list with a reference: 0x30000; else 0x80030000.
  SE::SE_Result SE_GetTunerChannel(int32_t position, SE::ISE_TBTunerChannel** out);

  uint32_t SE_GetIndex() const { return m_index; }
  _teAvInputType SE_GetAvInputType() const { return m_avType; }
  uint32_t SE_GetCodeType() const;
  // Gives the current-input object its real place.
  void SetInputParams(uint32_t index, _teAvInputType type, tagDemodulatorPrescenceFlags presence);

  // Device events, from the session (the whole event message, available bytes of it). The current channel
  // (event 10): 0x30000 or 0x80030000; keep: the first 152 bytes of the message are kept.
  SE::SE_Result SE_SetCurrentChannel(const uint8_t* message, uint32_t available, uint8_t keep);
  // The audio tracks of the current channel (event 20): 0x30000 when taken, else 0x80030000.
  SE::SE_Result SE_SetAudioTracks(const uint8_t* message, uint32_t available);
  // A channel-list entry (event 15, or any channel event): 0x30000 when added or updated.
  SE::SE_Result AddChannel(const uint8_t* message, uint32_t available);
  // Releases every channel and zeroes the counts.
  void ClearChannelList();
  // A finished one-message request the session ran.
  void OnRequestComplete(CSE_TBMsgRequest* request);
  // The display text of the current channel (empty when it is not in the list).
  bool SE_GetCurrentChannelText(CSE_UAL_Desc16& text);

  // The infrared code text of a code type and number ("C0042", "Learnt", "" for a type without a letter).
  static CSE_UAL_Desc8 IRCodeFormat(uint32_t codeType, uint32_t number);
  // Parses an infrared code text for an input of programType: true with codeType and number set.
  static bool IRCodeParse(const char* text, uint32_t& codeType, uint32_t& number, int32_t programType);

  // The player control mode: with this input current, the registered stream's property 2103 := mode and
  // 0x30000; else 0x80030000.
  SE::SE_Result SetPlayerControlMode(int32_t mode);

  ISE_TBInputHost* SE_GetDevice() const { return m_device.Get(); }

 private:
  friend class CTB_InputGroupsRequest;
  friend class CTB_LoadConfigRequest;
  friend class CSE_TBSaveConfigRequest;
  friend class CSE_TBSwitchChannelRequest;

  SE_MAKE_FRIENDS;
  CSE_TBInput(ISE_TBInputHost* session, uint32_t index, _teAvInputType type, tagDemodulatorPrescenceFlags presence);
  ~CSE_TBInput() override;

  uint8_t IndexByte() const { return static_cast<uint8_t>(m_index); }
  bool IsLongKind() const;
  // A message request of type with payload and listener, handed out in out (one reference) and submitted.
  SE::SE_Result SubmitMessage(uint32_t type, const uint8_t* payload, uint32_t length, ISE_SMNotify* listener,
                              ISE_SMRequest** out);
  // Kind flags of a channel event of this input.
  uint32_t KindFlagsOf(uint32_t eventKind);
  bool MatchesByTwoNumbers(uint32_t eventKind);
  // The channel (major, minor) of the list with a reference, or null; under the list lock.
  SE_Ref<CSE_TBTunerChannel> Find(uint32_t major, int32_t minor);
  // The current channel's numbers, read together under the field lock (the session thread sets them from
  // the device's channel events while the player reads them), and the channel of the list they name.
  void CurrentNumbers(uint32_t& major, int32_t& minor) const;
  SE_Ref<CSE_TBTunerChannel> FindCurrent();
  // Takes an attribute block (GetAVInfo); the field lock is held.
  void GetAVInfoLocked(const uint8_t* block);
  // Reads the input-specific block's texts (not for the long kind, whose 1005 reply carries them); the
  // field lock is held.
  void ReadSpecificBlockLocked();
  // The code type of the attribute block; the field lock is held.
  uint32_t CodeTypeLocked() const { return CodeTypeOf(m_attrib); }
  // The code type in an attribute block.
  static uint32_t CodeTypeOf(const uint8_t* attrib);
  // Folds a finished configuration message into the fields: the group it answered and the error left
  // (null when none or dropped; one reference for the caller).
  ISE_SMError* FoldReply(CSE_TBMsgRequest* request, uint32_t& group);
  void SetProgramType(int32_t type);
  // A copy of the attribute block, under the field lock.
  void CopyAttrib(uint8_t (&out)[kAttribSize]) const;
  // The program type whose table name equals name exactly (0 when none), and the table name of a type
  // (null when the type has no row).
  static int32_t ProgramTypeOfName(const CSE_UAL_Desc8& name);
  static const char* NameOfProgramType(int32_t type);
  // The settings of the video or the audio group: {selector, value}.
  uint32_t* ControlSettings(uint32_t group) {
    return group == SE_TBInputGroup::Video ? m_videoSettings : m_audioSettings;
  }

  SE_Ref<ISE_TBInputHost> m_device;
  _teAvInputType m_avType;
  // The fields the field lock guards (see the header comment).
  mutable SE_OSAL::SE_Mutex m_fieldLock;
  std::atomic<int32_t> m_programType{0};
  uint32_t m_currentMajor = 0;
  int32_t m_currentMinor = -1;
  uint8_t m_attrib[kAttribSize] = {};
  std::atomic<int32_t> m_country{1};
  CSE_UAL_Desc16 m_channelText;
  CSE_UAL_Desc16 m_postal;
  CSE_UAL_Desc16 m_model;
  CSE_UAL_Desc16 m_lineup;
  CSE_UAL_Desc16 m_irCodeText;
  CSE_UAL_Desc8 m_reportedTypeName;
  bool m_hasReportedTypeName = false;
  std::vector<uint8_t> m_keys;  // at most 255 codes
  uint32_t m_videoSettings[2] = {15, 0};
  uint32_t m_audioSettings[2] = {3, 0};
  uint8_t m_specific[kSpecificSize] = {};
  std::atomic<bool> m_specificLoaded{false};
  bool m_hasSpecific = false;
  std::atomic<uint8_t> m_linked{0};
  std::atomic<uint32_t> m_linkMode{0};
  std::atomic<int32_t> m_linkedInput{-1};
  std::atomic<uint8_t> m_furtherFlag{0};
  tagDemodulatorPrescenceFlags m_presence;
  uint8_t m_atscCountries[46] = {};
  uint8_t m_lastChannelEvent[152] = {};
  bool m_hasLastChannelEvent = false;
  int32_t m_pendingTrack = 0;
  // 1 once the input is known to have split channels: set by the session thread that loads the channels,
  // read by any caller.
  std::atomic<int8_t> m_splitCached{0};
  uint32_t m_index;

  // The channel list and its counts.
  SE_OSAL::SE_Mutex m_listLock;
  std::vector<SE_Ref<CSE_TBTunerChannel>> m_channels;
  uint32_t m_analogCount = 0;
  uint32_t m_digitalCount = 0;
};
