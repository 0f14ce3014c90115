// CSE_TBEncodeParams: what the client asks the device's encoder for (resolution, bit rates, frame rate,
// codecs, a few switches), as numbered properties, and the builder of the two encode messages.
//
// Data flow. Each stream session makes one at construction and keeps it for its life; the player's
// encode-parameter control sets its properties. When a stream starts or its parameters change, the stream
// session asks it to fill the encode message: 181 for the native stream (GetParams with the 192-byte
// message: the fields listed in the .cpp; the stream session fills the field mask's scheme bits, the scheme
// and the seed itself) or 213 for live streaming over HTTP (GetParams with a vector: a whole new message
// whose records come from the configuration set "applehttp"). The choices depend on the device's
// capabilities (CSE_TBConfig::SE_HasSupport, its resolution and audio records) and on the device session's
// properties (2007 actual stream mode, 213, 229, 2025 forced resolution, 5510 network word, 5513 client
// device type, 5515 quality, whether the device is local).
//
// Configuration look-ups read set "applehttp", first under the attribute named by the session's network
// word (5510), then under "content". A value is a decimal integer, or with an index the item of a
// comma-separated list; an item that is missing or has no digits counts as absent.
//
// Threads. Properties are set from the player's thread while the messages are built on the
// request-framework thread: the object's lock guards the property values and the remembered device. The
// lock is never held while the device session or the configuration service is called (the session may
// read the stream's properties, which lead back here), so a build works on a snapshot and writes its
// results back afterwards.
//
// The device session is seen as the stream sees it, as the stream's host (TBIL/Session/SessionHosts.h).
//
// Ownership. The object holds a reference on the device session it last built a message for, until
// SE_ForgetDevice (the stream session calls it when it lets go of the session). A rebuild that a read of
// 5516 or 5517 makes remembers nothing: it may end after that forget.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "UAL/Desc.h"

class ISE_TBStreamHost;

// Property ids of the encode parameters.
namespace SE_TBEncodeProp {
constexpr int32_t EncodeMode = 3001;        // 1 manual settings, 2 resolution chosen per network
constexpr int32_t LanResolution = 3002;
constexpr int32_t WanResolution = 3003;
constexpr int32_t ManualResolution = 3004;
constexpr int32_t VideoBitRate = 3005;      // 64-25600
constexpr int32_t AudioBitRate = 3006;
constexpr int32_t Quality = 3007;           // 0-100
constexpr int32_t Flag3008 = 3008;
constexpr int32_t FrameRate = 3009;         // 1-30
constexpr int32_t SecondRate = 3010;        // 1-30
constexpr int32_t VideoCodec = 3011;        // 1-5
constexpr int32_t AudioCodec = 3012;        // 1 or 2
constexpr int32_t SecondPlayer = 3013;
constexpr int32_t AudioChannels = 3014;     // 0-5
constexpr int32_t Flag3015 = 3015;
constexpr int32_t Flag3016 = 3016;
constexpr int32_t ExtendedControl = 3017;
constexpr int32_t DisplayMode = 3018;
constexpr int32_t H264Level = 3019;
constexpr int32_t LanOverride = 3020;
constexpr int32_t WanOverride = 3021;
constexpr int32_t EffectiveVideoCodec = 3022;  // get only
constexpr int32_t Flag3023 = 3023;
constexpr int32_t MarigoldMode = 5512;      // get only: the mode chosen by the last message 213
constexpr int32_t MarigoldMax = 5516;       // get only: reading it rebuilds 213 for the remembered device
constexpr int32_t MarigoldPlain = 5517;     // likewise
}  // namespace SE_TBEncodeProp

// Message 181 as the encode parameters fill it: the 32-byte header and the 160-byte payload.
struct _tsEncCtrlReqRspExtMsg {
  static constexpr uint32_t kPayload = 160;
  static constexpr uint32_t kSize = 32 + kPayload;
  uint8_t bytes[kSize] = {};
  uint8_t* Payload() { return bytes + 32; }
  const uint8_t* Payload() const { return bytes + 32; }
};

class CSE_TBEncodeParams final : public ISE_SMPropSet {
 public:
  static constexpr uint32_t kMaxLiveRecords = 255;  // the record count is one byte
  static constexpr uint32_t kLiveRecordSize = 32;

  // A new object with the defaults; the caller owns the returned reference. Null when memory is short.
  static CSE_TBEncodeParams* SE_Create();

