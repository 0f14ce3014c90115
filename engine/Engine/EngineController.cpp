#include "Engine/EngineController.h"

#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "UAL/Utils.h"

namespace SE {

SE_EngineControllerSlot& CEngineController::DefaultSlot() { return CSE_EngineContext::Default().ControllerSlot(); }

ISE_EngineController* ISE_EngineController::CreateEngineController() {
  CSE_EngineContext& context = CSE_EngineContext::Default();
  return CEngineController::CreateEngineController(context.ControllerSlot(), context);
}

ISE_EngineController* CEngineController::CreateEngineController(SE_EngineControllerSlot& slot,
                                                                CSE_EngineContext& context) {
  bool made = false;
  CEngineController* c = slot.Acquire([&]() -> CEngineController* {
    made = true;
    return SE_Make<CEngineController>(slot, context).Detach();
  });
  // The existing controller is handed back without a reference added: the one Acquire took goes back.
  if (c && !made) SE_Ref<CEngineController>::Adopt(c).Reset();
  return c;
}

CEngineController::~CEngineController() {
  UnInitialize();
  m_slot->Forget(this);
}

bool CEngineController::SE_OnEngineThread() { return SE_OnEngineThread(DefaultSlot()); }

bool CEngineController::SE_OnEngineThread(SE_EngineControllerSlot& slot) {
  CEngineController* c = slot.Peek();
  return c && c->m_engine && c->m_engine->SE_IsCurrent() == 1;
}

SE_Result CEngineController::Initialize(const _tsConfigData& record) {
  if (m_initialized.load()) return SE_PLAYER_OK;
  if (!m_waitable) m_waitable.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (!m_mailBox) m_mailBox.Attach(CMailBox::SE_Create());
  if (!m_engineLock) m_engineLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_waitable || !m_mailBox || !m_engineLock) return SE_PLAYER_FAIL;
  // The priority setting is read for the record; priorities have no effect on this platform.
  int32_t priority = 2;
  SE_UAL::ISE_UAL_Utils::SE_GetConfigIntValue("ThreadPriority.TPSDK", "SDK", priority);
  if (priority < 0 || priority > 4) priority = 2;
  m_engine.Attach(CSMExecContext::SE_CreateExecContext(priority));
  if (!m_engine) return SE_PLAYER_FAIL;
  if (SE_Failed(m_mailBox->Initialize(m_engine.Get()))) return SE_PLAYER_FAIL;
  m_config.m_flags = record.m_flags;
  m_config.m_proxy = record.m_proxy;
  m_config.m_httpData = record.m_httpData;
  m_config.m_configServiceData = record.m_configServiceData;
  m_config.m_flag = 0;
  m_initialized.store(true);
  return SE_PLAYER_OK;
}

void CEngineController::UnInitialize() {
  if (m_engine && m_engine->SE_IsCurrent() == 1) return;  // the engine thread cannot stop and join itself
  if (m_engineLock) {
    SE_OSAL::SE_LockGuard g(m_engineLock.Get());
    if (m_mailBox) m_mailBox->SE_StopDelivering();
  } else if (m_mailBox) {
    m_mailBox->SE_StopDelivering();
  }
  m_initialized.store(false);
  // The quit goes behind what is queued, which is dropped at its turn; the engine thread then ends (nothing
  // registers on it) and whatever came in meanwhile goes with its queue.
  if (m_engine) m_engine->SE_Stop(static_cast<uint32_t>(-1));
  if (m_mailBox) m_mailBox->UnInitialize();
  m_waitable.Reset();
  m_mailBox.Reset();
  m_engine.Reset();
  m_engineLock.Reset();
}

SE_Result CEngineController::CreatePlayer(ISE_RuvuvIvizud** out) {
  if (!out || !m_mailBox) return SE_PLAYER_FAIL;
  SE_PlayerFactory factory = m_context->PlayerFactory();
  if (!factory) return SE_PLAYER_FAIL;
  ISE_RuvuvIvizud* player = nullptr;
  if (factory(m_mailBox.Get(), m_config, *m_context, &player) != SE_PLAYER_OK || !player) return SE_PLAYER_FAIL;
  *out = player;
  return SE_PLAYER_OK;
}

}  // namespace SE
