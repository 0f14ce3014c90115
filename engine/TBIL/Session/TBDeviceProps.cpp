// The device session as a property set: the get and set tables, and the decisions behind them (whether
// the device is local, the stream mode and the live-streaming base address, the client capabilities sent
// in message 166, the device's country, the health status and the last-box record).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "Config/ConfigService.h"
#include "OSAL/Lock.h"
#include "TBIL/DeviceTables.h"
#include "TBIL/Health/HealthCheck.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Session/ValueText.h"
#include "TBIL/Stream/TBStream.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILLibrary.h"
#include "TBIL/TBILResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

// The session's property enumeration table.
const int32_t kEnumIds[] = {202, 203, 204, 205, 206, 207, 208, 250, 251, 210, 252, 253, 254, 256, 264, 265, 269, 201,
                            332, 200, 301, 333, 335, 336, 305, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281,
                            350, 351, 352, 353, 354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 503, 504};

namespace Prop {
constexpr int32_t LookupAddress = 121;
constexpr int32_t LookupAddress2 = 122;
constexpr int32_t LookupRecordAddress = 337;
constexpr int32_t LookupTime = 338;
constexpr int32_t Product = 200;
constexpr int32_t FinderId = 201;
constexpr int32_t Address = 202;
constexpr int32_t Port = 203;
constexpr int32_t Name = 204;
constexpr int32_t ByFinderId = 205;
constexpr int32_t User = 206;
constexpr int32_t Password = 207;
constexpr int32_t Local = 208;
constexpr int32_t P213 = 213;
constexpr int32_t VideoMin = 226;
constexpr int32_t RoundTrip = 227;
constexpr int32_t MeasureRoundTrip = 228;
constexpr int32_t P229 = 229;
constexpr int32_t LongKind = 230;
constexpr int32_t Config231 = 231;
constexpr int32_t Config233 = 233;
constexpr int32_t VideoMaxOverride = 234;
constexpr int32_t FrameRateLocalOverride = 235;
constexpr int32_t FrameRateRemoteOverride = 236;
constexpr int32_t Pipelined = 240;
constexpr int32_t P241 = 241;
constexpr int32_t P243 = 243;
constexpr int32_t PingPeriod = 250;
constexpr int32_t DeviceRecord = 251;
constexpr int32_t ConnStatus = 252;
constexpr int32_t InputCount = 253;
constexpr int32_t CurrentInput = 254;
constexpr int32_t CurrentInputIndex = 255;
constexpr int32_t FirstInput = 256;
constexpr int32_t LastInput = 264;
constexpr int32_t FirstAccount = 265;
constexpr int32_t LastAccount = 269;
constexpr int32_t Hdmi = 294;
constexpr int32_t ClientSessionId = 295;
constexpr int32_t Supports1003 = 296;
constexpr int32_t ConnType = 502;
constexpr int32_t UserList = 503;
constexpr int32_t UserModes = 504;
constexpr int32_t Mtw = 526;
constexpr int32_t StreamModeRequest = 2005;
constexpr int32_t HttpBaseAddress = 2006;
constexpr int32_t ActualStreamMode = 2007;
constexpr int32_t PossibleStreamMode = 2022;
constexpr int32_t RelayLiveSwitch = 2024;
constexpr int32_t ForcedLiveResolution = 2025;
constexpr int32_t NetworkTypeUsed = 5504;
constexpr int32_t SessionId = 5509;
constexpr int32_t NetworkWord = 5510;
constexpr int32_t Stream5512 = 5512;
constexpr int32_t ClientDeviceType = 5513;
constexpr int32_t Quality = 5515;
constexpr int32_t Stream5516 = 5516;
constexpr int32_t Stream5517 = 5517;
constexpr int32_t FirstPrivate = 5519;
constexpr int32_t LastPrivate = 5524;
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

// Offsets of message 166's payload.
constexpr uint32_t kCapsMask = 0;
constexpr uint32_t kCapsVideoMin = 4;
constexpr uint32_t kCapsAudioMin = 6;
constexpr uint32_t kCapsVideoMax = 8;
constexpr uint32_t kCapsAudioMax = 10;
constexpr uint32_t kCapsFrameRateMin = 12;
constexpr uint32_t kCapsFrameRate = 14;
constexpr uint32_t kCapsWord16 = 16;

// A relay path leaves this share of its bit rate to the stream.
uint32_t RelayShare(uint32_t maxBitRate) { return static_cast<uint32_t>(static_cast<double>(maxBitRate) * 0.85); }

// The library's configuration service, and whether the library exists.
ISE_ConfigService* LibraryConfigService(bool* library = nullptr) {
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent());
  if (library) *library = static_cast<bool>(lib);
  return lib ? lib->SE_GetConfigData().m_configService : nullptr;
}

