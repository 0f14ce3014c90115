/*
 * Runs one HTTP GET and turns its reply into a property record for the listener, either a device's
 * lookup record or the client's own WAN address. The factory that builds the query fixes which of
 * the two it is, and OnResponse branches on that flag. A lookup reply goes through ReadReply,
 * which fills the record and, through ReadMode, the caller's mode list. A usable body is then
 * cached, and a later unusable reply is answered from that cache by the same reader. For the WAN
 * query the address comes from a response header, so OnHttpResponse must have stored it under the
 * lock before OnWanResponse looks for it.
 */
#include "TBIL/CPS/QuerySRS.h"

#include <memory>
#include <new>

#include "Base/InterfaceTable.h"
#include "Base/SMResults.h"
#include "Config/ConfigURL.h"
#include "OSAL/Lock.h"
#include "SM/Error.h"
#include "TBIL/Health/JsonMember.h"
#include "TBIL/TBIL.h"
#include "UAL/Settings.h"
#include "UAL/Utils.h"

using SE::SE_Result;
namespace S = SE_SRSProp;

namespace {

constexpr const char* kWanHeader = "CLIENT_WAN_IP";

// The caller gets the new error's reference; the response handlers pass it on as their return
// value.
ISE_SMError* MakeError(int32_t operation, SE_Result code) { return CSE_SMError::SE_CreateError(operation, code); }

// Reads one element of "connectionModes"; false when the reading of the array stops here.
enum class ModeStep { Added, Skipped, Stop };

// Skipped and Stop differ for the caller: after Skipped the next element is read, after Stop the
// rest of the array is ignored. Neither makes the reply fail.
ModeStep ReadMode(const SE_Json::SE_Value* element, CSE_TBConnModeList* modes) {
  SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(CSE_TBConnectionMode::SE_CreateInstance());
  if (!mode) return ModeStep::Stop;
  int32_t number = 0;
  // Without a readable "id" the mode keeps the type it was created with, and the test below looks
  // at that type.
  if (GetJsonValAsInt(element, "id", number) == SE::SE_SM_OK) mode->SE_SetProperty(SE_ConnModeProp::Type, number);
  // These two types never enter the list. The test comes before the other keys are read, so such
  // an element cannot end the list by lacking "properties".
  if (mode->Type() == SE_CONN_SUDP || mode->Type() == SE_CONN_SNATT) return ModeStep::Skipped;
  CSE_UAL_Desc8 name("");
  if (GetJsonValAsString(element, "name", name) == SE::SE_SM_OK)
    mode->SE_SetProperty(SE_ConnModeProp::Name, CSE_SMValue(CSE_UAL_Desc16(name.Data())));
  if (GetJsonValAsInt(element, "capability", number) == SE::SE_SM_OK)
    mode->SE_SetProperty(SE_ConnModeProp::Capability, number);
  if (GetJsonValAsInt(element, "priority", number) == SE::SE_SM_OK)
    mode->SE_SetProperty(SE_ConnModeProp::Priority, number);
  // The value returned by get is owned here and must be deleted. With elements A, B and C where
  // only B lacks "properties", A is added and neither B nor C is. A "properties" that is present
  // but not an array still lets the mode in, just without a bit rate.
  std::unique_ptr<SE_Json::SE_Value> props(element->get("properties", nullptr));
  if (!props) return ModeStep::Stop;  // the mode is dropped and the list ends here
  if (props->isArray()) {
    for (uint32_t i = 0, n = props->size(); i < n; ++i) {
      std::unique_ptr<SE_Json::SE_Value> p(props->get(i, nullptr));
      CSE_UAL_Desc8 propName("");
      // An entry without a readable name is passed over, so one odd property does not cost the
      // mode its bit rate.
      if (!p || GetJsonValAsString(p.get(), "propertyName", propName) != SE::SE_SM_OK) continue;
      if (propName.iCompare("bitrate") != 0) continue;
      if (GetJsonValAsInt(p.get(), "propertyValue", number) == SE::SE_SM_OK)
        mode->SE_SetProperty(SE_ConnModeProp::BitRate, number);
    }
  }
  // Detach gives up this function's reference, so mode must not be used after this call. A mode
  // the list turns down counts as Skipped and reading goes on.
  return modes->AddConnMode(mode.Detach()) ? ModeStep::Added : ModeStep::Skipped;
}

}  // namespace

