/*
 * Keeps a lockable set of device connection settings and makes device sessions, stream sessions
 * and discovery requests from it. Reads and writes of a setting both go through one static table
 * that ties a property id to a member and its allowed range, under the object's lock. The create
 * operations use no stored context: they ask the library slot for its current one on each call and
 * fail when there is none. The network and HTTP layers also come from that slot, with the default
 * engine context as fallback. The discovery network belongs to the slot, not to the object, and
 * has a lock of its own.
 */
#include "TBIL/TBIL.h"

#include <mutex>
#include <new>
#include <utility>

#include "Base/InterfaceTable.h"
#include "Engine/ConfigData.h"
#include "Engine/EngineContext.h"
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

// The network the discoveries of slot's library probe, with a reference (empty: the system's).
SE_Ref<ISE_TBDiscoveryNetwork> DiscoveryNetwork(SE::SE_DeviceLibrarySlot& slot) {
  // The reference is taken while the lock is held, so a concurrent SE_SetDiscoveryNetwork cannot
  // release the network between the read and the count.
  SE_OSAL::SE_LockGuard g(slot.discoveryLock);
  // Only SE_SetDiscoveryNetwork stores it, always from an ISE_TBDiscoveryNetwork.
  return SE_Ref<ISE_TBDiscoveryNetwork>(static_cast<ISE_TBDiscoveryNetwork*>(slot.discoveryNetwork.Get()));
}

}  // namespace

CSE_TBIL::CSE_TBIL(SE::SE_DeviceLibrarySlot& library) : m_librarySlot(library) {
  // A setting without data becomes an empty host, since the wide descriptor is built from a plain
  // character pointer.
  CSE_UAL_Desc8 host = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::LookupHost);
  m_lookupHost = CSE_UAL_Desc16(host.Data() ? host.Data() : "");
  m_clientName = CSE_UAL_Desc16("");
}

CSE_TBIL::~CSE_TBIL() = default;

CSE_TBIL* CSE_TBIL::SE_Create(SE::SE_DeviceLibrarySlot& library, const _SE_ConfigData& config) {
  auto init = [&](CSE_TBIL* t) {
    // The proxies go through the object's own setter, so a port outside 1-65535 (0: no proxy) is not taken.
    const _tsProxyData& p = config.m_proxy;
    const _tsProxyData& h = config.m_httpData.m_proxy;
    t->SE_SetProperty(SE_TBILProp::ProxyHost, CSE_SMValue(p.m_host));
    // The results of these setters are not looked at: a refused port leaves the member at its
    // initial 0, while host, user and password are still stored and creation goes on.
    t->SE_SetProperty(SE_TBILProp::ProxyPort, CSE_SMValue(p.m_port));
    t->SE_SetProperty(SE_TBILProp::ProxyUser, CSE_SMValue(p.m_user));
    t->SE_SetProperty(SE_TBILProp::ProxyPassword, CSE_SMValue(p.m_password));
    t->SE_SetProperty(SE_TBILProp::HttpProxyHost, CSE_SMValue(h.m_host));
    t->SE_SetProperty(SE_TBILProp::HttpProxyPort, CSE_SMValue(h.m_port));
    t->SE_SetProperty(SE_TBILProp::HttpProxyUser, CSE_SMValue(h.m_user));
    t->SE_SetProperty(SE_TBILProp::HttpProxyPassword, CSE_SMValue(h.m_password));
    // The writes above have marked the mask; clearing it makes it report only changes made after
    // creation.
    t->m_changeMask = 0;
    return true;
  };
  return SE_MakeInit<CSE_TBIL>(init, library).Detach();
}

SE::SE_Result CSE_TBIL::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBIL> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet), SE_As<ISE_TBIL>(SE_IID::TBIL)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

SE::SE_Result CSE_TBIL::SE_EnumProperties(int32_t position, int32_t& id) {
  // Last - First is 15, so position 15 gives id 115 and position 16 fails. This works only while
  // the ids have no gaps.
  if (position < 0 || position > SE_TBILProp::Last - SE_TBILProp::First) return SE::SE_TB_FAIL;
  id = SE_TBILProp::First + position;
  return SE::SE_TB_OK;
}

