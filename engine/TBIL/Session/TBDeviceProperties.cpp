// The device session's properties (TBIL/Session/TBDeviceProperties.h): the enumeration table, the session's
// own rows read and written through its other parts, and the order the cache, the rows and the configuration
// are asked in.
#include "TBIL/Session/TBDeviceProperties.h"

#include <type_traits>

#include "OSAL/Lock.h"
#include "TBIL/Input/TBInput.h"
#include "TBIL/Session/HandlerRows.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBClientCaps.h"
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBControlChannel.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "TBIL/Session/TBDeviceClose.h"
#include "TBIL/Session/TBDeviceFlags.h"
#include "TBIL/Session/TBDeviceInputs.h"
#include "TBIL/Session/TBDeviceOpen.h"
#include "TBIL/Session/TBDeviceRouting.h"
#include "TBIL/Session/TBDeviceStream.h"
#include "TBIL/Session/TBHDMI.h"
#include "TBIL/Session/TBKeepAlive.h"
#include "TBIL/Session/TBPath.h"
#include "TBIL/Session/TBPropertyCache.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/Session/ValueText.h"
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
// The ids the rows below answer to. A run's handler turns its id into an index by subtracting the
// run's first id, so moving a First or Last bound shifts or resizes the indexes handed to the
// inputs part or the configuration.
constexpr int32_t VideoMin = 226;
constexpr int32_t RoundTrip = 227;
constexpr int32_t MeasureRoundTrip = 228;
constexpr int32_t LongKind = 230;
// Lower bound of a run that goes up to Config233: 232 has no name of its own but is served by the
// same row.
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
// Ids 265 to 269 stand for accounts 0 to 4 of the configuration.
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

// Tests the stored type and converts nothing: a value of another type is turned down by the rows
// that use it.
bool IsNumber(const CSE_SMValue& v) { return v.Type() == CSE_SMValue::SE_TYPE_INT; }

}  // namespace

// A caller walks the positions from 0 until the call fails: 0 gives 202, 52 gives 504 and 53
// fails, leaving id untouched. The table is a list of its own, not derived from kRows, so a row
// added below is not enumerated until its id is entered there too. Its order is the order callers
// see; it is not sorted by id.
SE_Result CSE_TBDeviceProperties::EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position >= static_cast<int32_t>(sizeof kEnumIds / sizeof kEnumIds[0])) return SE::SE_TB_FAIL;
  id = kEnumIds[position];
  return SE::SE_TB_OK;
}

// ---- the property rows ----

// The session's own properties, those read through its other parts, one row an id (or a run of ids): how
// each is read and how it is written. The stored values are the property cache's, whose table is asked
// first; a side without a handler in either is not the session's own: the configuration answers it
// (GetProperty, SetProperty). The handlers below read and write them, one a property.
struct CSE_TBDeviceProperties::Rows : SE_HandlerRows<CSE_TBDeviceProperties> {
  using Caps = _tsTBClientCaps;

  // Only declared here, because its initialiser takes the addresses of the handlers that follow.
  static const Row kRows[];
  static const Row* Find(int32_t id);

  // Plain members (an atomic number is read by GetAtomic): a client-capability word of the library.
  template <uint32_t Caps::*F>
  static SE_Result SetCaps(CSE_TBDeviceProperties& d, int32_t, const CSE_SMValue& value) {
    // Without a library there is nowhere to keep the word, so the write fails instead of passing
    // on to the configuration: once a row has a handler, that handler's result is final.
    if (!d.m_library || !IsNumber(value)) return SE::SE_TB_FAIL;
    const uint32_t n = static_cast<uint32_t>(value);
    // One template serves four rows, the member pointer F picking the word to change. The lambda
    // refers to n and must therefore run before this call returns.
    d.m_library->SE_ChangeClientCaps([&](_tsTBClientCaps& caps) { caps.*F = n; });
    return SE::SE_TB_OK;
  }

  // Read through elsewhere: the stream session, the configuration.
  static SE_Result FromStream(CSE_TBDeviceProperties& d, int32_t id, CSE_SMValue& value) {
    // Success is reported whatever the stream part did, so a reader that needs to know whether
    // something was stored has to look at the value.
    d.m_parts.stream.GetProperty(id, value);
    return SE::SE_TB_OK;
  }
  // Differs from the configuration fallback in Serve: the in-use flag is not asked for, and a
  // session without a configuration answers success with the value left as the caller passed it.
  static SE_Result FromConfig(CSE_TBDeviceProperties& d, int32_t id, CSE_SMValue& value) {
    return d.m_parts.inputs.WithConfig([&](CSE_TBConfig* config) {
      if (!config) return SE::SE_TB_OK;
      const SE_Result c = config->SE_GetProperty(id, value);
      if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
      // The unknown-property code goes through unchanged so that a caller can tell it from a
      // failed read; other failures become the one general code.
      return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
    });
  }

