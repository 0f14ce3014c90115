// The lookup side of the connection path selector: the lookup query for a finder id and its record, the
// meeting of the lookup result and the WAN connect, the WAN-address query, and every analytics field the
// selector writes.
#include <climits>
#include <cstdlib>

#include "Base/SMResults.h"
#include "SM/Request.h"
#include "TBIL/CPS/TBCPS.h"
#include "TBIL/TBConn.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;
namespace P = SE_ConnModeProp;
namespace S = SE_SRSProp;

namespace {

// A property of a set as 8-bit text; false when it cannot be read or is not a text.
bool TextOf(ISE_SMPropSet* set, int32_t id, CSE_UAL_Desc8& out) {
  // A null set counts as unreadable. When the property read fails, out keeps its earlier content,
  // so a caller that reuses one text for several properties must look at it only after a true
  // result.
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v))) return false;
  out = "";
  return SE_GetText(v, out);
}

CSE_UAL_Desc8 Seconds(uint32_t ms) {
  // For example 1234 ms gives "1.234" and 0 gives "0.000"; the largest 32-bit value,
  // "4294967.295", fits the buffer easily.
  char buf[32];
  CSE_UAL_Desc8::SE_SnPrintf(buf, sizeof buf, "%.03f", static_cast<double>(ms) / 1000.0);
  return CSE_UAL_Desc8(buf);
}

// The selector's code for a lookup query that ended with an error (the failed transfer judged by the
// status line it had seen).
SE_Result LookupFailure(SE_Result code) {
  // Compared as unsigned, so codes with the top bit set match their hexadecimal literals. The
  // small values 404 and 405 are HTTP statuses, which SE_CPSFailedQueryCode passes on in place of
  // the transfer error.
  switch (static_cast<uint32_t>(code)) {
    case 404u:
      return SE::SE_TB_CPS_LOOKUP_404;
    case 405u:
      return SE::SE_TB_CPS_LOOKUP_405;
    case 0x80080006u:
      return SE::SE_TB_CPS_LOOKUP_HOST;
    case 0x80080009u:
      return SE::SE_TB_CPS_LOOKUP_CONNECT;
    default:
      // A transfer that failed after a 200 head included: no record came, so the lookup failed.
      return SE::SE_TB_CPS_LOOKUP_FAIL;
  }
}

// Analytics product names of products 0-19; the regional ones pick by a region bit.
struct SProductName {
  const char* name;
  const char* regional;  // with the bit set; null when the product has one name
  uint16_t bit;
};
// The row index is the product number, so rows must not be reordered, and the range check in
// AnalyticsProductName must match the length. Product 1 with region bit 0x8 set is
// "tavrabox_birch_uk", without it "tavrabox_birch_us"; product 7 tests 0x80 instead.
constexpr SProductName kProductNames[20] = {
    {"tavrabox_alder", nullptr, 0},
    {"tavrabox_birch_us", "tavrabox_birch_uk", 0x8},
    {"tavrabox_alder_1_5", nullptr, 0},
    {"tavrabox_cedar", nullptr, 0},
    {"tavrabox_dogwood", nullptr, 0},
    {"tavrabox_alder_1_6", nullptr, 0},
    {"tavrabox_tavramodem", nullptr, 0},
    {"tavrabox_linden_us", "tavrabox_linden_uk", 0x80},
    {"tavrabox_birchhd_us", "tavrabox_birchhd_uk", 0x10},
    {"tavrabox_sequoias", nullptr, 0},
    {"tavrabox_linden_hd", nullptr, 0},
    {"tavrabox_larch", nullptr, 0},
    {"tavrabox_sumac_6000", nullptr, 0},
    {"tavrabox_juniper", nullptr, 0},
    {"tavrabox_tbsdk_maple", nullptr, 0},
    {"tavrabox_ginkgo", nullptr, 0},
    {"tavrabox_tbsdk_pecan813", nullptr, 0},
    {"tavrabox_tbsdk_olive", nullptr, 0},
    {"tavrabox_tbsdk_hazel", nullptr, 0},
    {"tavrabox_tbsdk_pecan913", nullptr, 0},
};

}  // namespace

