#include "TBIL/TBIL.h"

#include <mutex>
#include <new>

#include "Base/InterfaceTable.h"
#include "Engine/ConfigData.h"
#include "OSAL/Lock.h"
#include "TBIL/Discovery/Discovery.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Stream/StreamSession.h"
#include "TBIL/TBILLibrary.h"
#include "TBIL/TBILResults.h"
#include "UAL/Settings.h"

namespace {

// Property values that cannot be set.
constexpr uint32_t kFixed113 = 384;
constexpr uint32_t kFixed114 = 20480;
constexpr uint32_t kFixed115 = 30;

// A setter's own failure (wrong kind, out of range) as the device layer's code.
SE::SE_Result Mapped(SE::SE_Result r) { return r == 0 ? SE::SE_TB_OK : SE::SE_TB_FAIL; }

// The network discoveries probe (empty: the system's).
SE_OSAL::SE_Mutex gDiscoveryNetworkLock;
SE_Ref<ISE_TBDiscoveryNetwork>& DiscoveryNetwork() {
  static SE_Ref<ISE_TBDiscoveryNetwork> network;
  return network;
}

}  // namespace

CSE_TBIL::CSE_TBIL() {
  CSE_UAL_Desc8 host = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::LookupHost);
  m_lookupHost = CSE_UAL_Desc16(host.Data() ? host.Data() : "");
  m_clientName = CSE_UAL_Desc16("");
}

CSE_TBIL::~CSE_TBIL() = default;

CSE_TBIL* CSE_TBIL::SE_Create(const _SE_ConfigData& config) {
  auto init = [&](CSE_TBIL* t) {
    // The proxies go through the object's own setter, so a port outside 1-65535 (0: no proxy) is not taken.
    const _tsProxyData& p = config.m_proxy;
    const _tsProxyData& h = config.m_httpData.m_proxy;
    t->SE_SetProperty(SE_TBILProp::ProxyHost, CSE_SMValue(p.m_host));
    t->SE_SetProperty(SE_TBILProp::ProxyPort, CSE_SMValue(p.m_port));
    t->SE_SetProperty(SE_TBILProp::ProxyUser, CSE_SMValue(p.m_user));
    t->SE_SetProperty(SE_TBILProp::ProxyPassword, CSE_SMValue(p.m_password));
    t->SE_SetProperty(SE_TBILProp::HttpProxyHost, CSE_SMValue(h.m_host));
    t->SE_SetProperty(SE_TBILProp::HttpProxyPort, CSE_SMValue(h.m_port));
    t->SE_SetProperty(SE_TBILProp::HttpProxyUser, CSE_SMValue(h.m_user));
    t->SE_SetProperty(SE_TBILProp::HttpProxyPassword, CSE_SMValue(h.m_password));
    t->m_changeMask = 0;
    return true;
  };
  return SE_MakeInit<CSE_TBIL>(init).Detach();
}

SE::SE_Result CSE_TBIL::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBIL> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<ISE_TBIL>(SE_IID::TBIL)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

SE::SE_Result CSE_TBIL::SE_EnumProperties(int32_t position, int32_t& id) {
  if (position < 0 || position > SE_TBILProp::Last - SE_TBILProp::First) return SE::SE_TB_FAIL;
  id = SE_TBILProp::First + position;
  return SE::SE_TB_OK;
}

SE::SE_Result CSE_TBIL::SE_SetProperty(int32_t id, CSE_SMValue value) {
  if (id < SE_TBILProp::First || id > SE_TBILProp::LastWritable) return SE::SE_TB_UNKNOWN_PROPERTY;
  SE_OSAL::SE_LockGuard g(m_lock);
  uint32_t* mask = &m_changeMask;
  switch (id) {
    case SE_TBILProp::LookupHost: return Mapped(SE_SetString(m_lookupHost, value, mask, 1));
    case SE_TBILProp::LookupPort: return Mapped(SE_SetNumberRange(m_lookupPort, value, 1, 65535, mask, 1));
    case SE_TBILProp::Timeout1: return Mapped(SE_SetNumberRange(m_timeout1, value, 10000, 360000, mask, 1));
    case SE_TBILProp::Timeout2: return Mapped(SE_SetNumberRange(m_timeout2, value, 1000, 16000, mask, 1));
    case SE_TBILProp::ProxyHost: return Mapped(SE_SetString(m_proxyHost, value, mask, 1));
    case SE_TBILProp::ProxyPort: return Mapped(SE_SetNumberRange(m_proxyPort, value, 1, 65535, mask, 1));
    case SE_TBILProp::ProxyUser: return Mapped(SE_SetString(m_proxyUser, value, mask, 1));
    case SE_TBILProp::ProxyPassword: return Mapped(SE_SetString(m_proxyPassword, value, mask, 1));
    case SE_TBILProp::HttpProxyHost: return Mapped(SE_SetString(m_httpProxyHost, value, mask, 1));
    case SE_TBILProp::HttpProxyPort: return Mapped(SE_SetNumberRange(m_httpProxyPort, value, 1, 65535, mask, 1));
    case SE_TBILProp::HttpProxyUser: return Mapped(SE_SetString(m_httpProxyUser, value, mask, 1));
    case SE_TBILProp::HttpProxyPassword: return Mapped(SE_SetString(m_httpProxyPassword, value, mask, 1));
    case SE_TBILProp::ClientName: return Mapped(SE_SetString(m_clientName, value, mask, 1));
    default: return SE::SE_TB_UNKNOWN_PROPERTY;
  }
}

