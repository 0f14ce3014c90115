// The handle the account session's owners hold: every operation goes to the session; the last reference to
// the handle closes the session (TACSessionImpl.h).

#include "Base/InterfaceTable.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

using SE::SE_Result;

// Gives null for a null handle and for a session object of another class. The pointer carries no
// reference, so it may be used only while the handle is kept alive or after taking a reference of
// one's own.
CSE_TACSessionEx* CSE_TACSessionHandle::SessionOf(SE::ISE_TACSession* handle) {
  auto* h = dynamic_cast<CSE_TACSessionHandle*>(handle);
  return h ? h->m_pSession.Get() : nullptr;
}

CSE_TACSessionHandle::~CSE_TACSessionHandle() {
  // On an owner's thread this returns once no callback of the session runs any more; inside a callback
  // (an owner letting go while it hears of a completion) the session ends after that callback.
  if (m_pSession) m_pSession->Close();
  // The reference goes only after Close. Releasing alone would not be enough: a callback in
  // progress can hold the session too, and the listener would go on hearing from it after the last
  // owner had left.
  m_pSession.Reset();
}

SE_Result CSE_TACSessionHandle::SE_GetOtherInterface(uint32_t id, void** out) {
  // Answered by the handle itself, so that whoever asks holds the handle, as every owner does.
  static constexpr SE_InterfaceRow<CSE_TACSessionHandle> kInterfaces[] = {SE_As<ISE_BaseEx>(SE_IID::BaseEx)};
  // The request is never passed on to the session. A reference obtained there would not keep the
  // handle alive, so the session would be closed under its holder as soon as the last handle went.
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE::SE_TAC_OK, SE::SE_TAC_FAIL, SE::SE_TAC_FAIL});
}

// This and the forwarding operations below use m_pSession without a check, so a handle must be
// made with a session. The pointer is set in the constructor and given up only in the destructor,
// so it holds for every call made on a live handle.
SE_Result CSE_TACSessionHandle::SE_EnumProperties(int32_t position, int32_t& id) {
  return m_pSession->SE_EnumProperties(position, id);
}
SE_Result CSE_TACSessionHandle::SE_SetProperty(int32_t id, CSE_SMValue value) {
  return m_pSession->SE_SetProperty(id, value);
}
SE_Result CSE_TACSessionHandle::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  return m_pSession->SE_GetProperty(id, value);
}

// ticket and memberId are optional and are passed on as they come, null included; the session
// decides whether a request is needed.
SE_Result CSE_TACSessionHandle::SE_Login(const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy,
                                         const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password,
                                         const CSE_UAL_Desc8* ticket, const CSE_UAL_Desc8* memberId) {
  return m_pSession->SE_Login(context, policy, email, password, ticket, memberId);
}
SE_Result CSE_TACSessionHandle::SE_Login(const CSE_UAL_Desc16& context, const CSE_UAL_Desc16& policy,
                                         const CSE_UAL_Desc16& email, const CSE_UAL_Desc16& password,
                                         const CSE_UAL_Desc16* ticket, const CSE_UAL_Desc16* memberId) {
  return m_pSession->SE_Login(context, policy, email, password, ticket, memberId);
}
// The session also has an SE_GetMemberInfo without arguments, which sends the profile request.
// Passing out selects the one that only hands over the profile already held.
SE_Result CSE_TACSessionHandle::SE_GetMemberInfo(ISE_SMPropSet** out) const { return m_pSession->SE_GetMemberInfo(out); }
// Logging out does not close the session: the handle stays usable, and only its destructor calls
// Close.
SE_Result CSE_TACSessionHandle::SE_Logout() { return m_pSession->SE_Logout(); }

SE_Result CSE_TACSessionHandle::SE_UpdateTACBox(const SE::ISE_TB_BoxProps& box, const SE::ETACUpdateType& type,
                                                uint8_t notify) {
  return m_pSession->SE_UpdateTACBox(box, type, notify);
}
SE_Result CSE_TACSessionHandle::SE_GetChannels(const SE::ETACChannelListType& kind,
                                               const SE::_tsFavConfigInfo* context) {
  return m_pSession->SE_GetChannels(kind, context);
}
SE_Result CSE_TACSessionHandle::SE_GetNextFavoriteList(const CSE_UAL_Desc8& listId,
                                                       SE::ISE_TACChannelList** out) const {
  return m_pSession->SE_GetNextFavoriteList(listId, out);
}
SE_Result CSE_TACSessionHandle::SE_UpdateFavorite(const CSE_UAL_Desc8& listId, const CSE_UAL_Desc8& favoriteId,
                                                  const ISE_SMPropSet* channel, const SE::ETACUpdateType& type,
                                                  const SE::_tsFavConfigInfo* context) {
  return m_pSession->SE_UpdateFavorite(listId, favoriteId, channel, type, context);
}
// Replaces a whole list, with count giving the number of entries in channels, whereas
// SE_UpdateFavorite above changes a single channel.
SE_Result CSE_TACSessionHandle::SE_UpdateFavoriteList(const CSE_UAL_Desc8& listId, const ISE_SMPropSet** channels,
                                                      const int32_t& count, const SE::_tsFavConfigInfo* context) {
  return m_pSession->SE_UpdateFavoriteList(listId, channels, count, context);
}

SE_Result CSE_TACSessionHandle::GetTACBoxList(const uint32_t& unused) { return m_pSession->GetTACBoxList(unused); }
// Must come before the other operations. The handle does not enforce this order; it forwards
// whatever it is given.
SE_Result CSE_TACSessionHandle::SE_Initialize(const _SE_ConfigData& config) { return m_pSession->SE_Initialize(config); }
SE_Result CSE_TACSessionHandle::SE_GetStatus(const SE::ETACOperationType& operation, uint32_t& status,
                                             uint8_t& flag) const {
  return m_pSession->SE_GetStatus(operation, status, flag);
}
// The bits of mask can be combined: 0x4 + 0x8 + 0x10 = 0x1c removes the cached device, master and
// favourite lists but keeps the credentials, which need 0x2.
SE_Result CSE_TACSessionHandle::SE_PurgeCachedData(const int32_t& mask) { return m_pSession->SE_PurgeCachedData(mask); }
