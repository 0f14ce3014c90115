// The device session as a property set: its property calls are the properties part's
// (TBIL/Session/TBDeviceProperties.h); here the rest of the interface (the health status and the last-box
// record among it) and the stream connection's device-specific time-out.
#include "TBIL/Session/TBConfig.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Session/TBWire.h"
#include "TBIL/TBILResults.h"

using SE::SE_Result;

namespace {

constexpr int32_t kPropProduct = 200;
constexpr uint32_t kProductWithStreamTimeout = 9;

}  // namespace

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
  if (SE::SE_Failed(SE_GetProperty(kPropProduct, product)) ||
      static_cast<uint32_t>(product) != kProductWithStreamTimeout)
    return;
  const CSE_TBPath::SPathInfo path = m_path.SE_GetPathInfo();
  if (!path.selector || path.type != SE_CONN_TCP) return;
  _tsConnInfoParams params;
  params.m_recvTimeout = 10000;
  params.m_useTimeout = flag;
  connection->SE_SetConnInfo(params);
}
