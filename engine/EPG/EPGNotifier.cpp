/*
 * Turns calls from guide objects into mailbox messages, and each delivered message back into a
 * call on its target. Posting packs object and target into the mailbox's parameter record and
 * delivery unpacks them from the mirrored fields, so the two must change together. The manager is
 * held as a bare pointer, guarded by the lock and lent out only as a counted reference.
 */
#include "EPG/EPGNotifier.h"

#include "EPG/EPGQueryManager.h"
#include "EPG/EPGResults.h"

CSE_EPGNotifier* CSE_EPGNotifier::SE_Create(CSE_EPGQueryManager* manager, SE::ISE_MailBox* mailbox) {
  if (!mailbox) return nullptr;
  return SE_MakeInit<CSE_EPGNotifier>([](CSE_EPGNotifier* n) { return n->Init(); }, manager, mailbox).Detach();
}

bool CSE_EPGNotifier::Init() {
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return static_cast<bool>(m_pLock);
}

SE_Ref<CSE_EPGQueryManager> CSE_EPGNotifier::SE_AcquireManager() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  // The bare pointer keeps nothing alive, so a reference is handed out only if the count can still
  // be raised; the lock stops SE_ForgetManager from clearing the pointer in between.
  if (!held || !m_pManager || !m_pManager->TryAddRef()) return SE_Ref<CSE_EPGQueryManager>();
  return SE_Ref<CSE_EPGQueryManager>::Adopt(m_pManager);
}

void CSE_EPGNotifier::SE_ForgetManager() {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  m_pManager = nullptr;
}

CSE_EPGNotifier::CSE_EPGNotifier(CSE_EPGQueryManager* manager, SE::ISE_MailBox* mailbox)
    : m_pMailBox(mailbox), m_pManager(manager) {}

CSE_EPGNotifier::~CSE_EPGNotifier() {
  m_pMailBox.Reset();
  m_pLock.Reset();
}

int32_t CSE_EPGNotifier::SE_PostEPGMsg(ISE_SMNotify* target, uint32_t id, ISE_BaseEx* object, uint32_t value,
                                       uint32_t value2) {
  if (!target) return SE::SE_EPG_FAIL;
  // The object and the target are held while the message is handed over; the mailbox adds its own
  // reference on the target for as long as the message is queued.
  SE_Ref<ISE_BaseEx> heldObject(object);
  SE_Ref<ISE_SMNotify> heldTarget(target);
  ISE_SMNotify::SParams params;
  params.sender = object;
  params.messageId = id;
  params.data = target;
  params.value = value;
  params.value2 = value2;
  return SE::SE_Succeeded(m_pMailBox->OnNotify(params)) ? SE::SE_EPG_OK : SE::SE_EPG_FAIL;
}

int32_t CSE_EPGNotifier::SE_RegisterNotify(ISE_SMNotify* target, uint8_t subscribe) {
  if (!target) return SE::SE_EPG_FAIL;
  ISE_Base* owner = target;
  const SE::SE_Result r =
      subscribe == 1 ? m_pMailBox->SubscribeReader(this, owner, 1) : m_pMailBox->UnsubscribeReader(this, owner);
  return SE::SE_Succeeded(r) ? SE::SE_EPG_OK : SE::SE_EPG_FAIL;
}

void CSE_EPGNotifier::OnMailBoxMessage(void* message) {
  auto* m = static_cast<SE::SMailBoxMessage*>(message);
  if (!m || !m->data) return;
  ISE_SMNotify::SParams params;
  params.messageId = m->messageId;
  // Sender and data swap roles here: SE_PostEPGMsg sent the object as sender and the target as
  // data, while the receiver finds the object in data.
  params.data = m->sender;
  params.value = m->value;
  params.value2 = m->value2;
  SE_Ref<ISE_BaseEx> object(m->sender);
  SE_Ref<ISE_SMNotify> target = SE_QueryInterface<ISE_SMNotify>(m->data, SE_IID::SMNotify);
  if (target) target->OnNotify(params);
}
