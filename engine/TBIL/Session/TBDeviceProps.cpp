// The device session as a property set: the session's own rows (those read through its other parts: the
// path, the control channel, the keep-alive and analytics objects, the inputs, the configuration, the
// stream session) after the property cache's (TBIL/Session/TBPropertyCache.h), and the decisions behind
// them (the stream mode and the live-streaming base address, the client capabilities sent in message 166,
// the device's country, the health status and the last-box record).
#include <cctype>
#include <cstdio>
#include <string>

#include "Config/ConfigService.h"
#include "OSAL/Lock.h"
#include "TBIL/DeviceTables.h"
#include "TBIL/Health/HealthCheck.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/HandlerRows.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

// The session's property enumeration table.
const int32_t kEnumIds[] = {202, 203, 204, 205, 206, 207, 208, 250, 251, 210, 252, 253, 254, 256, 264, 265, 269, 201,
                            332, 200, 301, 333, 335, 336, 305, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281,
                            350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 503, 504};

namespace Prop {
constexpr int32_t Product = 200;
constexpr int32_t Address = 202;
constexpr int32_t Port = 203;
constexpr int32_t VideoMin = 226;
constexpr int32_t RoundTrip = 227;
constexpr int32_t MeasureRoundTrip = 228;
constexpr int32_t LongKind = 230;
constexpr int32_t Config231 = 231;
constexpr int32_t Config233 = 233;
constexpr int32_t VideoMaxOverride = 234;
constexpr int32_t FrameRateLocalOverride = 235;
constexpr int32_t FrameRateRemoteOverride = 236;
constexpr int32_t PingPeriod = 250;
constexpr int32_t ConnStatus = 252;
constexpr int32_t InputCount = 253;
constexpr int32_t CurrentInput = 254;
constexpr int32_t CurrentInputIndex = 255;
constexpr int32_t FirstInput = 256;
constexpr int32_t LastInput = 264;
constexpr int32_t FirstAccount = 265;
constexpr int32_t LastAccount = 269;
constexpr int32_t Hdmi = 294;
constexpr int32_t Supports1003 = 296;
constexpr int32_t ConnType = 502;
constexpr int32_t HttpBaseAddress = 2006;
constexpr int32_t PossibleStreamMode = 2022;
constexpr int32_t NetworkTypeUsed = 5504;
constexpr int32_t SessionId = 5509;
constexpr int32_t Stream5512 = 5512;
constexpr int32_t Stream5516 = 5516;
constexpr int32_t Stream5517 = 5517;
}  // namespace Prop

// Properties of the registered stream session read here.
constexpr int32_t kStreamState = 2100;     // 2 while streaming
constexpr int32_t kStreamH264 = 2111;      // H.264 requested
constexpr uint32_t kStreaming = 2;
// Capability features (TBIL/Session/TBConfig.h numbers).
constexpr int32_t kFeatureDirectLive = 32;
constexpr int32_t kFeatureRelayLive = 33;
constexpr int32_t kFeatureWord16 = 30;
constexpr int32_t kFeatureNotWord16 = 31;
constexpr uint32_t kProductWithStreamTimeout = 9;

// A relay path leaves this share of its bit rate to the stream.
uint32_t RelayShare(uint32_t maxBitRate) { return static_cast<uint32_t>(static_cast<double>(maxBitRate) * 0.85); }

bool IsNumber(const CSE_SMValue& v) { return v.Type() == CSE_SMValue::SE_TYPE_INT; }

}  // namespace

SE_Result CSE_TBDevice::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position >= static_cast<int32_t>(sizeof kEnumIds / sizeof kEnumIds[0])) return SE::SE_TB_FAIL;
  id = kEnumIds[position];
  return SE::SE_TB_OK;
}

// ---- the property rows ----

// The session's own properties, those read through its other parts, one row an id (or a run of ids): how
// each is read and how it is written. The stored values are the property cache's, whose table is asked
// first; a side without a handler in either is not the session's own: the configuration answers it
// (SE_GetProperty, SE_SetProperty). The current input index is read by the template; the rest by the
// handlers below, one a property.
struct CSE_TBDevice::Props : SE_HandlerRows<CSE_TBDevice> {
  using D = CSE_TBDevice;
  using Caps = _tsTBClientCaps;