SE::SE_Result CSE_TBIL::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  SE_OSAL::SE_LockGuard g(m_lock);
  switch (id) {
    case SE_TBILProp::LookupHost: value = m_lookupHost; break;
    case SE_TBILProp::LookupPort: value = m_lookupPort; break;
    case SE_TBILProp::Timeout1: value = m_timeout1; break;
    case SE_TBILProp::Timeout2: value = m_timeout2; break;
    case SE_TBILProp::ProxyHost: value = m_proxyHost; break;
    case SE_TBILProp::ProxyPort: value = m_proxyPort; break;
    case SE_TBILProp::ProxyUser: value = m_proxyUser; break;
    case SE_TBILProp::ProxyPassword: value = m_proxyPassword; break;
    case SE_TBILProp::HttpProxyHost: value = m_httpProxyHost; break;
    case SE_TBILProp::HttpProxyPort: value = m_httpProxyPort; break;
    case SE_TBILProp::HttpProxyUser: value = m_httpProxyUser; break;
    case SE_TBILProp::HttpProxyPassword: value = m_httpProxyPassword; break;
    case SE_TBILProp::ClientName: value = m_clientName; break;
    case SE_TBILProp::Fixed113: value = kFixed113; break;
    case SE_TBILProp::Fixed114: value = kFixed114; break;
    case SE_TBILProp::Fixed115: value = kFixed115; break;
    default: return SE::SE_TB_UNKNOWN_PROPERTY;
  }
  return SE::SE_TB_OK;
}

uint32_t CSE_TBIL::SE_GetChangeMask() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_changeMask;
}

_tsTBClientCaps CSE_TBIL::SE_GetClientCaps() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_clientCaps;
}

void CSE_TBIL::SE_ChangeClientCaps(const std::function<void(_tsTBClientCaps&)>& fn) {
  SE_OSAL::SE_LockGuard g(m_lock);
  fn(m_clientCaps);
}

// Device sessions, stream sessions and discovery requests are made on the library's current context.
// Discovery requests are not part of the device layer yet: until they are, an initialised library answers
// 0x80030000 for them as well and hands out nothing.
SE::SE_Result CSE_TBIL::SE_CreateDevice(ISE_TBDevice** out) {
  SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
  if (!out || !context) return SE::SE_TB_FAIL;
  CSE_TBDevice* device = CSE_TBDevice::SE_Create(context.Get(), this);
  if (!device) return SE::SE_Code(0x80020002);
  *out = device;
  return SE::SE_TB_OK;
}

SE::SE_Result CSE_TBIL::SE_CreateStream(ISE_TBStream** out) {
  SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
  if (!out || !context) return SE::SE_TB_FAIL;
  CSE_TBStream* stream = CSE_TBStream::SE_Create(context.Get());
  if (!stream) return SE::SE_Code(0x80020002);
  *out = stream;
  return SE::SE_TB_OK;
}

SE::SE_Result CSE_TBIL::SE_DiscoverLocal(ISE_SMData* ids, uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out,
                                         uint8_t flag1, uint8_t flag2) {
  SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
  if (!out || !context) return SE::SE_TB_FAIL;
  SE_Ref<ISE_TBDiscoveryNetwork> network;
  {
    SE_OSAL::SE_LockGuard g(gDiscoveryNetworkLock);
    network = DiscoveryNetwork();
  }
  CSE_TBDiscovery* discovery =
      CSE_TBDiscovery::SE_CreateInstance(ids, ms, context.Get(), listener, flag1, nullptr, flag2, network.Get());
  if (!discovery) return SE::SE_Code(0x80020002);
  *out = discovery;
  return discovery->SE_Run();
}

void CSE_TBIL::SE_SetDiscoveryNetwork(ISE_TBDiscoveryNetwork* network) {
  SE_Ref<ISE_TBDiscoveryNetwork> held(network);
  SE_OSAL::SE_LockGuard g(gDiscoveryNetworkLock);
  std::swap(DiscoveryNetwork(), held);
}