  // Ids 0 and 1 give the object with a reference: 0x30000; others 0x80030000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  // Positions 0-17: 3001-3014, 3018, 3015, 3016, 3017 (0x30000); others 0x80030000.
  SE::SE_Result SE_EnumProperties(int32_t position, int32_t& id) override;
  // 0x30000; a value of the wrong kind or out of range, or a get-only id, 0x80030000; unknown ids
  // 0x8003000f.
  SE::SE_Result SE_SetProperty(int32_t id, CSE_SMValue value) override;
  SE::SE_Result SE_GetProperty(int32_t id, CSE_SMValue& value) override;

  // Fills the encode parameters' fields of message 181 (payload offsets 0-35, the field mask's bits
  // 0xc, 0x10, 0x20, 0x100, 0x200 at 36, and 60-67 but 64 and 65) for device; remembers device.
  void GetParams(ISE_TBStreamHost* device, _tsEncCtrlReqRspExtMsg& message);
  // Builds a new message 213 (header and payload) for device into message; remembers device. The byte is
  // not used. 0x30000; 0x80030000 without a device.
  SE::SE_Result GetParams(ISE_TBStreamHost* device, std::vector<uint8_t>& message, uint8_t unused);
  // Whether the video codec choice is an H.264 one on device (choices 3-5 without feature 40 set 3022 to 0).
  bool SE_IsEncodeH264(ISE_TBStreamHost* device);
  // The supported resolution code for requested (see the .cpp): true and chosen set, or false.
  bool DecideVideoResultion(ISE_TBStreamHost* device, int32_t requested, int32_t& chosen);
  // The display-mode byte of message 181 for property 3018; current is the byte as it stands.
  uint8_t MapVideoDisplayMode(ISE_TBStreamHost* device, uint8_t current = 0);

  // A plain configuration look-up of name (country-model-name, model-name, name; see the .cpp) with the
  // list index (-1: the whole value): true and value set when found.
  static bool GetResourceIndexValue(ISE_TBStreamHost* device, const char* name, int32_t index, int32_t& value);
  // A client-specific look-up: form is name or "max-" + name; true and value set when found.
  static bool GetClientSpecificResValue(ISE_TBStreamHost* device, const char* form, int32_t index, int32_t& value);

  // 1 once a set changed a value; cleared by the reader.
  uint8_t SE_TakeChanged();
  // Lets go of the remembered device session.
  void SE_ForgetDevice();

 private:
  struct SValues {
    int32_t encodeMode = 0;
    int32_t lanResolution = 512;
    int32_t wanResolution = 512;
    int32_t manualResolution = 512;
    uint32_t videoBitRate = 300;
    int32_t audioBitRate = 32;
    uint32_t quality = 50;
    uint8_t flag3008 = 1;
    uint32_t frameRate = 30;
    uint32_t secondRate = 5;
    int32_t videoCodec = 2;
    int32_t audioCodec = 2;
    uint8_t secondPlayer = 0;
    int32_t audioChannels = 0;
    uint8_t flag3015 = 0;
    uint8_t flag3016 = 1;
    uint8_t extendedControl = 0;
    int32_t displayMode = 0;
    int32_t h264Level = 20;
    int32_t lanOverride = 0;
    int32_t wanOverride = 0;
    int32_t effectiveVideoCodec = 2;
    uint8_t flag3023 = 0;
    uint32_t marigold = 0;
    uint32_t marigoldMax = 0;
    uint32_t marigoldPlain = 0;
  };

  SE_MAKE_FRIENDS;
  CSE_TBEncodeParams();
  ~CSE_TBEncodeParams() override;

  SValues Snapshot();
  void Remember(ISE_TBStreamHost* device);
  // Builds a new message 213 for device into message and keeps the values it chose, remembering nothing.
  void Rebuild213(ISE_TBStreamHost* device, std::vector<uint8_t>& message);
  // Builds 213 from v into message (v's 3011, 3019, 5512, 5516, 5517 updated).
  void Build213(ISE_TBStreamHost* device, SValues& v, std::vector<uint8_t>& message);
  // The values as property rows (TBEncodeParams.cpp).
  struct ValueField;
  static const ValueField* ValueFieldOf(int32_t id);
  static bool IsH264(ISE_TBStreamHost* device, SValues& v);

  SE_OSAL::SE_Mutex m_lock;
  SValues m_values;
  uint8_t m_changed = 0;
  SE_Ref<ISE_TBStreamHost> m_device;
};