  static const Row kRows[];
  static const Row* Find(int32_t id);

  // Plain members (an atomic number is read by GetAtomic): a client-capability word of the library.
  template <uint32_t Caps::*F>
  static SE_Result SetCaps(CSE_TBDevice& d, int32_t, const CSE_SMValue& value) {
    if (!d.m_library || !IsNumber(value)) return SE::SE_TB_FAIL;
    const uint32_t n = static_cast<uint32_t>(value);
    d.m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) { caps.*F = n; });
    return SE::SE_TB_OK;
  }

  // Read through elsewhere: the stream session, the configuration.
  static SE_Result FromStream(CSE_TBDevice& d, int32_t id, CSE_SMValue& value) {
    SE_Ref<ISE_TBStream> stream = d.Stream();
    if (stream) stream->SE_GetProperty(id, value);
    return SE::SE_TB_OK;
  }
  static SE_Result FromConfig(CSE_TBDevice& d, int32_t id, CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(d.m_sessionLock);
    if (!d.m_config) return SE::SE_TB_OK;
    const SE_Result c = d.m_config->SE_GetProperty(id, value);
    if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
    return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
  }

  // Reads that decide something.
  static SE_Result GetRoundTrip(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.m_analytics.RoundTripAverage();
    return SE::SE_TB_OK;
  }
  static SE_Result GetConnStatus(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    uint32_t status = 0;
    if (d.m_closePending.load())
      status = 3;
    else if (d.OpenPending())
      status = 1;
    else if (d.m_hasConnection.load() && d.SE_GetFlags(SE_TBFlag::Open))
      status = 2;
    value = status;
    return SE::SE_TB_OK;
  }
  static SE_Result GetInputCount(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.SE_GetInputCount();
    return SE::SE_TB_OK;
  }
  static SE_Result GetHdmi(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(d.m_sessionLock);
    if (!d.m_hdmi) d.m_hdmi = SE_Ref<CSE_TBHDMI>::Adopt(CSE_TBHDMI::SE_Create(&d));
    if (!d.m_hdmi) return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(static_cast<ISE_SMPropSet*>(d.m_hdmi.Get()));
    return SE::SE_TB_OK;
  }
  static SE_Result GetSupports1003(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = static_cast<uint32_t>(d.DoesBoxSupportMessage(SW_GET_IDENTITY_VAR_TB));
    return SE::SE_TB_OK;
  }
  static SE_Result GetConnType(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    const CSE_TBPath::SPathInfo path = d.m_path.SE_GetPathInfo();
    if (path.selector) value = path.type;
    return SE::SE_TB_OK;
  }
  static SE_Result GetHttpBaseAddress(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    CSE_UAL_Desc8 text;
    const SE_Result r = d.GetHttpBaseAddress(text);
    if (SE::SE_Succeeded(r)) value = text;
    return r;
  }
  static SE_Result GetPossibleStreamMode(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.GetPossibleStreamMode();
    return SE::SE_TB_OK;
  }
  static SE_Result GetNetworkTypeUsed(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    const CSE_TBPath::SPathInfo path = d.m_path.SE_GetPathInfo();
    if (path.selector) value = path.nwType.Data() ? path.nwType : CSE_UAL_Desc8("");
    return SE::SE_TB_OK;
  }
  // The header kind of new requests, as the control channel keeps it.
  static SE_Result GetLongKind(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = static_cast<uint32_t>(d.m_channel.SE_IsLongKind());
    return SE::SE_TB_OK;
  }
  static SE_Result GetSessionId(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    const uint16_t sid = d.m_channel.SE_GetSessionId();
    if (sid == 0) return SE::SE_TB_FAIL;
    value = static_cast<uint32_t>(sid);
    return SE::SE_TB_OK;
  }
  // The current input (254) or input 0-8 (256-264).
  static SE_Result GetInput(CSE_TBDevice& d, int32_t id, CSE_SMValue& value) {
    const uint32_t index =
        id == Prop::CurrentInput ? d.m_currentInput.load() : static_cast<uint32_t>(id - Prop::FirstInput);
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(d.SE_GetInput(index));
    if (!input) return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(input.Get());
    return SE::SE_TB_OK;
  }
  static SE_Result GetAccount(CSE_TBDevice& d, int32_t id, CSE_SMValue& value) {
    SE_OSAL::SE_LockGuard g(d.m_sessionLock);
    if (!d.SE_GetFlags(SE_TBFlag::InUse) || !d.m_config) return SE::SE_TB_FAIL;
    SE_Ref<ISE_SMPropSet> account;
    if (SE::SE_Failed(d.m_config->SE_GetAccount(static_cast<uint32_t>(id - Prop::FirstAccount), account.Out())) ||
        !account)
      return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(account.Get());
    return SE::SE_TB_OK;
  }
  // Writes that decide something.
  static SE_Result MeasureRoundTrip(CSE_TBDevice& d, int32_t, const CSE_SMValue&) {
    d.m_analytics.StartRoundTrip();
    return SE::SE_TB_OK;
  }
  // The ping period is the keep-alive object's.
  static SE_Result GetPingPeriod(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.m_keepAlive.PingPeriod();
    return SE::SE_TB_OK;
  }
  static SE_Result SetPingPeriod(CSE_TBDevice& d, int32_t, const CSE_SMValue& value) {
    uint32_t period = d.m_keepAlive.PingPeriod();
    if (SE_SetNumberRange(period, value, 5000, 60000) != 0) return SE::SE_TB_FAIL;
    d.m_keepAlive.SetPingPeriod(period);
    return SE::SE_TB_OK;
  }
};