  // Reads that decide something.
  static SE_Result GetRoundTrip(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = d.m_parts.analytics.RoundTripAverage();
    return SE::SE_TB_OK;
  }
  static SE_Result GetConnStatus(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    uint32_t status = 0;
    // The order decides when several states hold at once: a pending close hides a pending open,
    // and both hide an established connection. A session with a connection whose Open flag is not
    // set, and with neither request pending, reads 0. Each part is asked in turn, not under one
    // common lock, so the answer is no snapshot across them.
    if (d.m_parts.close.Pending())
      status = 3;
    else if (d.m_parts.open.Pending())
      status = 1;
    else if (d.m_parts.routing.HasConnection() && d.m_host.SE_GetFlags(SE_TBFlag::Open))
      status = 2;
    value = status;
    return SE::SE_TB_OK;
  }
  static SE_Result GetInputCount(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = d.m_parts.inputs.SE_GetInputCount();
    return SE::SE_TB_OK;
  }
  static SE_Result GetHdmi(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    // The local reference keeps the object alive until the value has been set, even if the inputs
    // part lets its own go meanwhile.
    const SE_Ref<CSE_TBHDMI> hdmi = d.m_parts.inputs.Hdmi();
    if (!hdmi) return SE::SE_TB_FAIL;
    // The cast goes by way of ISE_SMPropSet so that the ISE_BaseEx stored is the one belonging to
    // that interface.
    value = static_cast<ISE_BaseEx*>(static_cast<ISE_SMPropSet*>(hdmi.Get()));
    return SE::SE_TB_OK;
  }
  static SE_Result GetSupports1003(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = static_cast<uint32_t>(d.m_parts.channel.DoesBoxSupportMessage(SW_GET_IDENTITY_VAR_TB));
    return SE::SE_TB_OK;
  }
  static SE_Result GetConnType(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    // The path information is fetched once, so the selector tested and the type stored come from
    // the same answer. Without a selector the read still succeeds and leaves the value alone.
    const CSE_TBPath::SPathInfo path = d.m_parts.path.SE_GetPathInfo();
    if (path.selector) value = path.type;
    return SE::SE_TB_OK;
  }
  static SE_Result GetHttpBaseAddress(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    CSE_UAL_Desc8 text;
    const SE_Result r = d.m_parts.caps.GetHttpBaseAddress(text);
    // The text is stored only on success; the result itself is returned as it came, without the
    // mapping used for the configuration.
    if (SE::SE_Succeeded(r)) value = text;
    return r;
  }
  static SE_Result GetPossibleStreamMode(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = d.m_parts.caps.GetPossibleStreamMode();
    return SE::SE_TB_OK;
  }
  static SE_Result GetNetworkTypeUsed(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    const CSE_TBPath::SPathInfo path = d.m_parts.path.SE_GetPathInfo();
    // A descriptor with no data pointer is not stored as it is; one built from a literal takes its
    // place.
    if (path.selector) value = path.nwType.Data() ? path.nwType : CSE_UAL_Desc8("");
    return SE::SE_TB_OK;
  }
  // The header kind of new requests, as the control channel keeps it.
  static SE_Result GetLongKind(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = static_cast<uint32_t>(d.m_parts.channel.SE_IsLongKind());
    return SE::SE_TB_OK;
  }
  static SE_Result GetSessionId(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    const uint16_t sid = d.m_parts.channel.SE_GetSessionId();
    // Zero means that no session id is held, and the read fails instead of handing out 0 as an id.
    if (sid == 0) return SE::SE_TB_FAIL;
    value = static_cast<uint32_t>(sid);
    return SE::SE_TB_OK;
  }
  // The current input (254) or input 0-8 (256-264).
  static SE_Result GetInput(CSE_TBDeviceProperties& d, int32_t id, CSE_SMValue& value) {
    // Id 260 gives index 4. For 254 the index is read first and the input fetched by a second
    // call, so a switch between the two yields the input that was current at the first.
    const uint32_t index =
        id == Prop::CurrentInput ? d.m_parts.inputs.CurrentIndex() : static_cast<uint32_t>(id - Prop::FirstInput);
    // SE_GetInput hands over a reference; Adopt takes it without adding another, and the local
    // releases it on return.
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(d.m_parts.inputs.SE_GetInput(index));
    if (!input) return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(input.Get());
    return SE::SE_TB_OK;
  }
  static SE_Result GetCurrentInputIndex(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = d.m_parts.inputs.CurrentIndex();
    return SE::SE_TB_OK;
  }
  static SE_Result GetAccount(CSE_TBDeviceProperties& d, int32_t id, CSE_SMValue& value) {
    return d.m_parts.inputs.WithConfig([&](CSE_TBConfig* config) {
      // Flag and configuration are tested inside the callback, so the configuration cannot be
      // exchanged between the test and its use.
      if (!d.m_host.SE_GetFlags(SE_TBFlag::InUse) || !config) return SE::SE_TB_FAIL;
      SE_Ref<ISE_SMPropSet> account;
      // A success that brings no account counts as a failure too, so a null object is never
      // stored.
      if (SE::SE_Failed(config->SE_GetAccount(static_cast<uint32_t>(id - Prop::FirstAccount), account.Out())) ||
          !account)
        return SE::SE_TB_FAIL;
      value = static_cast<ISE_BaseEx*>(account.Get());
      return SE::SE_TB_OK;
    });
  }
  // Writes that decide something.
  static SE_Result MeasureRoundTrip(CSE_TBDeviceProperties& d, int32_t, const CSE_SMValue&) {
    // The written value is ignored: the write is a trigger, whatever its type. The average is read
    // back through property 227.
    d.m_parts.analytics.StartRoundTrip();
    return SE::SE_TB_OK;
  }
  // The ping period is the keep-alive object's.
  static SE_Result GetPingPeriod(CSE_TBDeviceProperties& d, int32_t, CSE_SMValue& value) {
    value = d.m_parts.keepAlive.PingPeriod();
    return SE::SE_TB_OK;
  }
  static SE_Result SetPingPeriod(CSE_TBDeviceProperties& d, int32_t, const CSE_SMValue& value) {
    // Starts from the period in force, and the keep-alive object is given the new one only when
    // the range helper returns 0; otherwise its period stays as it was.
    uint32_t period = d.m_parts.keepAlive.PingPeriod();
    if (SE_SetNumberRange(period, value, 5000, 60000) != 0) return SE::SE_TB_FAIL;
    d.m_parts.keepAlive.SetPingPeriod(period);
    return SE::SE_TB_OK;
  }
};