SE::SE_Result CSE_TBIL::SE_SetProperty(int32_t id, CSE_SMValue value) {
  // Ids 113-115 stop here with the unknown-property code, although SE_GetProperty answers them.
  if (id < SE_TBILProp::First || id > SE_TBILProp::LastWritable) return SE::SE_TB_UNKNOWN_PROPERTY;
  SE_OSAL::SE_LockGuard g(m_lock);
  const SettingRow* row = FindSettingRow(id);
  // Every accepted write marks bit 1 of the change mask.
  if (row && row->text) return Mapped(SE_SetString(this->*row->text, value, &m_changeMask, 1));
  // A write of 500 to Timeout2, whose row allows 1000-16000, is refused and comes back from Mapped
  // as SE_TB_FAIL.
  if (row && row->number)
    return Mapped(SE_SetNumberRange(this->*row->number, value, row->minimum, row->maximum, &m_changeMask, 1));
  return SE::SE_TB_UNKNOWN_PROPERTY;
}

SE::SE_Result CSE_TBIL::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  SE_OSAL::SE_LockGuard g(m_lock);
  const SettingRow* row = FindSettingRow(id);
  // The table alone decides which ids can be read, and value is left untouched for one it lacks.
  if (!row) return SE::SE_TB_UNKNOWN_PROPERTY;
  if (row->text)
    value = this->*row->text;
  else if (row->number)
    value = this->*row->number;
  else
    value = row->fixed;
  return SE::SE_TB_OK;
}

// A row sets either text or number; with both null it is read-only and fixed is returned. The
// ranges bind writes only: the proxy ports start at 0, which reads back as 0 but cannot be written
// again once a port is set. A new property needs a row here, the array size in both declarations
// and the First/Last bounds kept in step.
const CSE_TBIL::SettingRow CSE_TBIL::kSettingRows[16] = {
    {SE_TBILProp::LookupHost, &CSE_TBIL::m_lookupHost, nullptr, 0, 0, 0},
    {SE_TBILProp::LookupPort, nullptr, &CSE_TBIL::m_lookupPort, 1, 65535, 0},
    {SE_TBILProp::Timeout1, nullptr, &CSE_TBIL::m_timeout1, 10000, 360000, 0},
    {SE_TBILProp::Timeout2, nullptr, &CSE_TBIL::m_timeout2, 1000, 16000, 0},
    {SE_TBILProp::ProxyHost, &CSE_TBIL::m_proxyHost, nullptr, 0, 0, 0},
    {SE_TBILProp::ProxyPort, nullptr, &CSE_TBIL::m_proxyPort, 1, 65535, 0},
    {SE_TBILProp::ProxyUser, &CSE_TBIL::m_proxyUser, nullptr, 0, 0, 0},
    {SE_TBILProp::ProxyPassword, &CSE_TBIL::m_proxyPassword, nullptr, 0, 0, 0},
    {SE_TBILProp::HttpProxyHost, &CSE_TBIL::m_httpProxyHost, nullptr, 0, 0, 0},
    {SE_TBILProp::HttpProxyPort, nullptr, &CSE_TBIL::m_httpProxyPort, 1, 65535, 0},
    {SE_TBILProp::HttpProxyUser, &CSE_TBIL::m_httpProxyUser, nullptr, 0, 0, 0},
    {SE_TBILProp::HttpProxyPassword, &CSE_TBIL::m_httpProxyPassword, nullptr, 0, 0, 0},
    {SE_TBILProp::ClientName, &CSE_TBIL::m_clientName, nullptr, 0, 0, 0},
    {SE_TBILProp::Fixed113, nullptr, nullptr, 0, 0, kFixed113},
    {SE_TBILProp::Fixed114, nullptr, nullptr, 0, 0, kFixed114},
    {SE_TBILProp::Fixed115, nullptr, nullptr, 0, 0, kFixed115},
};

// The search goes by id, so row order does not matter. It needs no lock because the table is
// constant, and the returned pointer stays valid for the whole run.
const CSE_TBIL::SettingRow* CSE_TBIL::FindSettingRow(int32_t id) {
  for (const SettingRow& row : kSettingRows)
    if (row.id == id) return &row;
  return nullptr;
}

// Reading does not clear the mask.
uint32_t CSE_TBIL::SE_GetChangeMask() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_changeMask;
}

_tsTBClientCaps CSE_TBIL::SE_GetClientCaps() {
  // Copying under the lock gives the caller limits that belong together, not a half-finished
  // SE_ChangeClientCaps.
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_clientCaps;
}