// ---- the lookup query ----

SE_Result CSE_TBCPS::InitiateVornexRequest(ISE_SMData* finderId) {
  // Refused before any state changes, so a bad finder id leaves an earlier lookup, its modes and
  // its phase as they were. Ids longer than 16 bytes pass this check.
  if (!finderId || !finderId->SE_Data() || finderId->SE_ActualLength() < 16) return SE::SE_TB_CPS_FAIL;
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  m_lookupModes.ClearConnectionModeList();
  // The previous query is no longer recognised; it may still finish (and keep its good reply in the
  // cache), but it reads nothing into the selector's list any more.
  DropLookupQuery(false);
  const SE_Result r = StartLookupQuery(finderId);
  // The lookup result and the path phase arrive independently, and whichever comes second carries
  // the path on. A new lookup therefore starts with no phase. The failure code is preset so that a
  // query that could not be started is reported by OnPathPhase once the WAN phase comes; a query
  // that did start overwrites it in OnLookupComplete.
  m_phase = SE_PHASE_NONE;
  m_lookupState = SE::SE_Failed(r) ? SE_LOOKUP_FAILED : SE_LOOKUP_PENDING;
  m_lookupFailure = SE::SE_TB_CPS_FAIL;
  return r;
}

SE_Result CSE_TBCPS::StartLookupQuery(ISE_SMData* finderId) {
  if (!m_initialised || !m_init.m_context) return SE::SE_TB_CPS_FAIL;
  CSE_UAL_Desc8 host(""), path(""), method("");
  if (SE::SE_Failed(ISE_ConfigService::GetURLInfo(m_config.Get(), "connection", "tavrabox-connection-properties", host,
                                                  path, method))) {
    // Made all the same: it fails in the HTTP layer, and the failure takes the usual way.
    host = "";
    path = "";
  }
  // The query is given the selector as its listener and a plain pointer to m_lookupModes to fill.
  // Both ties have to be cut through DropLookupQuery before the selector lets go of a query that
  // may still run.
  SE_Ref<CSE_TBQuerySRS> query = SE_Ref<CSE_TBQuerySRS>::Adopt(CSE_TBQuerySRS::SE_CreateRecordQuery(
      finderId, m_init.m_context, this, &m_lookupModes, m_init.m_device, host, path,
      m_init.m_config.m_httpData.m_dataDirectory, m_conn.m_userList));
  if (!query) return SE::SE_TB_CPS_FAIL;
  // Stored before the run is queued, so that DropLookupQuery can find the query and undo the
  // registration when queuing fails.
  m_lookupQuery = query;
  if (!PostRunQuery(query.Get())) {
    DropLookupQuery(false);
    return SE::SE_TB_CPS_FAIL;
  }
  return SE::SE_TB_OK;
}

void CSE_TBCPS::DropLookupQuery(bool cancel) {
  // Taken out of the member first: the selector no longer has a current lookup while the calls
  // below run, and the local reference keeps the query alive through them.
  SE_Ref<CSE_TBQuerySRS> query = std::move(m_lookupQuery);
  if (!query) return;
  // The mode list and the listener are detached before the cancel, so a cancelled query can
  // neither write to m_lookupModes nor report its cancellation to the selector. Without cancel the
  // query simply runs on unobserved.
  query->SE_DetachModeList();
  query->SE_RemoveNotify(this);
  if (cancel && !query->SE_IsCompleted()) query->SE_Cancel(0);
}

