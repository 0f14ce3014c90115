// A device session's stream decisions (TBIL/Session/TBClientCaps.h).
#include "TBIL/Session/TBClientCaps.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "Config/ConfigService.h"
#include "TBIL/CPS/CPSParams.h"
#include "TBIL/DeviceTables.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

// The lookup record's address and port.
constexpr int32_t kPropAddress = 202;
constexpr int32_t kPropPort = 203;
// Properties of the registered stream session read here.
constexpr int32_t kCapsStreamState = 2100;  // 2 while streaming
constexpr int32_t kCapsStreamH264 = 2111;   // H.264 requested
constexpr uint32_t kCapsStreaming = 2;
// Capability features (TBIL/Session/TBConfig.h numbers).
constexpr int32_t kCapsFeatureDirectLive = 32;
constexpr int32_t kCapsFeatureRelayLive = 33;
// Feature 31 cancels feature 30: a configuration with both counts as having no word16.
constexpr int32_t kCapsFeatureWord16 = 30;
constexpr int32_t kCapsFeatureNotWord16 = 31;

// A relay path leaves this share of its bit rate to the stream.
uint32_t CapsRelayShare(uint32_t maxBitRate) { return static_cast<uint32_t>(static_cast<double>(maxBitRate) * 0.85); }

// Guards the conversion of the lookup record's port, so a value of another type leaves the
// session's port in use.
bool CapsIsNumber(const CSE_SMValue& v) { return v.Type() == CSE_SMValue::SE_TYPE_INT; }

}  // namespace

// ---- decisions ----

uint32_t CSE_TBClientCaps::GetPossibleStreamMode() {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_host.SE_GetConfig());
  if (!config) return 0;
  // With option 229 at any value but 1 this support check is skipped, and the path features below
  // decide alone.
  if (m_parts.props.Prop229() == 1 && !config->SE_HasSupport(SE_SUPPORT_LIVE_STREAMING)) return 0;
  const int32_t type = m_parts.path.SE_GetPathInfo().type;
  const char* key = nullptr;
  // The key names the service entry for this kind of path. A relay without the switch or feature
  // 33 fails the TCP test as well, so the key stays null and the answer is 0.
  if (type == SE_CONN_RELAY && m_parts.props.RelayLiveSwitch() && config->SE_HasSupport(kCapsFeatureRelayLive))
    key = "http-relay-connection";
  else if (type == SE_CONN_TCP && config->SE_HasSupport(kCapsFeatureDirectLive))
    key = "http-direct-connection";
  if (!key) return 0;
  bool library = false;
  ISE_ConfigService* service = m_host.LibraryConfigService(&library);
  // Without a service nobody can veto, so the support found for the path is enough.
  if (!service) return 1;
  CSE_SMValue product;
  config->SE_GetProperty(SE_TBConfigProp::Product, product);
  CSE_UAL_Desc8 model(""), country(""), word;
  MapProductSignature(service, static_cast<uint32_t>(product), model);
  GetTBBoxCountry(country);
  word = m_parts.props.NetworkWord();
  // Starts at 1, so live streaming stays possible unless the lookup writes 0 here.
  int32_t allowed = 1;
  ISE_ConfigService::GetAppleHttpResValue(service, model, CSE_UAL_Desc8(key), word, country, allowed);
  return allowed != 0 ? 1 : 0;
}

void CSE_TBClientCaps::SetActualStreamMode() {
  // The possible mode is worked out now and stored, not recomputed later. SE_UpdateClientCaps
  // reads the stored value, so this must run before it for the live-streaming rates to apply to
  // the new stream.
  m_parts.props.SetActualStreamMode(m_parts.props.StreamModeRequest() == 1 ? GetPossibleStreamMode() : 0);
}