const CSE_TBDevice::Props::Row CSE_TBDevice::Props::kRows[] = {
    // property                         read                                write
    One(Prop::VideoMin,                 nullptr,                            SetCaps<&Caps::m_videoMin>),
    One(Prop::RoundTrip,                GetRoundTrip),
    One(Prop::MeasureRoundTrip,         nullptr,                            MeasureRoundTrip),
    One(Prop::LongKind,                 GetLongKind),
    Run(Prop::Config231, Prop::Config233, FromConfig),
    One(Prop::VideoMaxOverride,         nullptr,                            SetCaps<&Caps::m_videoMaxOverride>),
    One(Prop::FrameRateLocalOverride,   nullptr,                            SetCaps<&Caps::m_frameRateLocalOverride>),
    One(Prop::FrameRateRemoteOverride,  nullptr,                            SetCaps<&Caps::m_frameRateRemoteOverride>),
    One(Prop::PingPeriod,               GetPingPeriod,                      SetPingPeriod),
    One(Prop::ConnStatus,               GetConnStatus),
    One(Prop::InputCount,               GetInputCount),
    One(Prop::CurrentInput,             GetInput),
    One(Prop::CurrentInputIndex,        GetAtomic<&D::m_currentInput>),
    Run(Prop::FirstInput, Prop::LastInput, GetInput),
    Run(Prop::FirstAccount, Prop::LastAccount, GetAccount),
    One(Prop::Hdmi,                     GetHdmi),
    One(Prop::Supports1003,             GetSupports1003),
    One(Prop::ConnType,                 GetConnType),
    One(Prop::HttpBaseAddress,          GetHttpBaseAddress),
    One(Prop::PossibleStreamMode,       GetPossibleStreamMode),
    One(Prop::NetworkTypeUsed,          GetNetworkTypeUsed),
    One(Prop::SessionId,                GetSessionId),
    One(Prop::Stream5512,               FromStream),
    One(Prop::Stream5516,               FromStream),
    One(Prop::Stream5517,               FromStream),
};

const CSE_TBDevice::Props::Row* CSE_TBDevice::Props::Find(int32_t id) {
  return SE_HandlerRows<CSE_TBDevice>::Find(kRows, id);
}

// ---- get and set ----

