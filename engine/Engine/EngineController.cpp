#include "Engine/EngineController.h"

#include "Base/PlayerResults.h"
#include "Engine/EngineContext.h"
#include "UAL/Utils.h"

namespace SE {

std::atomic<SE_PlayerFactory> CEngineController::m_playerFactory{nullptr};

SE_EngineControllerSlot& CEngineController::DefaultSlot() {
  static SE_EngineControllerSlot slot;  // made on first use, never destroyed before exit
  return slot;
}

ISE_EngineController* ISE_EngineController::CreateEngineController() {
  return CEngineController::CreateEngineController(CEngineController::DefaultSlot(), CSE_EngineContext::Default());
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

void CEngineController::SE_SetPlayerFactory(SE_PlayerFactory factory) { m_playerFactory.store(factory); }

bool CEngineController::SE_OnEngineThread() { return SE_OnEngineThread(DefaultSlot()); }

bool CEngineController::SE_OnEngineThread(SE_EngineControllerSlot& slot) {
  CEngineController* c = slot.Peek();
  return c && c->m_thread && c->m_thread->SE_IsCurrent() == 1;
}

SE_Result CEngineController::Initialize(const _tsConfigData& record) {
  if (m_initialized.load()) return SE_PLAYER_OK;
  if (!m_waitable) m_waitable.Attach(SE_OSAL::ISE_OSAL_WaitableObj::SE_CreateWaitableObj());
  if (!m_mailBox) m_mailBox.Attach(CMailBox::SE_Create());
  if (!m_engineLock) m_engineLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_waitable || !m_mailBox || !m_engineLock) return SE_PLAYER_FAIL;
  if (SE_Failed(m_mailBox->Initialize())) return SE_PLAYER_FAIL;
  m_stop.store(0);

  m_thread.Attach(SE_OSAL::ISE_OSAL_Thread::SE_CreateThread(*this));
  if (!m_thread) return SE_PLAYER_FAIL;
  // The priority setting is read for the record; priorities have no effect on this platform.
  int32_t priority = 2;
  SE_UAL::ISE_UAL_Utils::SE_GetConfigIntValue("ThreadPriority.TPSDK", "SDK", priority);
  if (priority < 0 || priority > 4) priority = 2;
  m_thread->SE_SetThreadPriority(static_cast<SE_OSAL::ISE_OSAL_Thread::EThreadPriority>(priority));

  m_mailBox->SetThreadObject(m_thread.Get());
  m_config.m_flags = record.m_flags;
  m_config.m_proxy = record.m_proxy;
  m_config.m_httpData = record.m_httpData;
  m_config.m_configServiceData = record.m_configServiceData;
  m_config.m_flag = 0;
  m_initialized.store(true);
  return SE_PLAYER_OK;
}

void CEngineController::SE_ThreadFunction(SE_OSAL::ISE_OSAL_Thread*) {
  for (;;) {
    CMailBox* mailBox = m_mailBox.Get();
    if (!mailBox || SE_Failed(mailBox->WaitForMsg())) return;
    uint8_t stop = 0;
    {
      SE_OSAL::SE_LockGuard g(m_engineLock.Get());
      stop = m_stop.load();
    }
    if (stop) {
      mailBox->ProcessQueue(1);
      return;
    }
    mailBox->ProcessQueue(0, &m_stop);
  }
}

void CEngineController::UnInitialize() {
  if (m_thread && m_thread->SE_IsCurrent() == 1) return;  // the engine thread cannot stop and join itself
  if (m_engineLock) {
    SE_OSAL::SE_LockGuard g(m_engineLock.Get());
    m_stop.store(1);
  } else {
    m_stop.store(1);
  }
  m_initialized.store(false);
  if (m_mailBox) m_mailBox->SignalMsgEvent();
  if (m_thread) m_thread->SE_WaitTillThreadCloses();
  if (m_mailBox) {
    m_mailBox->ProcessQueue(1);  // whatever came in after the thread's last look
    m_mailBox->UnInitialize();
  }
  m_waitable.Reset();
  m_mailBox.Reset();
  m_thread.Reset();
  m_engineLock.Reset();
}

SE_Result CEngineController::CreatePlayer(ISE_RuvuvIvizud** out) {
  if (!out || !m_mailBox) return SE_PLAYER_FAIL;
  SE_PlayerFactory factory = m_playerFactory.load();
  if (!factory) return SE_PLAYER_FAIL;
  ISE_RuvuvIvizud* player = nullptr;
  if (factory(m_mailBox.Get(), m_config, *m_context, &player) != SE_PLAYER_OK || !player) return SE_PLAYER_FAIL;
  *out = player;
  return SE_PLAYER_OK;
}

}  // namespace SE