// ---- CSE_TBSRSDeviceInfo ----

const SE_InterfaceRow<CSE_TBSRSDeviceInfo> CSE_TBSRSDeviceInfo::kInterfaces[] = {
    SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<CSE_TBSRSDeviceInfo>(SE_IID::TBSRSDeviceInfo)};

// The order is the enumeration position, so position 1 is DeviceAddress. Seven properties of the
// table below, among them the LAN and WAN addresses and the firmware version, are absent here and
// can be reached only by id.
const int32_t CSE_TBSRSDeviceInfo::kEnumIds[] = {
    S::FinderId,    S::DeviceAddress, S::DevicePort, S::Name,       S::IsRegistered, S::LastUpdated,
    S::NumberOfUpdates, S::IsPingEnabled, S::PingPeriod, S::Unused287, S::IsConfigured};

// The record's members by property id: flags and numbers as numbers, texts of either kind.
const SE_PropRow<CSE_TBSRSDeviceInfo> CSE_TBSRSDeviceInfo::kPropRows[] = {
    Row::Of(S::IsPingEnabled, &CSE_TBSRSDeviceInfo::m_pingEnabled),
    Row::Of(S::IsRegistered, &CSE_TBSRSDeviceInfo::m_registered),
    Row::Of(S::IsConfigured, &CSE_TBSRSDeviceInfo::m_configured),
    Row::Of(S::HttpRspSupported, &CSE_TBSRSDeviceInfo::m_httpRspSupported),
    Row::Of(S::DevicePort, &CSE_TBSRSDeviceInfo::m_devicePort),
    Row::Of(S::NumberOfUpdates, &CSE_TBSRSDeviceInfo::m_updates),
    Row::Of(S::PingPeriod, &CSE_TBSRSDeviceInfo::m_pingPeriod),
    Row::Of(S::BoltVersion, &CSE_TBSRSDeviceInfo::m_boltVersion),
    Row::Of(S::HardwareVersion, &CSE_TBSRSDeviceInfo::m_hardwareVersion),
    Row::Of(S::Name, &CSE_TBSRSDeviceInfo::m_name),
    Row::Of(S::FinderId, &CSE_TBSRSDeviceInfo::m_finderId),
    Row::Of(S::LastUpdated, &CSE_TBSRSDeviceInfo::m_lastUpdated),
    Row::Of(S::Unused287, &CSE_TBSRSDeviceInfo::m_unused287),
    Row::Of(S::DeviceAddress, &CSE_TBSRSDeviceInfo::m_deviceAddress),
    Row::Of(S::DeviceLanAddress, &CSE_TBSRSDeviceInfo::m_lanAddress),
    Row::Of(S::ProductSignature, &CSE_TBSRSDeviceInfo::m_productSignature),
    Row::Of(S::FirmwareVersion, &CSE_TBSRSDeviceInfo::m_firmwareVersion),
    Row::Of(S::WanAddress, &CSE_TBSRSDeviceInfo::m_wanAddress),
};

CSE_TBSRSDeviceInfo* CSE_TBSRSDeviceInfo::SE_CreateInstance() { return SE_Make<CSE_TBSRSDeviceInfo>().Detach(); }

// ---- CSE_TBQuerySRS ----

CSE_TBQuerySRS::CSE_TBQuerySRS(ISE_SMExecContext* context, ISE_SMNotify* listener, ISE_TBIL* tbil,
                               const CSE_UAL_Desc16& host, const CSE_UAL_Desc16& path, CSE_TBConnModeList* modes,
                               uint8_t keepUserModes, uint8_t wan)
    : CSE_SMHttpGetRequest(context, host, path, listener, tbil),
      m_modes(modes),
      m_keepUserModes(keepUserModes),
      m_wan(wan) {
  SE_SetHttpLayer(CSE_TBIL::SE_HttpLayerOf(tbil));
}

