// The lookup-service query (the device record of one finder id, with a disk cache of good replies) and the
// WAN-address query (the client's own public address, from an address-echo service).
//
// Both are one HTTP GET (CSE_SMHttpGetRequest) run on the device library's execution context for one
// listener (the path selector). On success the result data (property 4, interface 113) is a
// CSE_TBSRSDeviceInfo.
//
// Device-record query. The reply is a JSON object; "deviceAddress", "devicePort" and the array
// "connectionModes" are required. The modes of the reply go into the mode list the caller lends to the
// query (emptied first), unless the caller keeps the user's own modes. A good reply's body is saved in the
// cache directory (basic disk cache, cache id "VORNEX_CACHE", the finder id as 32 lower-case hexadecimal
// digits as key) and read back when a later complete reply cannot be used (a status other than 200, no
// body, a body that is not a usable record); only when that fails too does the query fail, with
// {operation 4, the failure code}: 0x80030066 no body, 0x80030064 not usable. A transfer that fails in the
// HTTP layer ends the query with that layer's error and reads no cache.
//
// WAN-address query. A GET of an empty path on the address-echo host (setting "service.wan_echo_host");
// the reply's header "CLIENT_WAN_IP" gives property 523 of the record.
//
// Threads: the HTTP layer calls OnHttpResponse on its worker, which only stores the status and the WAN
// header; everything else runs on the framework thread. The mode list is touched only there.
#pragma once

#include <cstdint>
#include <mutex>

#include "Base/SMResults.h"
#include "HTTP/SMHttpGetRequest.h"
#include "OSAL/Lock.h"
#include "SM/PropRows.h"
#include "SM/PropSet.h"
#include "TBIL/CPS/ConnectionMode.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"
#include "UAL/DiskCache.h"

// Property ids of the lookup record.
namespace SE_SRSProp {
constexpr int32_t ProductSignature = 200;  // UTF-16, "productSignature"
constexpr int32_t FinderId = 201;          // UTF-16, "finderid"
constexpr int32_t DeviceAddress = 202;     // UTF-16, "deviceAddress"
constexpr int32_t DevicePort = 203;        // number, "devicePort"
constexpr int32_t Name = 204;              // UTF-16, "name"
constexpr int32_t BoltVersion = 240;       // number, "boxParamsToClient"."boltVersion"
constexpr int32_t HttpRspSupported = 241;  // number 0/1, "boxParamsToClient"."httpRspSupported"
constexpr int32_t IsConfigured = 282;      // number (8-bit), "isConfigured"
constexpr int32_t DeviceLanAddress = 283;  // UTF-16, "deviceLANAddress"
constexpr int32_t NumberOfUpdates = 284;   // number, "numberOfUpdates"
constexpr int32_t IsPingEnabled = 285;     // number 0/1, "isPingEnabled" ("true" in any case gives 1)
constexpr int32_t PingPeriod = 286;        // number, "pingPeriod"
constexpr int32_t Unused287 = 287;         // UTF-16, never filled by a reply
constexpr int32_t FirmwareVersion = 301;   // UTF-16, "firmwareVersion"
constexpr int32_t HardwareVersion = 333;   // 8-bit, "hardwareVersion"
constexpr int32_t IsRegistered = 337;      // number (8-bit), "isRegistered"
constexpr int32_t LastUpdated = 338;       // UTF-16, "lastUpdated"
constexpr int32_t WanAddress = 523;        // UTF-16, the WAN-address query's header
}  // namespace SE_SRSProp

// The lookup record. Ids 1 and 113 give the record with a reference (0x30000), others 0x80030064; positions
// 0-10 of the enum list, others 0x80030065. Set: the ids above with values of their kind (texts of either
// kind): 0x30000, else 0x80030064. Get of another id: 0x80030064.
class CSE_TBSRSDeviceInfo final : public CSE_PropRecord<CSE_TBSRSDeviceInfo> {
 public:
  // A new empty record with one reference for the caller, or null.
  static CSE_TBSRSDeviceInfo* SE_CreateInstance();

 private:
  friend CSE_PropRecord;
  static const SE_InterfaceRow<CSE_TBSRSDeviceInfo> kInterfaces[2];
  static constexpr SE_InterfaceCodes kInterfaceCodes{SE::SE_SM_OK, SE::SE_TB_CPS_FAIL, SE::SE_TB_CPS_FAIL};
  static const int32_t kEnumIds[11];
  static const Row kPropRows[18];
  static constexpr SE_PropRecordCodes kCodes{SE::SE_SM_OK, SE::SE_TB_ENUM_END, SE::SE_TB_CPS_FAIL,
                                             SE::SE_TB_CPS_FAIL};