// A set's own failure (wrong kind) as the session's.
SE_Result Stored(SE_Result r) { return r == 0 ? SE::SE_TB_OK : SE::SE_TB_FAIL; }

bool IsNumber(const CSE_SMValue& v) { return v.Type() == CSE_SMValue::SE_TYPE_INT; }

}  // namespace

SE_Result CSE_TBDevice::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position >= static_cast<int32_t>(sizeof kEnumIds / sizeof kEnumIds[0])) return SE::SE_TB_FAIL;
  id = kEnumIds[position];
  return SE::SE_TB_OK;
}

// ---- get ----

SE_Result CSE_TBDevice::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  bool handled = false;
  const SE_Result r = GetOwnProperty(id, value, handled);
  if (handled) return r;
  // Everything else the configuration answers, while the session is in use.
  SE_OSAL::SE_LockGuard g(m_sessionLock);
  if (!SE_GetFlags(SE_TBFlag::InUse) || !m_config) return SE::SE_TB_FAIL;
  const SE_Result c = m_config->SE_GetProperty(id, value);
  if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
  return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
}

SE_Result CSE_TBDevice::GetOwnProperty(int32_t id, CSE_SMValue& value, bool& handled) {
  handled = true;
  auto fromLookup = [&](int32_t lookupId) {
    SE_Ref<ISE_SMPropSet> lookup = LookupRecord();
    if (!lookup || SE::SE_Failed(lookup->SE_GetProperty(lookupId, value))) return SE::SE_TB_FAIL;
    return SE::SE_TB_OK;
  };
  auto fromStream = [&](int32_t streamId) {
    SE_Ref<ISE_TBStream> stream = Stream();
    if (stream) stream->SE_GetProperty(streamId, value);
    return SE::SE_TB_OK;
  };
  switch (id) {
    case Prop::LookupAddress:
    case Prop::LookupAddress2:
    case Prop::LookupRecordAddress:
      return fromLookup(Prop::LookupRecordAddress);
    case Prop::LookupTime:
      return fromLookup(Prop::LookupTime);
    case Prop::Address:
      if (IsConnectingByFinderId()) return fromLookup(Prop::Address);
      {
        SE_OSAL::SE_LockGuard g(m_propLock);
        value = m_address;
      }
      return SE::SE_TB_OK;
    case Prop::Port:
      if (IsConnectingByFinderId()) return fromLookup(Prop::Port);
      value = m_port.load();
      return SE::SE_TB_OK;
    case Prop::Name:
    case Prop::User:
    case Prop::Password: {
      SE_OSAL::SE_LockGuard g(m_propLock);
      value = id == Prop::Name ? m_name : (id == Prop::User ? m_user : m_password);
      return SE::SE_TB_OK;
    }
    case Prop::ByFinderId: value = static_cast<uint32_t>(m_byFinderId.load()); return SE::SE_TB_OK;
    case Prop::Local: value = static_cast<uint32_t>(IsLocal()); return SE::SE_TB_OK;
    case Prop::P213: value = static_cast<uint32_t>(m_prop213.load()); return SE::SE_TB_OK;
    case Prop::RoundTrip: {
      SE_OSAL::SE_LockGuard g(m_rttLock);
      value = m_rttAverage;
      return SE::SE_TB_OK;
    }
    case Prop::P229: value = static_cast<uint32_t>(m_prop229.load()); return SE::SE_TB_OK;
    case Prop::LongKind: value = static_cast<uint32_t>(m_longKind.load()); return SE::SE_TB_OK;
    case Prop::Config231:
    case Prop::Config231 + 1:
    case Prop::Config233: {
      SE_OSAL::SE_LockGuard g(m_sessionLock);
      if (!m_config) return SE::SE_TB_OK;
      const SE_Result c = m_config->SE_GetProperty(id, value);
      if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
      return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
    }
    case Prop::Pipelined: value = m_pipelined.load(); return SE::SE_TB_OK;
    case Prop::P241: value = static_cast<uint32_t>(m_prop241.load()); return SE::SE_TB_OK;
    case Prop::P243: value = m_prop243.load(); return SE::SE_TB_OK;
    case Prop::PingPeriod: value = m_pingPeriod.load(); return SE::SE_TB_OK;
    case Prop::DeviceRecord: {
      SE_OSAL::SE_LockGuard g(m_propLock);
      if (m_deviceRecord) value = static_cast<ISE_BaseEx*>(m_deviceRecord.Get());
      return SE::SE_TB_OK;
    }
    case Prop::ConnStatus: {
      uint32_t status = 0;
      if (m_closePending.load())
        status = 3;
      else if (OpenPending())
        status = 1;
      else if (m_hasConnection.load() && SE_GetFlags(SE_TBFlag::Open))
        status = 2;
      value = status;
      return SE::SE_TB_OK;
    }
    case Prop::InputCount: value = SE_GetInputCount(); return SE::SE_TB_OK;
    case Prop::CurrentInputIndex: value = m_currentInput.load(); return SE::SE_TB_OK;
    case Prop::Hdmi: {
      SE_OSAL::SE_LockGuard g(m_sessionLock);
      if (!m_hdmi) m_hdmi = SE_Ref<CSE_TBHDMI>::Adopt(CSE_TBHDMI::SE_Create(this));
      if (!m_hdmi) return SE::SE_TB_FAIL;
      value = static_cast<ISE_BaseEx*>(static_cast<ISE_SMPropSet*>(m_hdmi.Get()));
      return SE::SE_TB_OK;
    }
    case Prop::ClientSessionId: {
      SE_OSAL::SE_LockGuard g(m_propLock);
      if (m_clientSessionId.Length() != 0) value = m_clientSessionId;
      return SE::SE_TB_OK;
    }
    case Prop::Supports1003:
      value = static_cast<uint32_t>(DoesBoxSupportMessage(SW_GET_IDENTITY_VAR_TB));
      return SE::SE_TB_OK;
    case Prop::ConnType: {
      const SPathInfo path = SE_GetPathInfo();
      if (path.selector) value = path.type;
      return SE::SE_TB_OK;
    }
    case Prop::StreamModeRequest: value = m_streamModeRequest.load(); return SE::SE_TB_OK;
    case Prop::ActualStreamMode: value = m_actualStreamMode.load(); return SE::SE_TB_OK;
    case Prop::HttpBaseAddress: {
      CSE_UAL_Desc8 text;
      const SE_Result r = GetHttpBaseAddress(text);
      if (SE::SE_Succeeded(r)) value = text;
      return r;
    }
    case Prop::PossibleStreamMode: value = GetPossibleStreamMode(); return SE::SE_TB_OK;
    case Prop::NetworkTypeUsed: {
      const SPathInfo path = SE_GetPathInfo();
      if (path.selector) value = path.nwType.Data() ? path.nwType : CSE_UAL_Desc8("");
      return SE::SE_TB_OK;
    }
    case Prop::SessionId: {
      const uint16_t sid = m_sessionId.load();
      if (sid == 0) return SE::SE_TB_FAIL;
      value = static_cast<uint32_t>(sid);
      return SE::SE_TB_OK;
    }
    case Prop::NetworkWord: {
      SE_OSAL::SE_LockGuard g(m_propLock);
      value = m_networkWord;
      return SE::SE_TB_OK;
    }
    case Prop::Quality: value = m_quality.load(); return SE::SE_TB_OK;
    case Prop::Stream5512:
    case Prop::Stream5516:
    case Prop::Stream5517:
      return fromStream(id);
    case Prop::ClientDeviceType: {
      SE_OSAL::SE_LockGuard g(m_propLock);
      value = m_clientDeviceType;
      return SE::SE_TB_OK;
    }
    default:
      break;
  }
  if (id == Prop::CurrentInput || (id >= Prop::FirstInput && id <= Prop::LastInput)) {
    const uint32_t index = id == Prop::CurrentInput ? m_currentInput.load() : static_cast<uint32_t>(id - Prop::FirstInput);
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(SE_GetInput(index));
    if (!input) return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(input.Get());
    return SE::SE_TB_OK;
  }
  if (id >= Prop::FirstAccount && id <= Prop::LastAccount) {
    SE_OSAL::SE_LockGuard g(m_sessionLock);
    if (!SE_GetFlags(SE_TBFlag::InUse) || !m_config) return SE::SE_TB_FAIL;
    ISE_SMPropSet* account = nullptr;
    if (SE::SE_Failed(m_config->SE_GetAccount(static_cast<uint32_t>(id - Prop::FirstAccount), &account)) || !account)
      return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(account);
    account->ReleaseRef();
    return SE::SE_TB_OK;
  }
  if (id >= Prop::FirstPrivate && id <= Prop::LastPrivate) {
    SE_OSAL::SE_LockGuard g(m_propLock);
    if (!m_privateProps) return SE::SE_TB_FAIL;
    return SE::SE_Succeeded(m_privateProps->SE_GetProperty(id, value)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }
  handled = false;
  return SE::SE_TB_FAIL;
}

// ---- set ----

SE_Result CSE_TBDevice::SE_SetProperty(int32_t id, CSE_SMValue value) {
  bool handled = false;
  const SE_Result r = SetOwnProperty(id, value, handled);
  if (handled) return r;
  SE_OSAL::SE_LockGuard g(m_sessionLock);
  if (!SE_GetFlags(SE_TBFlag::InUse) || !m_config) return SE::SE_TB_FAIL;
  const SE_Result c = m_config->SE_SetProperty(id, value);
  if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
  return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
}

SE_Result CSE_TBDevice::SetOwnProperty(int32_t id, const CSE_SMValue& value, bool& handled) {
  handled = true;
  auto number = [&](auto& field) {
    if (!IsNumber(value)) return SE::SE_TB_FAIL;
    field.store(static_cast<uint32_t>(value));
    return SE::SE_TB_OK;
  };
  auto flag = [&](std::atomic<uint8_t>& field) {
    if (!IsNumber(value)) return SE::SE_TB_FAIL;
    field.store(static_cast<uint8_t>(value));
    return SE::SE_TB_OK;
  };
  auto text16 = [&](CSE_UAL_Desc16& field) {
    SE_OSAL::SE_LockGuard g(m_propLock);
    return Stored(SE_SetString(field, value));
  };
  auto text8 = [&](CSE_UAL_Desc8& field) {
    SE_OSAL::SE_LockGuard g(m_propLock);
    return Stored(SE_SetAString(field, value));
  };
  auto library = [&](uint32_t _tsTBClientCaps::*field) {
    if (!m_library) return SE::SE_TB_FAIL;
    if (!IsNumber(value)) return SE::SE_TB_FAIL;
    const uint32_t n = static_cast<uint32_t>(value);
    m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) { caps.*field = n; });
    return SE::SE_TB_OK;
  };
  switch (id) {
    case Prop::Product: return number(m_productCode);
    case Prop::FinderId: {
      ISE_SMData* data = value.GetData();
      if (!data) return SE::SE_TB_FAIL;
      SE_Ref<ISE_SMData> copy;
      if (SE::SE_Failed(ISE_SMData::SE_SMNewData(copy.Out())) ||
          !copy->SE_SetData(data->SE_Data(), data->SE_ActualLength()))
        return SE::SE_TB_FAIL;
      SE_OSAL::SE_LockGuard g(m_propLock);
      m_finderId = copy;
      return SE::SE_TB_OK;
    }
    case Prop::Address: return text16(m_address);
    case Prop::Name: return text16(m_name);
    case Prop::User: return text16(m_user);
    case Prop::Password: return text16(m_password);
    case Prop::Port: return number(m_port);
    case Prop::ByFinderId: return flag(m_byFinderId);
    case Prop::P213: return flag(m_prop213);
    case Prop::VideoMin: return library(&_tsTBClientCaps::m_videoMin);
    case Prop::MeasureRoundTrip:
      StartRoundTrip();
      return SE::SE_TB_OK;
    case Prop::P229: return flag(m_prop229);
    case Prop::VideoMaxOverride: return library(&_tsTBClientCaps::m_videoMaxOverride);
    case Prop::FrameRateLocalOverride: return library(&_tsTBClientCaps::m_frameRateLocalOverride);
    case Prop::FrameRateRemoteOverride: return library(&_tsTBClientCaps::m_frameRateRemoteOverride);
    case Prop::Pipelined:
      if (!IsNumber(value)) return SE::SE_TB_FAIL;
      m_pipelined.store(ConnectionConfigByte("bolt-enabled") == 1 ? static_cast<uint32_t>(value) : 0);
      return SE::SE_TB_OK;
    case Prop::P241:
      if (!IsNumber(value)) return SE::SE_TB_FAIL;
      m_prop241.store(static_cast<uint8_t>(static_cast<uint8_t>(value) & ConnectionConfigByte("req-http-response")));
      return SE::SE_TB_OK;
    case Prop::P243: return number(m_prop243);
    case Prop::PingPeriod: {
      uint32_t period = m_pingPeriod.load();
      if (SE_SetNumberRange(period, value, 5000, 60000) != 0) return SE::SE_TB_FAIL;
      m_pingPeriod.store(period);
      return SE::SE_TB_OK;
    }
    case Prop::DeviceRecord: {
      SE_Ref<ISE_SMPropSet> record;
      if (value.Type() == CSE_SMValue::SE_TYPE_OBJECT) {
        record = SE_QueryInterface<ISE_SMPropSet>(value.GetBase(), SE_IID::SMPropSet);
        if (!record) return SE::SE_TB_FAIL;
      } else if (value.Type() != CSE_SMValue::SE_TYPE_EMPTY) {
        return SE::SE_TB_FAIL;
      }
      {
        SE_OSAL::SE_LockGuard g(m_propLock);
        m_deviceRecord = record;
      }
      // The record's own option values become the session's.
      for (int32_t option : {Prop::Pipelined, Prop::P241}) {
        CSE_SMValue v;
        if (record && SE::SE_Succeeded(record->SE_GetProperty(option, v))) SE_SetProperty(option, v);
      }
      return SE::SE_TB_OK;
    }
    case Prop::ClientSessionId: return text8(m_clientSessionId);
    case Prop::UserList: return flag(m_userList);
    case Prop::UserModes: return text16(m_userModes);
    case Prop::Mtw: return flag(m_mtw);
    case Prop::StreamModeRequest: return number(m_streamModeRequest);
    case Prop::RelayLiveSwitch: return flag(m_relayLiveSwitch);
    case Prop::ForcedLiveResolution: return number(m_forcedLiveResolution);
    case Prop::NetworkWord: return text8(m_networkWord);
    case Prop::ClientDeviceType: return text16(m_clientDeviceType);
    case Prop::Quality:
      if (!IsNumber(value)) return SE::SE_TB_FAIL;
      m_quality.store(static_cast<int32_t>(value));
      return SE::SE_TB_OK;
    default:
      break;
  }
  if (id >= Prop::FirstPrivate && id <= Prop::LastPrivate) {
    SE_OSAL::SE_LockGuard g(m_propLock);
    if (!m_privateProps) return SE::SE_TB_FAIL;
    return SE::SE_Succeeded(m_privateProps->SE_SetProperty(id, value)) ? SE::SE_TB_OK : SE::SE_TB_FAIL;
  }
  handled = false;
  return SE::SE_TB_FAIL;
}