void CSE_TBCPS::OnLookupComplete(CSE_TBQuerySRS* query) {
  // Resetting m_lookupQuery further down may release the selector's reference, so this one keeps
  // the query alive to the end of the call.
  SE_Ref<CSE_TBQuerySRS> held(query);
  ISE_SMError* raw = nullptr;
  query->SE_GetResult(&raw);
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(raw);
  // The reply is read only when the query ended without an error. A reply that arrived but cannot
  // be used, for instance one without a port, fails the lookup just as a transfer error does. On
  // success this value is SE_TB_OK.
  const SE_Result failure = error ? LookupFailure(SE_CPSFailedQueryCode(*error, *query)) : HandleVORNEXResponse(query);
  m_lookupFailure = failure;
  m_lookupState = SE::SE_Failed(failure) ? SE_LOOKUP_FAILED : SE_LOOKUP_DONE;
  if (m_lookupQuery.Get() == query) m_lookupQuery.Reset();
  // With no phase set yet the stored state is all that is needed, and OnPathPhase acts on it
  // later. In the LAN phase a failed lookup is not reported, because the path does not depend on
  // the record there.
  if (m_phase == SE_PHASE_LAN && m_lookupState == SE_LOOKUP_DONE) {
    LogLanNotUsedConnDetails();
  } else if (m_phase == SE_PHASE_WAN) {
    if (m_lookupState == SE_LOOKUP_FAILED)
      NotifyWanConnectError(failure);
    else
      ConnectToWanBox();
  }
}

void CSE_TBCPS::OnPathPhase(uint32_t phase) {
  // The counterpart of OnLookupComplete. If the WAN phase comes while the lookup is pending, only
  // the phase is recorded and the completion starts the connect; if the lookup is already done,
  // the connect starts here. A failed lookup matters only in the WAN phase.
  m_phase = phase;
  if (m_lookupState == SE_LOOKUP_FAILED && phase == SE_PHASE_WAN) {
    NotifyWanConnectError(m_lookupFailure);
  } else if (m_lookupState == SE_LOOKUP_DONE) {
    if (phase == SE_PHASE_LAN)
      LogLanNotUsedConnDetails();
    else if (phase == SE_PHASE_WAN)
      ConnectToWanBox();
  }
  // Otherwise the lookup result carries the path on when it comes.
}

SE_Result CSE_TBCPS::HandleVORNEXResponse(CSE_TBQuerySRS* query) {
  CSE_SMValue data;
  if (SE::SE_Failed(query->SE_GetProperty(ISE_SMRequest::kPropData, data))) return SE::SE_TB_CPS_FAIL;
  SE_Ref<ISE_SMPropSet> record = SE_QueryInterface<ISE_SMPropSet>(data.GetBase(), SE_IID::TBSRSDeviceInfo);
  if (!record) return SE::SE_TB_CPS_FAIL;
  // Has to be set before LogTBProdName runs below, which reads the member and not the local
  // record.
  m_lookupRecord = record;

  // Address and port are mandatory; without either the lookup fails. They go into m_wanTarget, not
  // m_conn, so a lookup that ends during a LAN connect does not change the address in use;
  // ConnectToWanBox copies them when they are needed.
  CSE_SMValue v;
  if (SE::SE_Failed(record->SE_GetProperty(S::DeviceAddress, v)) ||
      SE::SE_Failed(SE_SetString(m_wanTarget.m_deviceAddress, v)))
    return SE::SE_TB_CPS_FAIL;
  uint32_t port = 0;
  if (SE::SE_Failed(record->SE_GetProperty(S::DevicePort, v)) || SE::SE_Failed(SE_SetUI32(port, v)))
    return SE::SE_TB_CPS_FAIL;
  m_wanTarget.m_devicePort = static_cast<uint16_t>(port);

  // From here on the fields serve analytics only: one that is missing or not a text is left
  // unlogged and does not fail the lookup.
  CSE_UAL_Desc8 text("");
  if (TextOf(record.Get(), S::DeviceAddress, text)) LogField(5576, CSE_SMValue(text));
  // Done before SortConnModeList removes entries, so the capability of a disabled or unusable TCP
  // or relay mode is still recorded.
  LogConnCapsInfo(m_lookupModes);
  if (TextOf(record.Get(), S::FirmwareVersion, text)) LogField(5573, CSE_SMValue(text));
  if (TextOf(record.Get(), S::ProductSignature, text)) LogField(5571, CSE_SMValue(text));
  LogTBProdName();
  if (TextOf(record.Get(), S::LastUpdated, text)) LogField(5574, CSE_SMValue(text));
  if (TextOf(record.Get(), S::DeviceLanAddress, text)) LogField(5575, CSE_SMValue(text));
  return SortConnModeList();
}