SE_Result CSE_TBDevice::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  SE_Result cached = SE::SE_TB_FAIL;
  if (m_props.TryGet(id, value, cached)) return cached;
  const Props::Row* row = Props::Find(id);
  if (row && row->get) return row->get(*this, id, value);
  // Everything else the configuration answers, while the session is in use.
  SE_OSAL::SE_LockGuard g(m_sessionLock);
  if (!SE_GetFlags(SE_TBFlag::InUse) || !m_config) return SE::SE_TB_FAIL;
  const SE_Result c = m_config->SE_GetProperty(id, value);
  if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
  return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
}

SE_Result CSE_TBDevice::SE_SetProperty(int32_t id, CSE_SMValue value) {
  SE_Result cached = SE::SE_TB_FAIL;
  if (m_props.TrySet(id, value, cached)) return cached;
  const Props::Row* row = Props::Find(id);
  if (row && row->set) return row->set(*this, id, value);
  SE_OSAL::SE_LockGuard g(m_sessionLock);
  if (!SE_GetFlags(SE_TBFlag::InUse) || !m_config) return SE::SE_TB_FAIL;
  const SE_Result c = m_config->SE_SetProperty(id, value);
  if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
  return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
}

// ---- decisions ----

uint32_t CSE_TBDevice::GetPossibleStreamMode() {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  if (!config) return 0;
  if (m_props.Prop229() == 1 && !config->SE_HasSupport(SE_SUPPORT_LIVE_STREAMING)) return 0;
  const int32_t type = m_path.SE_GetPathInfo().type;
  const char* key = nullptr;
  if (type == SE_CONN_RELAY && m_props.RelayLiveSwitch() && config->SE_HasSupport(kFeatureRelayLive))
    key = "http-relay-connection";
  else if (type == SE_CONN_TCP && config->SE_HasSupport(kFeatureDirectLive))
    key = "http-direct-connection";
  if (!key) return 0;
  bool library = false;
  ISE_ConfigService* service = LibraryConfigService(&library);
  if (!service) return 1;
  CSE_SMValue product;
  config->SE_GetProperty(SE_TBConfigProp::Product, product);
  CSE_UAL_Desc8 model(""), country(""), word;
  MapProductSignature(static_cast<uint32_t>(product), model);
  GetTBBoxCountry(country);
  word = m_props.NetworkWord();
  int32_t allowed = 1;
  ISE_ConfigService::GetAppleHttpResValue(service, model, CSE_UAL_Desc8(key), word, country, allowed);
  return allowed != 0 ? 1 : 0;
}

void CSE_TBDevice::SetActualStreamMode() {
  m_props.SetActualStreamMode(m_props.StreamModeRequest() == 1 ? GetPossibleStreamMode() : 0);
}

SE_Result CSE_TBDevice::GetHttpBaseAddress(CSE_UAL_Desc8& text) {
  const uint16_t sid = m_channel.SE_GetSessionId();
  const CSE_TBPath::SPathInfo path = m_path.SE_GetPathInfo();
  if (sid == 0 || !path.selector) return SE::SE_TB_FAIL;
  char buffer[256];
  if (path.type == SE_CONN_RELAY) {
    if (path.relayClientId.Length() == 0 || !path.relayKnown || path.relayAddress.Length() == 0)
      return SE::SE_TB_FAIL;
    std::snprintf(buffer, sizeof buffer, "http://%s/hls/v1/clientid/%s/tavrabox/%d-", path.relayAddress.Data(),
                  path.relayClientId.Data(), static_cast<int>(sid));
  } else {
    CSE_UAL_Desc8 address = SE_Narrow(m_props.Address());
    uint32_t port = m_props.Port();
    // Connecting by finder id the session's own address is empty: the device is where the lookup record
    // says (as properties 202 and 203 answer), not at ":0".
    CSE_SMValue v;
    CSE_UAL_Desc16 text;
    if (m_props.IsConnectingByFinderId() && path.lookup && SE::SE_Succeeded(path.lookup->SE_GetProperty(Prop::Address, v)) &&
        SE_ValueText16(v, text)) {
      address = SE_Narrow(text);
      if (SE::SE_Succeeded(path.lookup->SE_GetProperty(Prop::Port, v)) && IsNumber(v)) port = static_cast<uint32_t>(v);
    }
    std::snprintf(buffer, sizeof buffer, "http://%s:%d/%d-", address.Data() ? address.Data() : "",
                  static_cast<int>(port), static_cast<int>(sid));
  }
  text = CSE_UAL_Desc8(buffer);
  return SE::SE_TB_OK;
}