// ---- decisions ----

uint8_t CSE_TBDevice::IsLocal() {
  if (IsConnectingByFinderId()) {
    SE_Ref<ISE_SMPropSet> lookup = LookupRecord();
    if (!lookup) return 0;
    CSE_SMValue address, port;
    CSE_UAL_Desc16 text;
    if (SE::SE_Succeeded(lookup->SE_GetProperty(Prop::Address, address)) && SE_ValueText16(address, text)) {
      SE_OSAL::SE_LockGuard g(m_propLock);
      m_address = text;
    }
    if (SE::SE_Succeeded(lookup->SE_GetProperty(Prop::Port, port)) && IsNumber(port))
      m_port.store(static_cast<uint32_t>(port));
    const CSE_UAL_Desc8 narrow = SE_Narrow(text);
    return narrow.Data() && CSE_TBConn::SE_IsLocalHost(narrow.Data()) ? 1 : 0;
  }
  CSE_UAL_Desc16 address;
  {
    SE_OSAL::SE_LockGuard g(m_propLock);
    if (m_deviceRecord) return 1;
    address = m_address;
  }
  if (address.Length() == 0) return 0;
  const CSE_UAL_Desc8 narrow = SE_Narrow(address);
  return narrow.Data() && CSE_TBConn::SE_IsLocalHost(narrow.Data()) ? 1 : 0;
}