// Works on one copy of the path information, so the checks and the text use the same path state.
// On failure text is left as it was.
SE_Result CSE_TBClientCaps::GetHttpBaseAddress(CSE_UAL_Desc8& text) {
  const uint16_t sid = m_parts.channel.SE_GetSessionId();
  const CSE_TBPath::SPathInfo path = m_parts.path.SE_GetPathInfo();
  if (sid == 0 || !path.selector) return SE::SE_TB_FAIL;
  char buffer[256];
  if (path.type == SE_CONN_RELAY) {
    if (path.relayClientId.Length() == 0 || !path.relayKnown || path.relayAddress.Length() == 0)
      return SE::SE_TB_FAIL;
    // The trailing "%d-" is the session id: id 7 ends the base in "tavrabox/7-", ready for a name
    // to be appended.
    std::snprintf(buffer, sizeof buffer, "http://%s/hls/v1/clientid/%s/tavrabox/%d-", path.relayAddress.Data(),
                  path.relayClientId.Data(), static_cast<int>(sid));
  } else {
    CSE_UAL_Desc8 address = SE_Narrow(m_parts.props.Address());
    uint32_t port = m_parts.props.Port();
    // Connecting by finder id the session's own address is empty: the device is where the lookup record
    // says (as properties 202 and 203 answer), not at ":0".
    CSE_SMValue v;
    CSE_UAL_Desc16 text;
    if (m_parts.props.IsConnectingByFinderId() && path.lookup &&
        SE::SE_Succeeded(path.lookup->SE_GetProperty(kPropAddress, v)) && SE_ValueText16(v, text)) {
      address = SE_Narrow(text);
      // The record's address is already taken at this point. If its port is missing or not a
      // number, the session's own port stays beside that address.
      if (SE::SE_Succeeded(path.lookup->SE_GetProperty(kPropPort, v)) && CapsIsNumber(v))
        port = static_cast<uint32_t>(v);
    }
    // Data() may be null for an empty address, and passing null to %s is undefined, hence the ""
    // in its place.
    std::snprintf(buffer, sizeof buffer, "http://%s:%d/%d-", address.Data() ? address.Data() : "",
                  static_cast<int>(port), static_cast<int>(sid));
  }
  text = CSE_UAL_Desc8(buffer);
  return SE::SE_TB_OK;
}

void CSE_TBClientCaps::GetTBBoxCountry(CSE_UAL_Desc8& country) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_host.SE_GetConfig());
  if (!config) return;
  CSE_SMValue index;
  // The current input is asked only when the configuration answers that it does not know the
  // property. Any other failure ends the method, as does having no current input.
  SE_Result r = config->SE_GetProperty(SE_TBConfigProp::Country, index);
  if (r == SE::SE_TB_UNKNOWN_PROPERTY) {
    SE_Ref<CSE_TBInput> input = m_parts.inputs.CurrentInput();
    r = input ? input->SE_GetProperty(SE_TBInputProp::Country, index) : SE::SE_TB_FAIL;
  }
  if (SE::SE_Failed(r)) return;
  CSE_UAL_Desc8 name;
  ISE_TBInput::SE_MapCountry(static_cast<int32_t>(index), name);
  if (name.Length() == 0 || !name.Data()) return;
  std::string lower(name.Data(), name.Length());
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The one write to country, after every early return, so a caller's default such as "" survives
  // an unknown country.
  country = CSE_UAL_Desc8(lower.c_str());
}

// ---- client capabilities ----