CSE_TBQuerySRS* CSE_TBQuerySRS::SE_CreateRecordQuery(ISE_SMData* finderId, ISE_SMExecContext* context,
                                                     ISE_SMNotify* listener, CSE_TBConnModeList* modes,
                                                     ISE_TBIL* tbil, const CSE_UAL_Desc8& host,
                                                     const CSE_UAL_Desc8& pathTemplate,
                                                     const CSE_UAL_Desc8& cacheDirectory, uint8_t keepUserModes) {
  CSE_UAL_Desc8 fid("");
  // This one text fills the path and is also kept as the cache key, so a change of its form would
  // orphan the replies already cached.
  SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finderId, fid, 0);
  const CSE_UAL_Desc8* args[] = {&fid};
  CSE_UAL_Desc8 path("");
  CSE_ConfigURL::FillURL(pathTemplate, args, 1, path);
  // Runs on the new object before the caller gets it. With an empty directory m_cache stays null,
  // which OnRecordResponse takes as having no cache to save to or read from.
  auto init = [&](CSE_TBQuerySRS* self) {
    self->m_finderIdText = fid;
    if (cacheDirectory.Length() > 0)
      self->m_cache.Attach(SE_UAL::ISE_UAL_Cache::SE_CreateNewCache(SE_UAL::ISE_UAL_Cache::SE_BASIC_CACHE,
                                                                     cacheDirectory, nullptr));
    return true;
  };
  // Data() may be null, so an empty text takes its place before the conversion to UTF-16.
  return SE_MakeInit<CSE_TBQuerySRS>(init, context, listener, tbil, CSE_UAL_Desc16(host.Data() ? host.Data() : ""),
                                     CSE_UAL_Desc16(path.Data() ? path.Data() : ""), modes, keepUserModes, 0)
      .Detach();
}

CSE_TBQuerySRS* CSE_TBQuerySRS::SE_CreateWanQuery(ISE_SMExecContext* context, ISE_SMNotify* listener,
                                                  ISE_TBIL* tbil) {
  // The setting is appended directly to the scheme, so it must hold a host without one.
  CSE_UAL_Desc8 host("http://");
  host.Append(SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::WanEchoHost));
  // The last argument marks the query as a WAN query. It has no mode list, and its cache and
  // finder id text stay empty.
  return SE_Make<CSE_TBQuerySRS>(context, listener, tbil, CSE_UAL_Desc16(host.Data()), CSE_UAL_Desc16(""), nullptr, 0,
                                 1)
      .Detach();
}