  SE_MAKE_FRIENDS;
  CSE_TBSRSDeviceInfo() = default;
  ~CSE_TBSRSDeviceInfo() override = default;

  uint8_t m_pingEnabled = 0;
  uint8_t m_registered = 0;
  uint8_t m_configured = 0;
  uint32_t m_devicePort = 0;
  uint32_t m_updates = 0;
  uint32_t m_pingPeriod = 0;
  CSE_UAL_Desc8 m_hardwareVersion;
  CSE_UAL_Desc16 m_name;
  CSE_UAL_Desc16 m_finderId;
  CSE_UAL_Desc16 m_lastUpdated;
  CSE_UAL_Desc16 m_unused287;
  CSE_UAL_Desc16 m_deviceAddress;
  CSE_UAL_Desc16 m_lanAddress;
  CSE_UAL_Desc16 m_productSignature;
  CSE_UAL_Desc16 m_firmwareVersion;
  CSE_UAL_Desc16 m_wanAddress;
  uint32_t m_boltVersion = 0;
  uint8_t m_httpRspSupported = 0;
};

class CSE_TBQuerySRS final : public CSE_SMHttpGetRequest {
 public:
  static constexpr int32_t kRequestKind = 41;
  // Operation numbers of its errors: a reply that could not be used, the query's own time-out.
  static constexpr int32_t kOpReply = 4;
  static constexpr int32_t kOpTimeout = 110;
  // Where good replies are kept.
  static constexpr const char* kCacheId = "VORNEX_CACHE";

  // A device-record query: the finder id (16 bytes) goes into the one "%s" of the formatted path template
  // as 32 lower-case hexadecimal digits; modes (may be null) receives the reply's connection modes unless
  // keepUserModes is set; cacheDirectory holds the record cache (empty: no cache). The caller owns the one
  // reference; null when memory is short.
  static CSE_TBQuerySRS* SE_CreateRecordQuery(ISE_SMData* finderId, ISE_SMExecContext* context,
                                              ISE_SMNotify* listener, CSE_TBConnModeList* modes, ISE_TBIL* tbil,
                                              const CSE_UAL_Desc8& host, const CSE_UAL_Desc8& pathTemplate,
                                              const CSE_UAL_Desc8& cacheDirectory, uint8_t keepUserModes);
  // A WAN-address query on the address-echo host of the settings.
  static CSE_TBQuerySRS* SE_CreateWanQuery(ISE_SMExecContext* context, ISE_SMNotify* listener, ISE_TBIL* tbil);

  // Reads a reply text into record and, unless keepUserModes is set and when modes is given, the
  // reply's connection modes into modes: 0x30000, or 0x80030064 when the text is not JSON or lacks a
  // required key.
  static SE::SE_Result ReadReply(const uint8_t* text, uint32_t length, CSE_TBSRSDeviceInfo* record,
                                 CSE_TBConnModeList* modes, bool keepUserModes);

  bool IsWanQuery() const { return m_wan != 0; }
  // Forgets the mode list lent at construction: the reply's modes are read into nothing from now on. The
  // owner of the list calls it (on the framework thread) before it drops a query that may still complete,
  // so a late reply never writes into a list that has moved on or gone.
  void SE_DetachModeList() { m_modes = nullptr; }
  // The finder id text of a device-record query.
  const CSE_UAL_Desc8& FinderIdText() const { return m_finderIdText; }

  void OnHttpResponse(void* context, SE_HTTP::ISE_HttpRequest* request, SE_HTTP::ISE_HttpResponse* response) override;

 protected:
  ISE_SMError* OnResponse(ISE_BaseEx* data) override;
  // The framework's time-out (the selector sets none): completes with {110, 0x800300e0}.
  void OnTimeout() override;

 private:
  SE_MAKE_FRIENDS;
  CSE_TBQuerySRS(ISE_SMExecContext* context, ISE_SMNotify* listener, ISE_TBIL* tbil, const CSE_UAL_Desc16& host,
                 const CSE_UAL_Desc16& path, CSE_TBConnModeList* modes, uint8_t keepUserModes, uint8_t wan);
  ~CSE_TBQuerySRS() override = default;

  ISE_SMError* OnRecordResponse(ISE_SMData* body);
  ISE_SMError* OnWanResponse(ISE_SMData* body);

  CSE_TBConnModeList* m_modes;  // not owned; framework thread only
  uint8_t m_keepUserModes;
  uint8_t m_wan;
  SE_OSAL::SE_Mutex m_wanLock;
  CSE_UAL_Desc16 m_wanAddress;  // under m_wanLock
  SE_Ref<SE_UAL::ISE_UAL_Cache> m_cache;
  CSE_UAL_Desc8 m_finderIdText;
};
