#include "TBIL/TBILLibrary.h"

#include <atomic>
#include <new>
#include <utility>

#include "Base/InterfaceTable.h"
#include "Engine/EngineContext.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

namespace {

SE::SE_Result DefaultNetInit(SE_NAL::SE_NetMgrSlot& net) { return SE_NAL::ISE_NAL_NetMgr::SE_Init(net); }
void DefaultNetCleanup(SE_NAL::SE_NetMgrSlot& net) { SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(net); }
CSMExecContext* DefaultCreateContext() { return CSMExecContext::SE_CreateExecContext(); }

constexpr CSE_TBIL_Library::SLayerHooks kDefaultHooks{&DefaultNetInit, &DefaultNetCleanup, &ISE_DecrypterEx::Init,
                                                     &ISE_DecrypterEx::DeInit, &DefaultCreateContext};

}  // namespace

SE::SE_DeviceLibrarySlot& CSE_TBIL_Library::DefaultSlot() {
  return SE::CSE_EngineContext::Default().DeviceLibrarySlot();  // never destroyed before exit
}

CSE_TBIL_Library::SLayerHooks CSE_TBIL_Library::Hooks() const {
  const SLayerHooks* hooks = m_slot.layerHooks.load();
  return hooks ? *hooks : kDefaultHooks;
}

SE_NAL::SE_NetMgrSlot& CSE_TBIL_Library::NetLayer() const {
  return m_slot.net ? *m_slot.net : SE::CSE_EngineContext::Default().NetMgrSlot();
}

CSE_TBIL_Library::~CSE_TBIL_Library() { m_slot.instance.Forget(this); }

SE::SE_Result CSE_TBIL_Library::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBIL_Library> kInterfaces[] = {SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

CSE_TBIL_Library* CSE_TBIL_Library::SE_GetCurrent(SE::SE_DeviceLibrarySlot& slot) {
  return slot.instance.Get().Detach();
}

ISE_SMExecContext* CSE_TBIL_Library::SE_GetCurrentContext(SE::SE_DeviceLibrarySlot& slot) {
  SE_Ref<CSE_TBIL_Library> lib = slot.instance.Get();
  return lib ? lib->SE_GetExecContext() : nullptr;
}

CSE_TBIL_Library* CSE_TBIL_Library::SE_GetCurrent() { return SE_GetCurrent(DefaultSlot()); }

ISE_SMExecContext* CSE_TBIL_Library::SE_GetCurrentContext() { return SE_GetCurrentContext(DefaultSlot()); }

SE::SE_Result CSE_TBIL_Library::SE_Initialize(const _SE_ConfigData& config) {
  SE_OSAL::SE_LockGuard g(m_lock);
  if (m_initCount++ == 0) {
    const SLayerHooks hooks = Hooks();
    // The socket layer counts its starts; one that failed is not taken back at the stop, where it would
    // take back another library's.
    m_netStarted = SE::SE_Succeeded(hooks.netInit(NetLayer()));
    hooks.decrypterInit();
    // The thread takes no priority: priorities ("ThreadPriority.TPSDK", key "TBIL") have no effect here.
    m_context.Attach(hooks.createContext());
    if (!m_context) {
      // Nothing stays started and the count goes back to 0: the caller, told of the failure, gives nothing
      // back, and a later initialisation makes the 0-to-1 step again.
      m_initCount = 0;
      hooks.decrypterDeInit();
      if (std::exchange(m_netStarted, false)) hooks.netCleanup(NetLayer());
      return SE::SE_TB_FAIL;
    }
  }
  m_config.m_flags = config.m_flags;
  m_config.m_configService = config.m_configService;
  m_config.m_proxy = config.m_proxy;
  m_config.m_httpData = config.m_httpData;
  return SE::SE_TB_OK;
}

int32_t CSE_TBIL_Library::SE_Shutdown(int32_t ms) {
  SE_Ref<CSMExecContext> context;
  int32_t count = 0;
  bool netStarted = false;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_initCount > 0) --m_initCount;
    count = m_initCount;
    if (count == 0) {
      context = std::move(m_context);
      netStarted = std::exchange(m_netStarted, false);
    }
  }
  if (count == 0) {
    // No lock is held while the context stops: its receivers' quit handlers run meanwhile and may ask
    // for the current context (they get none).
    if (context) context->SE_Stop(static_cast<uint32_t>(ms));
    context.Reset();
    const SLayerHooks hooks = Hooks();
    hooks.decrypterDeInit();
    if (netStarted) hooks.netCleanup(NetLayer());
  }
  return count;
}

_SE_ConfigData CSE_TBIL_Library::SE_GetConfigData() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_config;
}

ISE_SMExecContext* CSE_TBIL_Library::SE_GetExecContext() {
  SE_OSAL::SE_LockGuard g(m_lock);
  if (!m_context) return nullptr;
  m_context->AddRef();
  return m_context.Get();
}

int32_t CSE_TBIL_Library::SE_GetInitCount() {
  SE_OSAL::SE_LockGuard g(m_lock);
  return m_initCount;
}

SE::SE_Result ISE_TBIL_Library::SE_TBILInitialize(SE::SE_DeviceLibrarySlot& slot, const _SE_ConfigData& config) {
  SE_OSAL::SE_LockGuard life(slot.life);
  // The first initialisation's reference is the library's own; later ones give theirs back below.
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(
      slot.instance.Acquire([&slot] { return SE_Make<CSE_TBIL_Library>(slot).Detach(); }));
  if (!lib) return SE::SE_TB_FAIL;
  const SE::SE_Result r = lib->SE_Initialize(config);
  // The count changes only under the life lock, so 1 here means this call made the 0-to-1 step.
  if (lib->SE_GetInitCount() == 1) lib.Detach();
  return r;
}

SE::SE_Result ISE_TBIL_Library::SE_TBILUninitialize(SE::SE_DeviceLibrarySlot& slot, uint32_t ms) {
  SE_OSAL::SE_LockGuard life(slot.life);
  SE_Ref<CSE_TBIL_Library> lib = slot.instance.Get();
  if (!lib) return SE::SE_TB_FAIL;
  if (lib->SE_Shutdown(ms == 0 ? -1 : static_cast<int32_t>(ms)) == 0) {
    // Out of reach at once, even while other holders keep it alive; then the library's own reference
    // goes (lib still holds one).
    slot.instance.Forget(lib.Get());
    lib->ReleaseRef();
  }
  return SE::SE_TB_OK;
}

SE::SE_Result ISE_TBIL_Library::SE_TBILGetInstance(SE::SE_DeviceLibrarySlot& slot, ISE_TBIL** out) {
  if (!out) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBIL_Library> lib = slot.instance.Get();
  if (!lib) return SE::SE_TB_FAIL;
  CSE_TBIL* tbil = CSE_TBIL::SE_Create(slot, lib->SE_GetConfigData());
  if (!tbil) return SE::SE_TB_FAIL;
  *out = tbil;
  return SE::SE_TB_OK;
}

SE::SE_Result ISE_TBIL_Library::SE_TBILInitialize(const _SE_ConfigData& config) {
  return SE_TBILInitialize(CSE_TBIL_Library::DefaultSlot(), config);
}

SE::SE_Result ISE_TBIL_Library::SE_TBILUninitialize(uint32_t ms) {
  return SE_TBILUninitialize(CSE_TBIL_Library::DefaultSlot(), ms);
}

SE::SE_Result ISE_TBIL_Library::SE_TBILGetInstance(ISE_TBIL** out) {
  return SE_TBILGetInstance(CSE_TBIL_Library::DefaultSlot(), out);
}