// Values are stored as they are read, so a failure can leave the record partly filled. Pass a
// fresh record for each text and drop it when the result is not SE_SM_OK.
SE_Result CSE_TBQuerySRS::ReadReply(const uint8_t* text, uint32_t length, CSE_TBSRSDeviceInfo* record,
                                    CSE_TBConnModeList* modes, bool keepUserModes) {
  // OnRecordResponse relies on this test: it passes null and 0 for a status other than 200.
  if (!record || !text || length == 0) return SE::SE_TB_CPS_FAIL;
  SE_Json::SE_Value* parsed = nullptr;
  SE_Json::SE_JSON_Parser parser;
  if (parser.SE_Parse(CSE_UAL_Desc8(text, length), &parsed) != SE_Json::SE_JSON_OK || !parsed)
    return SE::SE_TB_CPS_FAIL;
  std::unique_ptr<SE_Json::SE_Value> root(parsed);
  if (!root->isObject()) return SE::SE_TB_CPS_FAIL;

  // Each value is first read as text and then converted by its kind: a port text of "8080" is
  // stored as the number 8080. Number and Byte convert alike; the Byte properties have 8-bit
  // members in the record.
  enum Kind { Text16, Text8, Number, Byte, Ping };
  const struct {
    const char* key;
    int32_t prop;
    Kind kind;
    bool required;
  } rows[] = {
      {"finderid", S::FinderId, Text16, false},
      {"name", S::Name, Text16, false},
      {"isRegistered", S::IsRegistered, Byte, false},
      {"isConfigured", S::IsConfigured, Byte, false},
      {"deviceAddress", S::DeviceAddress, Text16, true},
      {"deviceLANAddress", S::DeviceLanAddress, Text16, false},
      {"devicePort", S::DevicePort, Number, true},
      {"numberOfUpdates", S::NumberOfUpdates, Number, false},
      {"lastUpdated", S::LastUpdated, Text16, false},
      {"isPingEnabled", S::IsPingEnabled, Ping, false},
      {"pingPeriod", S::PingPeriod, Number, false},
      {"productSignature", S::ProductSignature, Text16, false},
      {"firmwareVersion", S::FirmwareVersion, Text16, false},
      {"hardwareVersion", S::HardwareVersion, Text8, false},
  };
  for (const auto& row : rows) {
    CSE_UAL_Desc8 value("");
    // A missing optional key leaves the record's default. A missing "deviceAddress" or
    // "devicePort" ends the reading at once.
    if (GetJsonValAsString(root.get(), row.key, value) != SE::SE_SM_OK) {
      if (row.required) return SE::SE_TB_CPS_FAIL;
      continue;
    }
    CSE_SMValue v;
    switch (row.kind) {
      case Text16:
        v = CSE_UAL_Desc16(value.Data());
        break;
      case Text8:
        v = value;
        break;
      case Number:
      case Byte:
        v = static_cast<uint32_t>(value.SE_Atoi());
        break;
      case Ping:
        v = static_cast<uint32_t>(value.iCompare("true") == 0 ? 1 : 0);
        break;
    }
    record->SE_SetProperty(row.prop, v);
  }
  // The whole object is optional, and each of its two numbers is read independently of the other.
  std::unique_ptr<SE_Json::SE_Value> box(root->get("boxParamsToClient", nullptr));
  if (box) {
    int32_t n = 0;
    if (GetJsonValAsInt(box.get(), "boltVersion", n) == SE::SE_SM_OK)
      record->SE_SetProperty(S::BoltVersion, static_cast<uint32_t>(n));
    if (GetJsonValAsInt(box.get(), "httpRspSupported", n) == SE::SE_SM_OK)
      record->SE_SetProperty(S::HttpRspSupported, static_cast<uint32_t>(n));
  }

  // "connectionModes" is required only past this point; a caller that keeps the user's modes or
  // lends no list accepts a reply without it.
  if (keepUserModes || !modes) return SE::SE_SM_OK;
  std::unique_ptr<SE_Json::SE_Value> list(root->get("connectionModes", nullptr));
  if (!list || !list->isArray()) return SE::SE_TB_CPS_FAIL;
  // Emptied only after the required keys and the array have been found, so a reply that fails
  // earlier leaves the list as it was.
  modes->ClearConnectionModeList();
  for (uint32_t i = 0, n = list->size(); i < n; ++i) {
    std::unique_ptr<SE_Json::SE_Value> element(list->get(i, nullptr));
    if (!element) return SE::SE_TB_CPS_FAIL;
    // Stop still ends in success, with the modes added so far.
    if (ReadMode(element.get(), modes) == ModeStep::Stop) break;
  }
  return SE::SE_SM_OK;
}

void CSE_TBQuerySRS::OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request,
                                    SE_HTTP::ISE_HttpResponse* response) {
  CSE_SMHttpGetRequest::OnHttpResponse(context, request, response);
  if (!m_wan || !response) return;
  CSE_UAL_Desc8 value("");
  if (response->SE_HttpGetKeyValue(CSE_UAL_Desc8(kWanHeader), value, 0) != SE_HTTP::SE_HTTP_OK) return;
  const char* p = value.Data() ? value.Data() : "";
  while (*p == ' ') ++p;
  // This runs on the HTTP worker while OnWanResponse reads the address on the framework thread.
  SE_OSAL::SE_LockGuard g(m_wanLock);
  m_wanAddress = CSE_UAL_Desc16(p);
}

// A null return means success with the result already set through SE_SetData; otherwise the
// returned error ends the query. Both handlers treat a null body as a missing one.
ISE_SMError* CSE_TBQuerySRS::OnResponse(ISE_BaseEx* data) {
  SE_Ref<ISE_SMData> body = SE_QueryInterface<ISE_SMData>(data, SE_IID::SMData);
  return m_wan ? OnWanResponse(body.Get()) : OnRecordResponse(body.Get());
}

