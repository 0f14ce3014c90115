// The device session as a property set: the session's own rows (those read through its other parts: the
// path, the control channel, the keep-alive and analytics objects, the inputs, the configuration, the
// stream session, the stream decisions of TBIL/Session/TBClientCaps.h) after the property cache's
// (TBIL/Session/TBPropertyCache.h), and the rest of the interface (the health status and the last-box
// record among it).
#include "Config/ConfigService.h"
#include "OSAL/Lock.h"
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

constexpr uint32_t kProductWithStreamTimeout = 9;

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
// (SE_GetProperty, SE_SetProperty). The handlers below read and write them, one a property.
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
    d.m_stream.GetProperty(id, value);
    return SE::SE_TB_OK;
  }
  static SE_Result FromConfig(CSE_TBDevice& d, int32_t id, CSE_SMValue& value) {
    return d.m_inputs.WithConfig([&](CSE_TBConfig* config) {
      if (!config) return SE::SE_TB_OK;
      const SE_Result c = config->SE_GetProperty(id, value);
      if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
      return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
    });
  }

  // Reads that decide something.
  static SE_Result GetRoundTrip(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.m_analytics.RoundTripAverage();
    return SE::SE_TB_OK;
  }
  static SE_Result GetConnStatus(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    uint32_t status = 0;
    if (d.m_close.Pending())
      status = 3;
    else if (d.m_open.Pending())
      status = 1;
    else if (d.m_routing.HasConnection() && d.SE_GetFlags(SE_TBFlag::Open))
      status = 2;
    value = status;
    return SE::SE_TB_OK;
  }
  static SE_Result GetInputCount(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.m_inputs.SE_GetInputCount();
    return SE::SE_TB_OK;
  }
  static SE_Result GetHdmi(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    const SE_Ref<CSE_TBHDMI> hdmi = d.m_inputs.Hdmi();
    if (!hdmi) return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(static_cast<ISE_SMPropSet*>(hdmi.Get()));
    return SE::SE_TB_OK;
  }
  static SE_Result GetSupports1003(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = static_cast<uint32_t>(d.m_channel.DoesBoxSupportMessage(SW_GET_IDENTITY_VAR_TB));
    return SE::SE_TB_OK;
  }
  static SE_Result GetConnType(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    const CSE_TBPath::SPathInfo path = d.m_path.SE_GetPathInfo();
    if (path.selector) value = path.type;
    return SE::SE_TB_OK;
  }
  static SE_Result GetHttpBaseAddress(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    CSE_UAL_Desc8 text;
    const SE_Result r = d.m_caps.GetHttpBaseAddress(text);
    if (SE::SE_Succeeded(r)) value = text;
    return r;
  }
  static SE_Result GetPossibleStreamMode(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.m_caps.GetPossibleStreamMode();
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
        id == Prop::CurrentInput ? d.m_inputs.CurrentIndex() : static_cast<uint32_t>(id - Prop::FirstInput);
    SE_Ref<CSE_TBInput> input = SE_Ref<CSE_TBInput>::Adopt(d.m_inputs.SE_GetInput(index));
    if (!input) return SE::SE_TB_FAIL;
    value = static_cast<ISE_BaseEx*>(input.Get());
    return SE::SE_TB_OK;
  }
  static SE_Result GetCurrentInputIndex(CSE_TBDevice& d, int32_t, CSE_SMValue& value) {
    value = d.m_inputs.CurrentIndex();
    return SE::SE_TB_OK;
  }
  static SE_Result GetAccount(CSE_TBDevice& d, int32_t id, CSE_SMValue& value) {
    return d.m_inputs.WithConfig([&](CSE_TBConfig* config) {
      if (!d.SE_GetFlags(SE_TBFlag::InUse) || !config) return SE::SE_TB_FAIL;
      SE_Ref<ISE_SMPropSet> account;
      if (SE::SE_Failed(config->SE_GetAccount(static_cast<uint32_t>(id - Prop::FirstAccount), account.Out())) ||
          !account)
        return SE::SE_TB_FAIL;
      value = static_cast<ISE_BaseEx*>(account.Get());
      return SE::SE_TB_OK;
    });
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
  return m_inputs.WithConfig([&](CSE_TBConfig* config) {
    if (!SE_GetFlags(SE_TBFlag::InUse) || !config) return SE::SE_TB_FAIL;
    const SE_Result c = config->SE_GetProperty(id, value);
    if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
    return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
  });
}

SE_Result CSE_TBDevice::SE_SetProperty(int32_t id, CSE_SMValue value) {
  SE_Result cached = SE::SE_TB_FAIL;
  if (m_props.TrySet(id, value, cached)) return cached;
  const Props::Row* row = Props::Find(id);
  if (row && row->set) return row->set(*this, id, value);
  return m_inputs.WithConfig([&](CSE_TBConfig* config) {
    if (!SE_GetFlags(SE_TBFlag::InUse) || !config) return SE::SE_TB_FAIL;
    const SE_Result c = config->SE_SetProperty(id, value);
    if (SE::SE_Succeeded(c)) return SE::SE_TB_OK;
    return c == SE::SE_TB_UNKNOWN_PROPERTY ? c : SE::SE_TB_FAIL;
  });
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
  if (!config || !config->SE_GetResolutionSupport(static_cast<int32_t>(m_eventDecoder.HttpVideoResolution()), caps))
    return SE::SE_TB_FAIL;
  // The u16 at byte 10 of the record {mask, six values}: the upper half of its third word.
  out = (caps.m_values[1] >> 16) & 0xFFFFu;
  return SE::SE_TB_OK;
}

SE_Result CSE_TBDevice::SE_RestartStream(uint32_t mode, ISE_SMNotify* listener, ISE_SMRequest** out) {
  return m_stream.Restart(mode, listener, out);
}

void CSE_TBDevice::SE_SetDeviceSpecificTimeOut(ISE_TB_Conn* connection, uint8_t flag) {
  if (!connection || connection == m_routing.Connection()) return;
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