void CSE_TBDevice::GetTBBoxCountry(CSE_UAL_Desc8& country) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  if (!config) return;
  CSE_SMValue index;
  SE_Result r = config->SE_GetProperty(SE_TBConfigProp::Country, index);
  if (r == SE::SE_TB_UNKNOWN_PROPERTY) {
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(SE_GetInput(m_currentInput.load()));
    r = input ? input->SE_GetProperty(SE_TBInputProp::Country, index) : SE::SE_TB_FAIL;
  }
  if (SE::SE_Failed(r)) return;
  CSE_UAL_Desc8 name;
  ISE_TBInput::SE_MapCountry(static_cast<int32_t>(index), name);
  if (name.Length() == 0 || !name.Data()) return;
  std::string lower(name.Data(), name.Length());
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  country = CSE_UAL_Desc8(lower.c_str());
}

// ---- client capabilities ----

SE_Result CSE_TBDevice::SE_UpdateClientCaps(ISE_SMNotify* listener, CSE_TBMsgRequest*& out) {
  if (!m_library) return SE::SE_TB_FAIL;
  SE_Ref<ISE_TBStream> stream = Stream();
  CSE_SMValue h264;
  const bool overrides = stream && SE::SE_Succeeded(stream->SE_GetProperty(kStreamH264, h264)) &&
                         static_cast<uint32_t>(h264) != 0;
  const CSE_TBPath::SPathInfo path = m_path.SE_GetPathInfo();
  const int32_t type = path.type;
  const uint32_t share = path.selector ? RelayShare(path.maxBitRate) : 0;
  m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) {
    if (overrides) {
      if (caps.m_videoMaxOverride) caps.m_videoMax = caps.m_videoMaxOverride;
      if (caps.m_frameRateLocalOverride) caps.m_frameRateLocal = caps.m_frameRateLocalOverride;
      if (caps.m_frameRateRemoteOverride) caps.m_frameRateRemote = caps.m_frameRateRemoteOverride;
    }
    if (type == SE_CONN_RELAY) {
      if (caps.m_audioMax > 32) caps.m_audioMax = 32;
      if (caps.m_audioMax < share && share - caps.m_audioMax < caps.m_videoMax) caps.m_videoMax = share - caps.m_audioMax;
    }
  });
  ISE_ConfigService* service = LibraryConfigService();
  if (m_props.ActualStreamMode() == 1 && service) {
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
    CSE_SMValue product;
    if (config) config->SE_GetProperty(SE_TBConfigProp::Product, product);
    CSE_UAL_Desc8 model(""), country(""), word;
    MapProductSignature(static_cast<uint32_t>(product), model);
    GetTBBoxCountry(country);
    word = m_props.NetworkWord();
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
    m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) {
      caps.m_videoMax = videoMax;
      caps.m_videoMin = videoMin;
      caps.m_audioMax = audioMax;
      caps.m_audioMin = audioMin;
      caps.m_frameRateLocal = fps;
      caps.m_frameRateMin = fpsMin;
      caps.m_frameRateRemote = fps;
    });
  }
  const _tsTBClientCaps caps = m_library->SE_GetClientCaps();
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  const bool word16 = m_props.Prop213() == 0 && config && config->SE_HasSupport(kFeatureWord16) &&
                      !config->SE_HasSupport(kFeatureNotWord16);
  const uint32_t frameRate = IsLocal() ? caps.m_frameRateLocal : caps.m_frameRateRemote;
  CSE_TBPropertyCache::SClientCaps next;
  next.videoMin = caps.m_videoMin;
  next.videoMax = caps.m_videoMax;
  next.audioMin = caps.m_audioMin;
  next.audioMax = caps.m_audioMax;
  next.frameRateMin = caps.m_frameRateMin;
  next.frameRate = frameRate;
  next.word16 = word16;
  uint8_t message[CSE_TBPropertyCache::kClientCapsMessage];
  if (m_props.DiffClientCaps(next, message) == 0) return SE::SE_TB_OK;
  CSE_TBMsgRequest* request = CSE_TBMsgRequest::SE_Create(this, listener, message, sizeof message);
  if (!request) return SE::SE_Code(0x80020002);
  out = request;
  SE_SubmitRequest(request);
  return SE::SE_TB_OK;
}