SE_Result CSE_TBCPS::SortConnModeList() {
  bool tcpKept = false;
  bool tcpDisabled = false;
  // The index advances only past a mode that is kept, since a removal moves the next mode into the
  // same position.
  for (uint32_t i = 0; i < m_lookupModes.GetConnCount();) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(m_lookupModes.GetAt(i, &raw))) return SE::SE_TB_CPS_FAIL;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    CSE_SMValue capability, priority;
    if (SE::SE_Failed(mode->SE_GetProperty(P::Capability, capability)) ||
        SE::SE_Failed(mode->SE_GetProperty(P::Priority, priority)))
      return SE::SE_TB_CPS_FAIL;
    const int32_t cap = capability;
    // Capability is tested before priority. A TCP mode with another capability is dropped here
    // without counting as disabled, even at priority 0, so the fallback TCP mode below is still
    // added.
    if (cap != SE_CONN_CAP_FALLBACK && cap != SE_CONN_CAP_LOCAL) {
      SE_Ref<CSE_TBConnectionMode>::Adopt(m_lookupModes.RemoveConnMode(i));
      continue;
    }
    if (static_cast<int32_t>(priority) == 0) {
      // The service disabled the mode; a disabled TCP mode also means no fallback TCP mode.
      if (mode->Type() == SE_CONN_TCP) tcpDisabled = true;
      SE_Ref<CSE_TBConnectionMode>::Adopt(m_lookupModes.RemoveConnMode(i));
      continue;
    }
    if (mode->Type() == SE_CONN_TCP) tcpKept = true;
    ++i;
  }
  if (SE::SE_Failed(m_lookupModes.SortList())) return SE::SE_TB_CPS_FAIL;
  // A record that offers only a usable relay ends up with the relay and a fallback TCP mode; if it
  // also lists TCP with priority 0 and a usable capability, only the relay remains. The fallback
  // is added after the sort and takes no part in it.
  if (!tcpKept && !tcpDisabled) {
    CSE_TBConnectionMode* fallback = CSE_TBConnectionMode::SE_CreateInstance(
        SE_CONN_TCP, CSE_UAL_Desc16("TCP"), SE_CONN_CAP_FALLBACK, 1, kDefaultBitRate);
    if (!fallback) return SE::SE_TB_CPS_FAIL;
    fallback->SE_SetProperty(P::Fallback, CSE_SMValue(1u));
    if (!m_lookupModes.AddConnMode(fallback)) return SE::SE_TB_CPS_FAIL;
  }
  return SE::SE_TB_OK;
}

void CSE_TBCPS::ConnectToWanBox() {
  if (SE_Ref<ISE_TBPathListener> listener = ControlListener()) listener->OnPathSelecting(this);
  // With a user list the modes in m_active stay as they are, and the lookup supplies only the
  // address and port.
  if (!m_conn.m_userList) {
    m_active.ClearConnectionModeList();
    m_lookupModes.MoveConnModes(m_active);
  }
  m_conn.m_deviceAddress = m_wanTarget.m_deviceAddress;
  m_conn.m_devicePort = m_wanTarget.m_devicePort;
  // Null means that the connect is under way; a returned error is owned here and reported as the
  // failure of the whole connect.
  SE_Ref<ISE_SMError> error = SE_Ref<ISE_SMError>::Adopt(ConnectToBox());
  if (error) ReportConnectFailure(error.Get());
}

void CSE_TBCPS::NotifyWanConnectError(SE_Result code) { ReportConnectFailure(code); }

// ---- the WAN-address query ----

void CSE_TBCPS::StartWanAddressQuery() {
  // This query only feeds an analytics field, so failing to make or queue it is not reported and
  // does not affect the path.
  if (!m_init.m_context) return;
  SE_Ref<CSE_TBQuerySRS> query =
      SE_Ref<CSE_TBQuerySRS>::Adopt(CSE_TBQuerySRS::SE_CreateWanQuery(m_init.m_context, this, m_init.m_device));
  if (!query) return;
  m_wanQuery = query;
  if (!PostRunQuery(query.Get())) DropWanAddressQuery();
}