ISE_SMError* CSE_TBQuerySRS::OnRecordResponse(ISE_SMData* body) {
  SE_Ref<CSE_TBSRSDeviceInfo> record = SE_Ref<CSE_TBSRSDeviceInfo>::Adopt(CSE_TBSRSDeviceInfo::SE_CreateInstance());
  if (!record) return MakeError(kOpReply, SE::SE_TB_CPS_FAIL);
  SE_Result failure;
  const int32_t status = SE_GetStatus();
  // The body is tested before the status, so an empty reply with status 500 is reported as
  // SE_TB_NO_BODY.
  if (!body || body->SE_ActualLength() == 0) {
    failure = SE::SE_TB_NO_BODY;
  } else if (status != 200 && status < 0) {
    // A negative status is itself a result code and is passed on unchanged. A positive one such as
    // 404 goes to ReadReply as empty text and comes out as SE_TB_CPS_FAIL.
    failure = status;
  } else {
    // Any complete reply but a 200 is read as an empty text, which is not usable.
    const bool ok = status == 200;
    failure = ReadReply(ok ? body->SE_Data() : nullptr, ok ? body->SE_ActualLength() : 0, record.Get(), m_modes,
                        m_keepUserModes != 0);
    if (failure == SE::SE_SM_OK) {
      if (m_cache) {
        CSE_UAL_Desc8 key(m_finderIdText);
        // The older entry is removed before the new body is saved under the same key. Neither
        // result is checked, so trouble with the cache does not fail a good reply.
        m_cache->SE_DeleteKeyValue(&key, CSE_UAL_Desc8(kCacheId));
        m_cache->SE_SaveCacheData(&key, CSE_UAL_Desc8(kCacheId), body, nullptr);
      }
      SE_SetData(static_cast<ISE_BaseEx*>(record.Get()));
      return nullptr;
    }
  }
  // The last good reply stands in for a reply that cannot be used. It is read into a fresh record so
  // nothing of the bad reply mixes with it.
  if (m_cache) {
    CSE_UAL_Desc8 key(m_finderIdText);
    SE_Ref<ISE_SMData> cached;
    // The cache reports success as 0, not as SE_SM_OK.
    if (m_cache->SE_ReadCachedData(&key, CSE_UAL_Desc8(kCacheId), cached.Out()) == 0 && cached) {
      SE_Ref<CSE_TBSRSDeviceInfo> fromCache =
          SE_Ref<CSE_TBSRSDeviceInfo>::Adopt(CSE_TBSRSDeviceInfo::SE_CreateInstance());
      // The cached text passes the same checks as a live one. When modes are wanted, the list is
      // emptied again, so modes left by the bad reply do not remain beside the cached ones.
      if (fromCache && ReadReply(cached->SE_Data(), cached->SE_ActualLength(), fromCache.Get(), m_modes,
                                 m_keepUserModes != 0) == SE::SE_SM_OK) {
        SE_SetData(static_cast<ISE_BaseEx*>(fromCache.Get()));
        return nullptr;
      }
    }
  }
  // The code tells what was wrong with the live reply, even when the cached one was tried and
  // failed too.
  return MakeError(kOpReply, failure);
}

ISE_SMError* CSE_TBQuerySRS::OnWanResponse(ISE_SMData* body) {
  if (!body || body->SE_ActualLength() == 0) return MakeError(kOpReply, SE::SE_TB_NO_BODY);
  const int32_t status = SE_GetStatus();
  // Unlike the record query, this one passes the status on as the code: a 404 gives code 404.
  if (status != 200) return MakeError(kOpReply, status);
  CSE_UAL_Desc16 address;
  {
    // The address is copied so that the lock is held only for the copy, not while the record is
    // built.
    SE_OSAL::SE_LockGuard g(m_wanLock);
    address = m_wanAddress;
  }
  // An empty address means that the response carried no usable header, so a 200 with a body can
  // still fail here.
  if (address.Length() == 0) return MakeError(kOpReply, SE::SE_SM_FAIL);
  SE_Ref<CSE_TBSRSDeviceInfo> record = SE_Ref<CSE_TBSRSDeviceInfo>::Adopt(CSE_TBSRSDeviceInfo::SE_CreateInstance());
  if (!record || record->SE_SetProperty(S::WanAddress, CSE_SMValue(address)) != SE::SE_SM_OK)
    return MakeError(kOpReply, SE::SE_SM_FAIL);
  SE_SetData(static_cast<ISE_BaseEx*>(record.Get()));
  return nullptr;
}

void CSE_TBQuerySRS::OnTimeout() {
  // The adopted reference is released on return, after SE_Complete has been given the error. A
  // time-out does not turn to the cache.
  SE_Ref<CSE_SMError> error = SE_Ref<CSE_SMError>::Adopt(CSE_SMError::SE_CreateError(kOpTimeout, SE::SE_TB_QUERY_TIMED_OUT));
  SE_Complete(error.Get());
}
