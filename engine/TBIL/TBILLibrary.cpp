#include "TBIL/TBILLibrary.h"

#include <atomic>
#include <new>

#include "Base/InterfaceTable.h"
#include "NAL/NetMgr.h"
#include "OSAL/Lock.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "TBIL/TBIL.h"
#include "TBIL/TBILResults.h"

namespace {

SE::SE_Result DefaultNetInit() { return SE_NAL::ISE_NAL_NetMgr::SE_Init(); }
void DefaultNetCleanup() { SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(); }

constexpr CSE_TBIL_Library::SLayerHooks kDefaultHooks{&DefaultNetInit, &DefaultNetCleanup, &ISE_DecrypterEx::Init,
                                                     &ISE_DecrypterEx::DeInit};
SE_OSAL::SE_Mutex gHooksLock;
CSE_TBIL_Library::SLayerHooks gHooks = kDefaultHooks;

CSE_TBIL_Library::SLayerHooks Hooks() {
  SE_OSAL::SE_LockGuard g(gHooksLock);
  return gHooks;
}

}  // namespace

SE_SharedInstance<CSE_TBIL_Library>& CSE_TBIL_Library::Slot() {
  static SE_SharedInstance<CSE_TBIL_Library> slot;  // made on first use, never destroyed before exit
  return slot;
}

SE_OSAL::SE_Mutex& CSE_TBIL_Library::LifeLock() {
  static SE_OSAL::SE_Mutex lock;
  return lock;
}

void CSE_TBIL_Library::SE_SetLayerHooks(const SLayerHooks* hooks) {
  SE_OSAL::SE_LockGuard g(gHooksLock);
  gHooks = hooks ? *hooks : kDefaultHooks;
}

CSE_TBIL_Library::~CSE_TBIL_Library() { Slot().Forget(this); }

SE::SE_Result CSE_TBIL_Library::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TBIL_Library> kInterfaces[] = {SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TB_OK, SE::SE_TB_FAIL, SE::SE_TB_FAIL});
}

CSE_TBIL_Library* CSE_TBIL_Library::SE_GetCurrent() { return Slot().Get().Detach(); }

ISE_SMExecContext* CSE_TBIL_Library::SE_GetCurrentContext() {
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(SE_GetCurrent());
  return lib ? lib->SE_GetExecContext() : nullptr;
}

SE::SE_Result CSE_TBIL_Library::SE_Initialize(const _SE_ConfigData& config) {
  SE_OSAL::SE_LockGuard g(m_lock);
  SE::SE_Result r = SE::SE_TB_OK;
  if (m_initCount++ == 0) {
    const SLayerHooks hooks = Hooks();
    hooks.netInit();
    hooks.decrypterInit();
    // The thread takes no priority: priorities ("ThreadPriority.TPSDK", key "TBIL") have no effect here.
    m_context.Attach(CSMExecContext::SE_CreateExecContext());
    if (!m_context) r = SE::SE_TB_FAIL;
  }
  m_config.m_flags = config.m_flags;
  m_config.m_configService = config.m_configService;
  m_config.m_proxy = config.m_proxy;
  m_config.m_httpData = config.m_httpData;
  return r;
}

int32_t CSE_TBIL_Library::SE_Shutdown(int32_t ms) {
  SE_Ref<CSMExecContext> context;
  int32_t count = 0;
  {
    SE_OSAL::SE_LockGuard g(m_lock);
    if (m_initCount > 0) --m_initCount;
    count = m_initCount;
    if (count == 0) context = std::move(m_context);
  }
  if (count == 0) {
    // No lock is held while the context stops: its receivers' quit handlers run meanwhile and may ask
    // for the current context (they get none).
    if (context) context->SE_Stop(static_cast<uint32_t>(ms));
    context.Reset();
    const SLayerHooks hooks = Hooks();
    hooks.decrypterDeInit();
    hooks.netCleanup();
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

SE::SE_Result ISE_TBIL_Library::SE_TBILInitialize(const _SE_ConfigData& config) {
  SE_OSAL::SE_LockGuard life(CSE_TBIL_Library::LifeLock());
  // The first initialisation's reference is the singleton's own; later ones give theirs back below.
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(
      CSE_TBIL_Library::Slot().Acquire([] { return SE_Make<CSE_TBIL_Library>().Detach(); }));
  if (!lib) return SE::SE_TB_FAIL;
  const SE::SE_Result r = lib->SE_Initialize(config);
  // The count changes only under the life lock, so 1 here means this call made the 0-to-1 step.
  if (lib->SE_GetInitCount() == 1) lib.Detach();
  return r;
}

SE::SE_Result ISE_TBIL_Library::SE_TBILUninitialize(uint32_t ms) {
  SE_OSAL::SE_LockGuard life(CSE_TBIL_Library::LifeLock());
  SE_Ref<CSE_TBIL_Library> lib = CSE_TBIL_Library::Slot().Get();
  if (!lib) return SE::SE_TB_FAIL;
  if (lib->SE_Shutdown(ms == 0 ? -1 : static_cast<int32_t>(ms)) == 0) {
    // Out of reach at once, even while other holders keep it alive; then the singleton's own reference
    // goes (lib still holds one).
    CSE_TBIL_Library::Slot().Forget(lib.Get());
    lib->ReleaseRef();
  }
  return SE::SE_TB_OK;
}

SE::SE_Result ISE_TBIL_Library::SE_TBILGetInstance(ISE_TBIL** out) {
  if (!out) return SE::SE_TB_FAIL;
  SE_Ref<CSE_TBIL_Library> lib = CSE_TBIL_Library::Slot().Get();
  if (!lib) return SE::SE_TB_FAIL;
  CSE_TBIL* tbil = CSE_TBIL::SE_Create(lib->SE_GetConfigData());
  if (!tbil) return SE::SE_TB_FAIL;
  *out = tbil;
  return SE::SE_TB_OK;
}