uint32_t CSE_TBDevice::GetPossibleStreamMode() {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  if (!config) return 0;
  if (m_prop229.load() == 1 && !config->SE_HasSupport(SE_SUPPORT_LIVE_STREAMING)) return 0;
  const int32_t type = SE_GetPathInfo().type;
  const char* key = nullptr;
  if (type == SE_CONN_RELAY && m_relayLiveSwitch.load() && config->SE_HasSupport(kFeatureRelayLive))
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
  {
    SE_OSAL::SE_LockGuard g(m_propLock);
    word = m_networkWord;
  }
  int32_t allowed = 1;
  ISE_ConfigService::GetAppleHttpResValue(service, model, CSE_UAL_Desc8(key), word, country, allowed);
  return allowed != 0 ? 1 : 0;
}

void CSE_TBDevice::SetActualStreamMode() {
  m_actualStreamMode.store(m_streamModeRequest.load() == 1 ? GetPossibleStreamMode() : 0);
}

SE_Result CSE_TBDevice::MapHTTPVideoResolution(uint32_t code, CSE_UAL_Desc8& text) {
  static const char* const kNames[] = {nullptr,     "320x240",   "160x120",   "352x240",   "176x120",
                                       "640x480",   "640x240",   "320x480",   "128x096",   "224x176",
                                       "448x240",   "256x192",   "1280x720",  "1440x544",  "1680x544",
                                       "1920x544",  "1920x1080", "360x270",   "720x416"};
  if (code == 0 || code >= sizeof kNames / sizeof kNames[0]) return SE::SE_TB_FAIL;
  text = CSE_UAL_Desc8(kNames[code]);
  return SE::SE_TB_OK;
}