void CSE_TBCPS::DropWanAddressQuery() {
  SE_Ref<CSE_TBQuerySRS> query = std::move(m_wanQuery);
  if (!query) return;
  query->SE_RemoveNotify(this);
  if (!query->SE_IsCompleted()) query->SE_Cancel(0);
}

void CSE_TBCPS::OnWanAddressComplete(CSE_TBQuerySRS* query) {
  // Empties the member and keeps the query alive for the rest of the call. This relies on query
  // being the one m_wanQuery holds.
  SE_Ref<CSE_TBQuerySRS> held = std::move(m_wanQuery);
  SE_Ref<ISE_SMError> error;
  query->SE_GetResult(error.Out());
  if (error) return;
  CSE_SMValue data;
  if (!m_analytics || SE::SE_Failed(query->SE_GetProperty(ISE_SMRequest::kPropData, data))) return;
  SE_Ref<ISE_SMPropSet> record = SE_QueryInterface<ISE_SMPropSet>(data.GetBase(), SE_IID::TBSRSDeviceInfo);
  CSE_UAL_Desc8 address("");
  if (TextOf(record.Get(), S::WanAddress, address)) LogField(5580, CSE_SMValue(address));
}

// ---- analytics ----

void CSE_TBCPS::LogField(int32_t id, const CSE_SMValue& value) {
  if (m_analytics) m_analytics->SE_SetProperty(id, value);
}

void CSE_TBCPS::LogPathKind() {
  const char* kind = "";
  // Direct takes precedence over Lan, and Lan over Wan. A direct connect is classified by its
  // address, not by a flag; with none of the flags set an empty kind is logged.
  if (m_conn.m_flags & SE_CPSFlag::Direct) {
    CSE_UAL_Desc8 address("");
    SE_ConvertDesc16ToDescr8(m_conn.m_deviceAddress, address);
    kind = CSE_TBConn::SE_IsLocalHost(address.Data() ? address.Data() : "") ? "lan" : "wan";
  } else if (m_conn.m_flags & SE_CPSFlag::Lan) {
    kind = "lan";
  } else if (m_conn.m_flags & SE_CPSFlag::Wan) {
    kind = "wan";
  }
  LogField(5553, CSE_SMValue(CSE_UAL_Desc8(kind)));
}

void CSE_TBCPS::LogConnCapsInfo(CSE_TBConnModeList& list) {
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  for (uint32_t i = 0, n = list.GetConnCount(); i < n; ++i) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(list.GetAt(i, &raw))) continue;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    CSE_SMValue capability;
    if (SE::SE_Failed(mode->SE_GetProperty(P::Capability, capability))) continue;
    if (mode->Type() == SE_CONN_TCP)
      LogField(5566, capability);
    else if (mode->Type() == SE_CONN_RELAY)
      LogField(5568, capability);
  }
}

CSE_UAL_Desc8 CSE_TBCPS::AnalyticsProductName(ISE_ConfigService* service, int32_t product, uint16_t regionBits) {
  if (product >= 0 && product < 20) {
    const SProductName& row = kProductNames[product];
    return CSE_UAL_Desc8(row.regional && (regionBits & row.bit) ? row.regional : row.name);
  }
  // Product -1 gets an empty name without asking the configuration. Other numbers outside the
  // table become a resource key of at least six hexadecimal digits: 0x1a2b gives "prodkey001a2b".
  // A missing or empty entry ends as "unknown".
  if (product == -1) return CSE_UAL_Desc8("");
  char resource[32];
  CSE_UAL_Desc8::SE_SnPrintf(resource, sizeof resource, "prodkey%06x", static_cast<uint32_t>(product));
  CSE_UAL_Desc8 name("");
  if (SE::SE_Succeeded(ISE_ConfigService::GetResourceInfo(service, "product-signature", resource,
                                                          "analytics-prod-name", name)) &&
      name.Length() > 0)
    return name;
  return CSE_UAL_Desc8("unknown");
}