// Rows stand in ascending id and no two cover the same id; keep both when adding one. A side that
// is null or left out is not an error: a read of 226, if the cache does not answer it, finds no
// read handler and goes on to the configuration.
const CSE_TBDeviceProperties::Rows::Row CSE_TBDeviceProperties::Rows::kRows[] = {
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
    One(Prop::CurrentInputIndex,        GetCurrentInputIndex),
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

// The qualified name is needed: this Find hides the base's, and an unqualified call would not
// reach it.
const CSE_TBDeviceProperties::Rows::Row* CSE_TBDeviceProperties::Rows::Find(int32_t id) {
  return SE_HandlerRows<CSE_TBDeviceProperties>::Find(kRows, id);
}

// ---- get and set ----

template <class Value, class ConfigCall>
SE_Result CSE_TBDeviceProperties::Serve(int32_t id, Value& value, ConfigCall configCall) {
  // A const value is written, any other read: the cache's table first, then the session's own row.
  SE_Result cached = SE::SE_TB_FAIL;
  const Rows::Row* row = Rows::Find(id);
  // The choice has to be made at compile time: the read branch writes into value and would not
  // compile for a const one.
  if constexpr (std::is_const_v<Value>) {
    // The returned bool says whether the cache dealt with the id, and cached carries its result. A
    // failure the cache reports is therefore final and is not retried on a row or the
    // configuration.
    if (m_parts.props.TrySet(id, value, cached)) return cached;
    if (row && row->set) return row->set(*this, id, value);
  } else {
    if (m_parts.props.TryGet(id, value, cached)) return cached;
    if (row && row->get) return row->get(*this, id, value);
  }
  // Everything else the configuration answers, while the session is in use.
  return m_parts.inputs.WithConfig([&](CSE_TBConfig* config) {
    // Tested within WithConfig, so the flag and the pointer are judged in the same callback that
    // goes on to use the configuration.
    if (!m_host.SE_GetFlags(SE_TBFlag::InUse) || !config) return SE::SE_TB_FAIL;
    const SE_Result c = configCall(*config);
    if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
    return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
  });
}

SE_Result CSE_TBDeviceProperties::GetProperty(int32_t id, CSE_SMValue& value) {
  // The lambda runs only when neither the cache nor a row has answered.
  return Serve(id, value, [&](CSE_TBConfig& config) { return config.SE_GetProperty(id, value); });
}

// The const reference is what selects the write branch in Serve; dropping the const here would
// turn the call into a read.
SE_Result CSE_TBDeviceProperties::SetProperty(int32_t id, const CSE_SMValue& value) {
  return Serve(id, value, [&](CSE_TBConfig& config) { return config.SE_SetProperty(id, value); });
}