bool CSE_TBIL::SE_GetLibraryConfig(_SE_ConfigData& out) {
  // Adopt takes over the reference that SE_GetCurrent returns, which keeps the library alive until
  // its record is copied.
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent(m_librarySlot));
  if (!lib) return false;
  out = lib->SE_GetConfigData();
  return true;
}

void CSE_TBIL::SE_ChangeClientCaps(const std::function<void(_tsTBClientCaps&)>& fn) {
  SE_OSAL::SE_LockGuard g(m_lock);
  // Runs with m_lock held, so several fields changed in one fn become visible together; a slow fn
  // holds up property reads and writes too.
  fn(m_clientCaps);
}

// Device sessions, stream sessions and discovery requests are made on the context of the library in this
// object's slot.
// Discovery requests are not part of the device layer yet: until they are, an initialised library answers
// 0x80030000 for them as well and hands out nothing.
SE::SE_Result CSE_TBIL::SE_CreateDevice(ISE_TBDevice** out) {
  auto context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext(m_librarySlot));
  if (!out || !context) return SE::SE_TB_FAIL;
  // The session also gets this object, through which it reaches the shared settings and
  // capabilities.
  CSE_TBDevice* device = CSE_TBDevice::SE_Create(context.Get(), this);
  if (!device) return SE::SE_Code(0x80020002);
  *out = device;
  return SE::SE_TB_OK;
}

SE::SE_Result CSE_TBIL::SE_CreateStream(ISE_TBStream** out) {
  auto context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext(m_librarySlot));
  if (!out || !context) return SE::SE_TB_FAIL;
  CSE_TBStream* stream = CSE_TBStream::SE_Create(context.Get());
  if (!stream) return SE::SE_Code(0x80020002);
  *out = stream;
  return SE::SE_TB_OK;
}

SE::SE_Result CSE_TBIL::SE_DiscoverLocal(ISE_SMData* ids, uint32_t ms, ISE_SMNotify* listener, ISE_SMRequest** out,
                                         uint8_t flag1, uint8_t flag2) {
  auto context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext(m_librarySlot));
  if (!out || !context) return SE::SE_TB_FAIL;
  // The local reference keeps the network alive during creation even if another one is set in the
  // slot meanwhile.
  SE_Ref<ISE_TBDiscoveryNetwork> network = DiscoveryNetwork(m_librarySlot);
  CSE_TBDiscovery* discovery =
      CSE_TBDiscovery::SE_CreateInstance(ids, ms, context.Get(), listener, flag1, nullptr, flag2, network.Get(),
                                         &SE_NetLayer());
  if (!discovery) return SE::SE_Code(0x80020002);
  *out = discovery;
  // The request is already in out, so the caller has a reference to release even when starting it
  // fails.
  return discovery->SE_Run();
}

SE_HTTP::SE_HttpManagerSlot& CSE_TBIL::SE_HttpLayer() {
  return m_librarySlot.http ? *m_librarySlot.http : SE::CSE_EngineContext::Default().HttpManagerSlot();
}

SE_HTTP::SE_HttpManagerSlot& CSE_TBIL::SE_HttpLayerOf(ISE_TBIL* tbil) {
  // A null tbil also casts to null and so gets the default context's slot.
  auto* own = dynamic_cast<CSE_TBIL*>(tbil);
  return own ? own->SE_HttpLayer() : SE::CSE_EngineContext::Default().HttpManagerSlot();
}

SE_NAL::SE_NetMgrSlot& CSE_TBIL::SE_NetLayer() {
  return m_librarySlot.net ? *m_librarySlot.net : SE::CSE_EngineContext::Default().NetMgrSlot();
}

SE_NAL::SE_NetMgrSlot& CSE_TBIL::SE_NetLayerOf(ISE_TBIL* tbil) {
  auto* own = dynamic_cast<CSE_TBIL*>(tbil);
  return own ? own->SE_NetLayer() : SE::CSE_EngineContext::Default().NetMgrSlot();
}

void CSE_TBIL::SE_SetDiscoveryNetwork(SE::SE_DeviceLibrarySlot& slot, ISE_TBDiscoveryNetwork* network) {
  SE_Ref<ISE_Base> held(network);
  {
    SE_OSAL::SE_LockGuard g(slot.discoveryLock);
    // With A in the slot and B passed in, the slot now has B and held has A, whose release may run
    // its destructor.
    std::swap(slot.discoveryNetwork, held);
  }
  // The one replaced goes here, with no lock held.
}