SE_Result CSE_TBDevice::SE_UpdateClientCaps(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                            uint32_t remoteFrameRate, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_library) return SE::SE_TB_FAIL;
  const CSE_TBPath::SPathInfo path = m_path.SE_GetPathInfo();
  const int32_t type = path.type;
  uint8_t message[32 + kClientCapsPayload] = {};
  _tsSMTL_MsgHeader h;
  h.type = SC_CLIENT_CAPS_SET_TB;
  h.lengthWord = kClientCapsPayload;
  SE_WriteMsgHeader(h, message);
  uint8_t* p = message + 32;
  uint32_t mask = 0;
  const uint32_t share = path.selector ? RelayShare(path.maxBitRate) : 0;
  m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) {
    uint32_t audio = audioBitRate, video = videoBitRate;
    if ((video != 0 || audio != 0) && type == SE_CONN_RELAY) {
      if (audio == 0) audio = caps.m_audioMax;
      if (video == 0) video = caps.m_videoMax;
      if (audio > 32) audio = 32;
      if (audio < share && share - audio < video) video = share - audio;
    }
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
    if (remoteFrameRate) caps.m_frameRateRemote = remoteFrameRate;
  });
  SE_StoreLE32(p + SE_TBCapsField::Mask, mask);
  SE_Ref<ISE_TBStream> stream = Stream();
  CSE_SMValue state;
  const bool streaming = stream && SE::SE_Succeeded(stream->SE_GetProperty(kStreamState, state)) &&
                         static_cast<uint32_t>(state) == kStreaming;
  if (m_channel.SE_GetSessionId() == 0 || !streaming) return SE::SE_TB_OK;
  SE_Ref<CSE_TBMsgRequest> request =
      SE_Ref<CSE_TBMsgRequest>::Adopt(CSE_TBMsgRequest::SE_Create(this, listener, message, sizeof message));
  if (!request) return SE::SE_Code(0x80020002);
  if (out) {
    request->AddRef();
    *out = static_cast<ISE_SMRequest*>(request.Get());
  }
  SE_SubmitRequest(request.Get());
  return SE::SE_TB_OK;
}

SE_Result CSE_TBDevice::SE_ApplyClientCaps(ISE_SMNotify* listener, ISE_SMRequest** out) {
  SE_Ref<ISE_TBStream> stream = Stream();
  CSE_SMValue state;
  const bool streaming = stream && SE::SE_Succeeded(stream->SE_GetProperty(kStreamState, state)) &&
                         static_cast<uint32_t>(state) == kStreaming;
  if (m_channel.SE_GetSessionId() == 0 || !streaming) return SE::SE_TB_OK;
  SE_Ref<CSE_TBMsgRequest> request;
  const SE_Result r = SE_UpdateClientCaps(listener, *request.Out());
  if (out) *out = static_cast<ISE_SMRequest*>(request.Detach());
  return r;
}

// ---- the rest of the interface ----

uint8_t CSE_TBDevice::SE_IsMarigold30Supported() {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  return config && config->SE_HasSupport(SE_SUPPORT_MARIGOLD30) ? 1 : 0;
}

void CSE_TBDevice::SE_GetLastBoxProperties(_tsLastBoxProp_& out) { out = m_props.LastBox(); }