SE_Result CSE_TBDevice::GetHttpBaseAddress(CSE_UAL_Desc8& text) {
  const uint16_t sid = m_sessionId.load();
  const SPathInfo path = SE_GetPathInfo();
  if (sid == 0 || !path.selector) return SE::SE_TB_FAIL;
  char buffer[256];
  if (path.type == SE_CONN_RELAY) {
    if (path.relayClientId.Length() == 0 || !path.relayKnown || path.relayAddress.Length() == 0)
      return SE::SE_TB_FAIL;
    std::snprintf(buffer, sizeof buffer, "http://%s/hls/v1/clientid/%s/tavrabox/%d-", path.relayAddress.Data(),
                  path.relayClientId.Data(), static_cast<int>(sid));
  } else {
    CSE_UAL_Desc8 address;
    {
      SE_OSAL::SE_LockGuard g(m_propLock);
      address = SE_Narrow(m_address);
    }
    uint32_t port = m_port.load();
    // Connecting by finder id the session's own address is empty: the device is where the lookup record
    // says (as properties 202 and 203 answer), not at ":0".
    CSE_SMValue v;
    CSE_UAL_Desc16 text;
    if (IsConnectingByFinderId() && path.lookup && SE::SE_Succeeded(path.lookup->SE_GetProperty(Prop::Address, v)) &&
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
  const SPathInfo path = SE_GetPathInfo();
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
  if (m_actualStreamMode.load() == 1 && service) {
    SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
    CSE_SMValue product;
    if (config) config->SE_GetProperty(SE_TBConfigProp::Product, product);
    CSE_UAL_Desc8 model(""), country(""), word;
    MapProductSignature(static_cast<uint32_t>(product), model);
    GetTBBoxCountry(country);
    {
      SE_OSAL::SE_LockGuard g(m_propLock);
      word = m_networkWord;
    }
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
  const bool word16 = m_prop213.load() == 0 && config && config->SE_HasSupport(kFeatureWord16) &&
                      !config->SE_HasSupport(kFeatureNotWord16);
  const uint32_t frameRate = IsLocal() ? caps.m_frameRateLocal : caps.m_frameRateRemote;
  uint8_t message[32 + kClientCapsPayload];
  {
    SE_OSAL::SE_LockGuard g(m_propLock);
    _tsSMTL_MsgHeader h;
    h.type = SC_CLIENT_CAPS_SET_TB;
    h.lengthWord = kClientCapsPayload;
    SE_WriteMsgHeader(h, m_clientCaps);
    uint8_t* p = m_clientCaps + 32;
    uint32_t mask = 0;
    auto field16 = [&](uint32_t offset, uint32_t v, uint32_t bit) {
      if (SE_LoadLE16(p + offset) == static_cast<uint16_t>(v)) return;
      SE_StoreLE16(p + offset, static_cast<uint16_t>(v));
      mask |= bit;
    };
    auto field8 = [&](uint32_t offset, uint32_t v, uint32_t bit) {
      if (p[offset] == static_cast<uint8_t>(v)) return;
      p[offset] = static_cast<uint8_t>(v);
      mask |= bit;
    };
    field16(kCapsVideoMin, caps.m_videoMin, 0x2);
    field16(kCapsVideoMax, caps.m_videoMax, 0x1);
    field16(kCapsAudioMin, caps.m_audioMin, 0x8);
    field16(kCapsAudioMax, caps.m_audioMax, 0x4);
    field8(kCapsFrameRateMin, caps.m_frameRateMin, 0x80);
    field8(kCapsFrameRate, frameRate, 0x40);
    const uint32_t word = word16 ? 0x01BD0000u : 0x00BD0000u;
    if (SE_LoadLE32(p + kCapsWord16) != word) {
      SE_StoreLE32(p + kCapsWord16, word);
      mask |= 0x100;
    }
    SE_StoreLE32(p + kCapsMask, mask);
    if (mask == 0) return SE::SE_TB_OK;
    std::memcpy(message, m_clientCaps, sizeof message);
  }
  CSE_TBMsgRequest* request = CSE_TBMsgRequest::SE_Create(this, listener, message, sizeof message);
  if (!request) return SE::SE_Code(0x80020002);
  out = request;
  SE_SubmitRequest(request);
  return SE::SE_TB_OK;
}

SE_Result CSE_TBDevice::SE_UpdateClientCaps(uint32_t videoBitRate, uint32_t frameRate, uint32_t audioBitRate,
                                            uint32_t remoteFrameRate, ISE_SMNotify* listener, ISE_SMRequest** out) {
  if (!m_library) return SE::SE_TB_FAIL;
  const SPathInfo path = SE_GetPathInfo();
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
      SE_StoreLE16(p + kCapsAudioMax, static_cast<uint16_t>(audio));
      mask |= 0x4;
    }
    if (video) {
      caps.m_videoMax = video;
      SE_StoreLE16(p + kCapsVideoMax, static_cast<uint16_t>(video));
      mask |= 0x1;
    }
    if (frameRate) {
      caps.m_frameRateLocal = frameRate;
      p[kCapsFrameRate] = static_cast<uint8_t>(frameRate);
      mask |= 0x40;
    }
    if (remoteFrameRate) caps.m_frameRateRemote = remoteFrameRate;
  });
  SE_StoreLE32(p + kCapsMask, mask);
  SE_Ref<ISE_TBStream> stream = Stream();
  CSE_SMValue state;
  const bool streaming = stream && SE::SE_Succeeded(stream->SE_GetProperty(kStreamState, state)) &&
                         static_cast<uint32_t>(state) == kStreaming;
  if (m_sessionId.load() == 0 || !streaming) return SE::SE_TB_OK;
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
  if (m_sessionId.load() == 0 || !streaming) return SE::SE_TB_OK;
  CSE_TBMsgRequest* request = nullptr;
  const SE_Result r = SE_UpdateClientCaps(listener, request);
  if (out)
    *out = request ? static_cast<ISE_SMRequest*>(request) : nullptr;
  else if (request)
    request->ReleaseRef();
  return r;
}

