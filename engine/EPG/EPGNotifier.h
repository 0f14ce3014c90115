// CSE_EPGNotifier: the one mailbox reader of every guide object.
//
// All guide work runs on the engine thread. A guide object (query, channel batch fetcher, search request)
// that wants something done posts a guide message for a target object through SE_PostEPGMsg from any
// thread; the engine mailbox queues it (holding a reference on the target) and later hands it back to this
// notifier on the engine thread, which passes it to the target's ISE_SMNotify interface (id 101). A message
// has a target, an id (SE_EPGMsg in EPG/EPGResults.h), an optional object, a 32-bit value and a second
// 32-bit word (value2) that tells a current message from a stale one where the receiver needs that.
//
// Subscriptions. The mailbox delivers a message only while a reader is subscribed for its target: every
// guide object registers itself (SE_RegisterNotify with 1) when it is made and unregisters (0) when it is
// done or destroyed, so messages still on their way to a finished object are dropped. Subscriptions do not
// hold references on their objects; each object unregisters before it goes.
//
// Ownership. The notifier holds one reference on the mailbox. The query manager makes it and keeps it;
// queries, fetchers and the search request hold a reference each, and unregister from the mailbox before
// releasing it, so the notifier outlives every subscription naming it. The object carried by a message is
// not kept alive by the queue: the poster keeps its own reference until the target has handled it.
//
// The manager. Guide objects reach the manager that made the notifier through SE_AcquireManager, which
// hands out a reference for the duration of a call, or nothing once the manager is going: the manager
// forgets itself here (SE_ForgetManager) when it is destroyed, so queries that outlive it see no manager.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "Engine/MailBox.h"
#include "OSAL/Lock.h"
#include "SM/ExecContext.h"

class CSE_EPGQueryManager;

class CSE_EPGNotifier final : public SE::ISE_MailBoxReader, public virtual ISE_Base {
 public:
  // A new notifier over mailbox (a reference is added) for manager (not referenced, may be null); one
  // reference for the caller, or null when mailbox is null or memory is short.
  static CSE_EPGNotifier* SE_Create(CSE_EPGQueryManager* manager, SE::ISE_MailBox* mailbox);

  // Queues message id for target with object (may be null; not kept alive by the queue) and value. 0, or
  // -1 when the mailbox refuses it (a null target is refused: such a message could never be delivered).
  int32_t SE_PostEPGMsg(ISE_SMNotify* target, uint32_t id, ISE_BaseEx* object, uint32_t value, uint32_t value2 = 0);
  // subscribe 1: this notifier becomes the mailbox reader for target; 0: it stops being one. 0 when the
  // mailbox took the change, else -1. Unsubscribing from another thread than the engine thread waits
  // until a delivery in progress has returned.
  int32_t SE_RegisterNotify(ISE_SMNotify* target, uint8_t subscribe);

  // The manager that made the notifier, with a reference for the caller; empty when there is none or it
  // is being destroyed.
  SE_Ref<CSE_EPGQueryManager> SE_AcquireManager();
  // The manager is going: SE_AcquireManager gives nothing from now on.
  void SE_ForgetManager();

  void OnMailBoxMessage(void* message) override;
  void OnTimerExpired() override {}

 private:
  SE_MAKE_FRIENDS;
  CSE_EPGNotifier(CSE_EPGQueryManager* manager, SE::ISE_MailBox* mailbox);
  ~CSE_EPGNotifier() override;

  bool Init();

  SE_Ref<SE::ISE_MailBox> m_pMailBox;
  CSE_EPGQueryManager* m_pManager;  // not referenced; under m_pLock
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
};
