#include "EPG/EPGNotifier.h"

#include <new>

#include "EPG/EPGResults.h"

CSE_EPGNotifier* CSE_EPGNotifier::SE_Create(CSE_EPGQueryManager* manager, SE::ISE_MailBox* mailbox) {
  if (!mailbox) return nullptr;
  return SE_InitNewObject(new (std::nothrow) CSE_EPGNotifier(manager, mailbox));
}

CSE_EPGNotifier::CSE_EPGNotifier(CSE_EPGQueryManager* manager, SE::ISE_MailBox* mailbox)
    : m_pMailBox(mailbox), m_pManager(manager) {
  m_pMailBox->AddRef();
}

CSE_EPGNotifier::~CSE_EPGNotifier() { m_pMailBox->ReleaseRef(); }

int32_t CSE_EPGNotifier::SE_PostEPGMsg(ISE_SMNotify* target, uint32_t id, ISE_BaseEx* object, uint32_t value) {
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
  params.data = m->sender;
  params.value = m->value;
  SE_Ref<ISE_BaseEx> object(m->sender);
  SE_Ref<ISE_SMNotify> target = SE_QueryInterface<ISE_SMNotify>(m->data, SE_IID::SMNotify);
  if (target) target->OnNotify(params);
}