SE_Result CSE_TBClientCaps::SE_UpdateClientCaps(ISE_SMNotify* listener, CSE_TBMsgRequest*& out) {
  if (!m_library) return SE::SE_TB_FAIL;
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetRegisteredStream());
  CSE_SMValue h264;
  // No registered stream, or one that cannot answer the property, counts as H.264 not requested.
  const bool overrides = stream && SE::SE_Succeeded(stream->SE_GetProperty(kCapsStreamH264, h264)) &&
                         static_cast<uint32_t>(h264) != 0;
  const CSE_TBPath::SPathInfo path = m_parts.path.SE_GetPathInfo();
  const int32_t type = path.type;
  // A bit rate of 500 gives a share of 425. Without a selector the share is 0, which disables the
  // video cut below.
  const uint32_t share = path.selector ? CapsRelayShare(path.maxBitRate) : 0;
  m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) {
    if (overrides) {
      // An override of 0 means none is set, so the normal value stays.
      if (caps.m_videoMaxOverride) caps.m_videoMax = caps.m_videoMaxOverride;
      if (caps.m_frameRateLocalOverride) caps.m_frameRateLocal = caps.m_frameRateLocalOverride;
      if (caps.m_frameRateRemoteOverride) caps.m_frameRateRemote = caps.m_frameRateRemoteOverride;
    }
    if (type == SE_CONN_RELAY) {
      // Audio is cut first because video gets what audio leaves. With a share of 425, audio 64
      // becomes 32 and video 1000 becomes 393. The test audio < share keeps the unsigned
      // subtraction from wrapping; when it fails, video is left alone.
      if (caps.m_audioMax > 32) caps.m_audioMax = 32;
      if (caps.m_audioMax < share && share - caps.m_audioMax < caps.m_videoMax)
        caps.m_videoMax = share - caps.m_audioMax;
    }
  });
  ISE_ConfigService* service = m_host.LibraryConfigService(nullptr);
  // Runs after the override and relay steps, so the seven fields set here replace what those steps
  // left.
  if (m_parts.props.ActualStreamMode() == 1 && service) {
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_host.SE_GetConfig());
    CSE_SMValue product;
    if (config) config->SE_GetProperty(SE_TBConfigProp::Product, product);
    CSE_UAL_Desc8 model(""), country(""), word;
    MapProductSignature(service, static_cast<uint32_t>(product), model);
    GetTBBoxCountry(country);
    word = m_parts.props.NetworkWord();
    // v starts as the default and is returned unchanged unless the lookup writes to it.
    auto read = [&](const char* name, int32_t def) {
      int32_t v = def;
      ISE_ConfigService::GetAppleHttpResValue(service, model, CSE_UAL_Desc8(name), word, country, v);
      return static_cast<uint32_t>(v);
    };
    const uint32_t videoMax = read("client-caps-videobitrate", 500);
    const uint32_t videoMin = read("client-caps-videobitrate-min", 20);
    const uint32_t audioMax = read("client-caps-audiobitrate", 32);
    const uint32_t audioMin = read("client-caps-audiobitrate-min", 8);
    const uint32_t fps = read("client-caps-videofps", 15);
    const uint32_t fpsMin = read("client-caps-videofps-min", 1);
    // The service was asked beforehand, so this callback just copies finished numbers and makes no
    // lookups while the library changes its record.
    m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) {
      caps.m_videoMax = videoMax;
      caps.m_videoMin = videoMin;
      caps.m_audioMax = audioMax;
      caps.m_audioMin = audioMin;
      // One rate goes to both the local and the remote field, so the IsLocal choice below gives
      // the same result in live mode.
      caps.m_frameRateLocal = fps;
      caps.m_frameRateMin = fpsMin;
      caps.m_frameRateRemote = fps;
    });
  }
  // Must follow both changes above, since this copy is what the message is built from.
  const _tsTBClientCaps caps = m_library->SE_GetClientCaps();
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(m_host.SE_GetConfig());
  const bool word16 = m_parts.props.Prop213() == 0 && config && config->SE_HasSupport(kCapsFeatureWord16) &&
                      !config->SE_HasSupport(kCapsFeatureNotWord16);
  // The message carries a single frame rate, so the device's location picks which of the two
  // stored ones it is told.
  const uint32_t frameRate = m_parts.props.IsLocal() ? caps.m_frameRateLocal : caps.m_frameRateRemote;
  CSE_TBPropertyCache::SClientCaps next;
  next.videoMin = caps.m_videoMin;
  next.videoMax = caps.m_videoMax;
  next.audioMin = caps.m_audioMin;
  next.audioMax = caps.m_audioMax;
  next.frameRateMin = caps.m_frameRateMin;
  next.frameRate = frameRate;
  next.word16 = word16;
  uint8_t message[CSE_TBPropertyCache::kClientCapsMessage];
  // A result of 0 means no field differs; the method then succeeds with no request, and out is
  // untouched.
  if (m_parts.props.DiffClientCaps(next, message) == 0) return SE::SE_TB_OK;
  CSE_TBMsgRequest* request = CSE_TBMsgRequest::SE_Create(&m_host, listener, message, sizeof message);
  if (!request) return SE::SE_Code(0x80020002);
  // The reference from SE_Create passes to the caller, who must release it. It is handed over
  // before submitting, so the caller's pointer is set by the time the request is under way.
  out = request;
  m_host.SE_SubmitRequest(request);
  return SE::SE_TB_OK;
}

