// The engine controller: the one engine thread, its mailbox and the copy of the start-up record.
//
// Threads. CEngineController owns the engine thread, which is the loop thread of a request-framework
// execution context (SM/ExecContext.h), the engine's task runner. The mailbox (Engine/MailBox.h) queues
// every message on it as a call, so the engine thread delivers them one at a time in queue order; it is the
// only thread that delivers, so a player's message handlers never overlap. Messages are delivered with no
// lock of the controller or the mailbox held. The stop is told to the mailbox under the engine lock; from
// then on it stops delivering, whatever is still queued is discarded undelivered at its turn (its references
// released), and the engine thread ends behind it.
//
// Ownership. The controller is reference-counted and shared through the slot of its engine context
// (Engine/EngineContext.h; an SE_SharedInstance slot, so two first callers never make two), made by the
// context's first Initialize and destroyed by its last Uninitialize; destruction un-initialises it, which
// stops and joins the engine thread. It holds one reference on the mailbox; each player holds one more.
// Players are made by the player factory of the controller's context (CSE_EngineContext::SetPlayerFactory),
// which the player layer sets there, so this layer needs nothing from the layers above it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Base/Base.h"
#include "Engine/ConfigData.h"
#include "Engine/MailBox.h"
#include "OSAL/Lock.h"
#include "OSAL/WaitableObj.h"
#include "SM/ExecContext.h"
#include "SM/SharedInstance.h"

namespace SE {

class CEngineController;
class CSE_EngineContext;
class ISE_RuvuvIvizud;

// Where one engine context's controller lives.
using SE_EngineControllerSlot = SE_SharedInstance<CEngineController>;

class ISE_EngineController : public virtual ISE_Base {
 public:
  // The default context's controller, made with one reference when there is none; the existing one is
  // returned without a reference added. Null when memory is short. Kept for the outermost callers; the
  // engine reaches its controller through its context.
  static ISE_EngineController* CreateEngineController();

  // Starts the engine thread and the mailbox with a copy of record: 0x70000 (also when already
  // initialised), 0x80070000 when a part cannot be made.
  virtual SE_Result Initialize(const _tsConfigData& record) = 0;
  // Stops and joins the engine thread, discarding what is still queued, and releases the mailbox.
  virtual void UnInitialize() = 0;
  // A new player bound to the mailbox with the start-up record, one reference for the caller: 0x70000, or
  // 0x80070000 without a mailbox, without a player factory on the controller's context or when the factory
  // fails.
  virtual SE_Result CreatePlayer(ISE_RuvuvIvizud** out) = 0;

 protected:
  ~ISE_EngineController() override = default;
};

class CEngineController final : public ISE_EngineController {
 public:
  SE_Result Initialize(const _tsConfigData& record) override;
  void UnInitialize() override;
  SE_Result CreatePlayer(ISE_RuvuvIvizud** out) override;

  // The controller of slot, which belongs to context, made with one reference when there is none; the
  // existing one is returned without a reference added. Null when memory is short.
  static ISE_EngineController* CreateEngineController(SE_EngineControllerSlot& slot, CSE_EngineContext& context);
  // The default context's slot (CSE_EngineContext::Default().ControllerSlot()).
  static SE_EngineControllerSlot& DefaultSlot();

  // True on the engine thread of the default context's current controller.
  static bool SE_OnEngineThread();
  // True on the engine thread of slot's current controller.
  static bool SE_OnEngineThread(SE_EngineControllerSlot& slot);

  // The mailbox (no reference added), or null before Initialize and after UnInitialize.
  CMailBox* SE_GetMailBox() const { return m_mailBox.Get(); }
  // The copy of the start-up record (its final flag byte is always 0).
  const _tsConfigData& SE_GetConfigData() const { return m_config; }
  bool SE_IsInitialized() const { return m_initialized.load(); }

 private:
  SE_MAKE_FRIENDS;
  CEngineController(SE_EngineControllerSlot& slot, CSE_EngineContext& context) : m_slot(&slot), m_context(&context) {}
  ~CEngineController() override;

  SE_EngineControllerSlot* m_slot;  // the slot this controller was made in
  CSE_EngineContext* m_context;     // the context whose players it makes

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_engineLock;
  SE_Ref<SE_OSAL::ISE_OSAL_WaitableObj> m_waitable;  // made and released with the controller, never waited on
  SE_Ref<CSMExecContext> m_engine;  // the engine thread's task runner
  std::atomic<bool> m_initialized{false};
  SE_Ref<CMailBox> m_mailBox;
  _tsConfigData m_config;
};

}  // namespace SE