SE_Result CSE_TBDevice::SE_GetMinPossibleVideoBitRate(uint32_t& out) {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  _tsVideoResCaps caps;
  if (!config || !config->SE_GetResolutionSupport(static_cast<int32_t>(m_httpVideoResolution.load()), caps))
    return SE::SE_TB_FAIL;
  // The u16 at byte 10 of the record {mask, six values}: the upper half of its third word.
  out = (caps.m_values[1] >> 16) & 0xFFFFu;
  return SE::SE_TB_OK;
}

SE_Result CSE_TBDevice::SE_RestartStream(uint32_t mode, ISE_SMNotify* listener, ISE_SMRequest** out) {
  SE_Ref<ISE_TBStream> stream = Stream();
  if (!stream) return SE::SE_TB_FAIL;
  stream->SE_Restart(mode, listener, out);
  return SE::SE_TB_OK;
}

void CSE_TBDevice::SE_SetDeviceSpecificTimeOut(ISE_TB_Conn* connection, uint8_t flag) {
  if (!connection || connection == m_connection.Get()) return;
  CSE_SMValue product;
  if (SE::SE_Failed(SE_GetProperty(Prop::Product, product)) ||
      static_cast<uint32_t>(product) != kProductWithStreamTimeout)
    return;
  const CSE_TBPath::SPathInfo path = m_path.SE_GetPathInfo();
  if (!path.selector || path.type != SE_CONN_TCP) return;
  _tsConnInfoParams params;
  params.m_recvTimeout = 10000;
  params.m_useTimeout = flag;
  connection->SE_SetConnInfo(params);
}

// ---- health ----

SE_Result CSE_TBDevice::InitHealthCheckRequest() {
  SE_Ref<CSE_TBHealthCheck> old;
  SE_Ref<CSE_TBHealthCheck> check;
  CSE_UAL_Desc8 text("");
  {
    SE_OSAL::SE_LockGuard g(m_healthLock);
    m_props.SetLastBoxStatus(0);
    bool library = false;
    ISE_ConfigService* service = LibraryConfigService(&library);
    if (!library) return SE::SE_TB_FAIL;
    old = std::move(m_health);
    m_health = SE_Ref<CSE_TBHealthCheck>::Adopt(CSE_TBHealthCheck::GetInstance(service, m_context.Get(), this));
    check = m_health;
  }
  if (old) old->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
  SE_Ref<ISE_SMData> finderId = m_props.FinderId();
  if (!check || !finderId) return SE::SE_TB_FAIL;
  SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId.Get(), text, 0);
  check->GetHealthCheckInfo(text);
  return SE::SE_TB_OK;
}

void CSE_TBDevice::OnHealthReply(SParams& params) {
  if (params.messageId != SE_SMMsg::kRequestCompleted) return;
  SE_OSAL::SE_LockGuard g(m_healthLock);
  if (!m_health) return;
  CSE_SMValue data;
  if (SE::SE_Failed(m_health->SE_GetProperty(ISE_SMRequest::kPropData, data)) || !data.GetBase()) return;
  SE_Ref<ISE_SMPropSet> entry = SE_QueryInterface<ISE_SMPropSet>(data.GetBase(), SE_IID::TBHealthCheckInfo);
  if (!entry) return;
  CSE_SMValue id, status;
  CSE_UAL_Desc8 idText;
  if (SE::SE_Failed(entry->SE_GetProperty(CSE_TBHealthCheckInfo::kPropId, id)) || !SE_ValueText8(id, idText)) return;
  CSE_UAL_Desc8 finderText("");
  SE_Ref<ISE_SMData> finderId = m_props.FinderId();
  if (!finderId) return;
  SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId.Get(), finderText, 0);
  // The service may answer the id in either case.
  if (idText.iCompare(finderText.Data() ? finderText.Data() : "") != 0) return;
  const bool readable = SE::SE_Succeeded(entry->SE_GetProperty(CSE_TBHealthCheckInfo::kPropStatus, status)) &&
                        IsNumber(status);
  m_props.SetLastBoxStatus(readable ? static_cast<uint32_t>(status) : 0);
}