// ---- the rest of the interface ----

uint8_t CSE_TBDevice::SE_IsMarigold30Supported() {
  SE_Ref<CSE_TBConfig> config = SE_Ref<CSE_TBConfig>::Adopt(SE_GetConfig());
  return config && config->SE_HasSupport(SE_SUPPORT_MARIGOLD30) ? 1 : 0;
}

void CSE_TBDevice::SE_GetLastBoxProperties(_tsLastBoxProp_& out) {
  SE_OSAL::SE_LockGuard g(m_propLock);
  out = m_lastBox;
}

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
  const SPathInfo path = SE_GetPathInfo();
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
    {
      SE_OSAL::SE_LockGuard p(m_propLock);
      m_lastBox.m_status = 0;
    }
    bool library = false;
    ISE_ConfigService* service = LibraryConfigService(&library);
    if (!library) return SE::SE_TB_FAIL;
    old = std::move(m_health);
    m_health = SE_Ref<CSE_TBHealthCheck>::Adopt(CSE_TBHealthCheck::GetInstance(service, m_context.Get(), this));
    check = m_health;
  }
  if (old) old->SE_Cancel(SE::SE_SM_CONTEXT_QUIT);
  SE_Ref<ISE_SMData> finderId;
  {
    SE_OSAL::SE_LockGuard g(m_propLock);
    finderId = m_finderId;
  }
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
  SE_Ref<ISE_SMData> finderId;
  {
    SE_OSAL::SE_LockGuard p(m_propLock);
    finderId = m_finderId;
  }
  if (!finderId) return;
  SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId.Get(), finderText, 0);
  // The service may answer the id in either case.
  if (idText.iCompare(finderText.Data() ? finderText.Data() : "") != 0) return;
  const bool readable = SE::SE_Succeeded(entry->SE_GetProperty(CSE_TBHealthCheckInfo::kPropStatus, status)) &&
                        IsNumber(status);
  SE_OSAL::SE_LockGuard p(m_propLock);
  m_lastBox.m_status = readable ? static_cast<uint32_t>(status) : 0;
}