void CSE_TBCPS::LogTBProdName() {
  if (!m_analytics || !m_lookupRecord) return;
  CSE_UAL_Desc8 text("");
  uint16_t region = 0;
  // The hardware version supplies the region bits: "8" sets 0x8, which selects the second name of
  // product 1. Without a version the bits are 0 and the first name is used.
  if (TextOf(m_lookupRecord.Get(), S::HardwareVersion, text)) region = static_cast<uint16_t>(text.SE_Atoi());
  CSE_UAL_Desc8 name("");
  if (TextOf(m_lookupRecord.Get(), S::ProductSignature, text) && text.Length() > 0) {
    // Read as the 32-bit platform's strtol reads it: out-of-range values stop at its limits.
    long long number = std::strtoll(text.Data(), nullptr, 16);
    // The signature is hexadecimal, so "11" is product 17, "tavrabox_tbsdk_olive". Because of the
    // limit "ffffffff" becomes 0x7fffffff, not -1, and is looked up as a resource instead of
    // giving an empty name.
    if (number > INT32_MAX) number = INT32_MAX;
    if (number < INT32_MIN) number = INT32_MIN;
    name = AnalyticsProductName(m_config.Get(), static_cast<int32_t>(number), region);
  }
  LogField(5572, CSE_SMValue(name));
}

void CSE_TBCPS::LogModeOutcome(CSE_TBConnectionMode* mode, SE_Result result) {
  CSE_SMValue order, elapsed, status;
  if (SE::SE_Failed(mode->SE_GetProperty(P::AttemptOrder, order)) ||
      SE::SE_Failed(mode->SE_GetProperty(P::Elapsed, elapsed)) || SE::SE_Failed(mode->SE_GetProperty(P::Status, status)))
    return;
  CSE_UAL_Desc8 text("");
  if (const CSE_UAL_Desc8* s = status) text = *s;
  // Only a mode that had connected takes over the overall error: "1" with result 0x80030065 is
  // logged as "0x80030065", while a status such as "0x1064" keeps the mode's own reason.
  if (text == "1" && SE::SE_Failed(result)) {
    // Connected, but the connect as a whole failed afterwards: the mode reports that failure.
    char buf[16];
    CSE_UAL_Desc8::SE_SnPrintf(buf, sizeof buf, "0x%x", static_cast<uint32_t>(result));
    text = buf;
  }
  if (mode->Type() == SE_CONN_RELAY) {
    LogField(5556, order);
    LogField(5560, CSE_SMValue(Seconds(static_cast<uint32_t>(elapsed))));
    LogField(5564, CSE_SMValue(text));
  } else if (mode->Type() == SE_CONN_TCP) {
    LogField(5554, order);
    LogField(5558, CSE_SMValue(Seconds(static_cast<uint32_t>(elapsed))));
    LogField(5562, CSE_SMValue(text));
  }
}

void CSE_TBCPS::LogCPSStats(SE_Result result) {
  if (!m_analytics || !m_analytics->SE_IsLoggingEnabled()) return;
  // The reference keeps the winning attempt alive until its port and type are logged. Without a
  // winner those two fields are not written, but the outcomes of the modes are.
  SE_Ref<CSE_TB_CPSConn> winner = Winner();
  SE_OSAL::SE_LockGuard held(m_lock.Get());
  for (uint32_t i = 0, n = m_active.GetConnCount(); i < n; ++i) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(m_active.GetAt(i, &raw))) continue;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    LogModeOutcome(mode.Get(), result);
  }
  if (winner) {
    winner->LogConnectedPort();
    winner->LogConnectionType();
  }
}

void CSE_TBCPS::LogLanNotUsedConnDetails() {
  // The relay the record offered but a LAN connect did not need: never tried, so order 0, "0.000", "0".
  for (uint32_t i = 0, n = m_lookupModes.GetConnCount(); i < n; ++i) {
    CSE_TBConnectionMode* raw = nullptr;
    if (SE::SE_Failed(m_lookupModes.GetAt(i, &raw))) continue;
    SE_Ref<CSE_TBConnectionMode> mode = SE_Ref<CSE_TBConnectionMode>::Adopt(raw);
    // Passing SE_TB_OK makes LogModeOutcome log the mode's status unchanged.
    if (mode->Type() == SE_CONN_RELAY) LogModeOutcome(mode.Get(), SE::SE_TB_OK);
  }
}