// Fills the message in the same callback that stores the rates, so the mask and the library's
// values agree. Storing comes first and does not depend on a running stream.
SE_Result CSE_TBClientCaps::SE_UpdateClientCaps(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                                uint32_t remoteFrameRate, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_library) return SE::SE_TB_FAIL;
  const CSE_TBPath::SPathInfo path = m_parts.path.SE_GetPathInfo();
  const int32_t type = path.type;
  uint8_t message[32 + CSE_TBPropertyCache::kClientCapsPayload] = {};
  _tsSMTL_MsgHeader h;
  h.type = SC_CLIENT_CAPS_SET_TB;
  h.lengthWord = CSE_TBPropertyCache::kClientCapsPayload;
  SE_WriteMsgHeader(h, message);
  // The payload starts after the 32-byte header; the field offsets below count from here.
  uint8_t* p = message + 32;
  uint32_t mask = 0;
  const uint32_t share = path.selector ? CapsRelayShare(path.maxBitRate) : 0;
  m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) {
    uint32_t audio = audioBitRate, video = videoBitRate;
    // With both bit rates 0 this is skipped, so a pure frame-rate change leaves them alone.
    // Otherwise the missing one is filled from the stored value so the pair can be fitted to the
    // share: video 600 alone, stored audio 64 and share 425 give audio 32 and video 393, and both
    // are sent.
    if ((video != 0 || audio != 0) && type == SE_CONN_RELAY) {
      if (audio == 0) audio = caps.m_audioMax;
      if (video == 0) video = caps.m_videoMax;
      if (audio > 32) audio = 32;
      if (audio < share && share - audio < video) video = share - audio;
    }
    // Zero means unchanged: the value is not stored and its mask bit stays clear. The same holds
    // for video and frame rate below.
    if (audio) {
      caps.m_audioMax = audio;
      SE_StoreLE16(p + SE_TBCapsField::AudioMax, static_cast<uint16_t>(audio));
      mask |= 0x4;
    }
    if (video) {
      caps.m_videoMax = video;
      SE_StoreLE16(p + SE_TBCapsField::VideoMax, static_cast<uint16_t>(video));
      mask |= 0x1;
    }
    if (frameRate) {
      caps.m_frameRateLocal = frameRate;
      p[SE_TBCapsField::FrameRate] = static_cast<uint8_t>(frameRate);
      mask |= 0x40;
    }
    // Stored without a mask bit; the other overload sends this rate when the device is not local.
    if (remoteFrameRate) caps.m_frameRateRemote = remoteFrameRate;
  });
  // Written after the callback, which collects the bits: video and frame rate without audio give
  // 0x41.
  SE_StoreLE32(p + SE_TBCapsField::Mask, mask);
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetRegisteredStream());
  CSE_SMValue state;
  const bool streaming = stream && SE::SE_Succeeded(stream->SE_GetProperty(kCapsStreamState, state)) &&
                         static_cast<uint32_t>(state) == kCapsStreaming;
  // Without a session id or a running stream this still succeeds: the rates are stored, nothing is
  // sent, and out is not written.
  if (m_parts.channel.SE_GetSessionId() == 0 || !streaming) return SE::SE_TB_OK;
  SE_Ref<CSE_TBMsgRequest> request =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(&m_host, listener, message, sizeof message));
  if (!request) return SE::SE_Code(0x80020002);
  if (out) {
    // The local reference is dropped on return, so the caller needs one of its own.
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  m_host.SE_SubmitRequest(request.Get());
  return SE::SE_TB_OK;
}

SE_Result CSE_TBClientCaps::SE_ApplyClientCaps(ISE_SMNotify* listener, ISE_SMRequest** out) {
  SE_Ref<ISE_TBStream> stream = SE_Ref<ISE_TBStream>::Adopt(m_host.SE_GetRegisteredStream());
  CSE_SMValue state;
  const bool streaming = stream && SE::SE_Succeeded(stream->SE_GetProperty(kCapsStreamState, state)) &&
                         static_cast<uint32_t>(state) == kCapsStreaming;
  // Here out is not written, so a caller should set its pointer to null beforehand.
  if (m_parts.channel.SE_GetSessionId() == 0 || !streaming) return SE::SE_TB_OK;
  SE_Ref<CSE_TBMsgRequest> request;
  const SE_Result r = SE_UpdateClientCaps(listener, *request.Out());
  // Detach passes the reference on to the caller. When nothing changed or the update failed,
  // request is empty and *out becomes null; without out, the reference is released on return.
  if (out) *out = static_cast<ISE_SMRequest*>(request.Detach());
  return r;
}
