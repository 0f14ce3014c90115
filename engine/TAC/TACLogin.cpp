/*
 * Builds the requests that open, describe and end an account session, and keeps the member profile
 * that their replies fill. Requests take method and path from the configuration, with built-in
 * values when that look-up fails. On the reply side a login reply puts a fresh profile set in
 * place and passes ticket and member id to the session; a later profile reply fills that same set.
 * The set sits in one slot shared between threads, which the reply methods change through
 * PutMemberInfo and read through TakeMemberInfo.
 */
#include "TAC/TACLogin.h"

#include <utility>

#include "OSAL/Lock.h"
#include "TAC/TACHelper.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

CSE_TACLogin::CSE_TACLogin(CSE_TACSessionEx* session, SE::ISE_TACListener* listener)
    : m_pSession(session),
      m_pListener(listener),
      m_pLock(SE_Ref<SE_OSAL::ISE_OSAL_Lock>::Adopt(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock())) {}

CSE_TACLogin::~CSE_TACLogin() {
  m_pMemberInfo.Reset();
  m_pLock.Reset();
}

// The extra reference is taken while the lock is held; otherwise PutMemberInfo on another thread
// could release the set between the read and the count. Null also comes back when the lock could
// not be taken. The caller releases what it gets.
ISE_SMPropSet* CSE_TACLogin::TakeMemberInfo() const {
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || !m_pMemberInfo) return nullptr;
  return SE_Ref<ISE_SMPropSet>(m_pMemberInfo).Detach();
}

void CSE_TACLogin::PutMemberInfo(ISE_SMPropSet* set) {
  SE_Ref<ISE_SMPropSet> old = SE_Ref<ISE_SMPropSet>::Adopt(set);  // the caller's reference
  {
    SE_OSAL::SE_LockGuard held(m_pLock.Get());
    std::swap(old, m_pMemberInfo);
  }
  // The old set is let go after the lock is given up, so whatever its destruction runs does not
  // run under the lock.
  old.Reset();
}

SE_Result CSE_TACLogin::BuildLoginRequestBody(const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password,
                                              const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy,
                                              CSE_UAL_Desc8& out) {
  // Every value is URL-encoded, so an "&" or "=" in any of them (the context and policy code included)
  // stays inside its own pair.
  const struct {
    const char* name;
    const CSE_UAL_Desc8& value;
  } pairs[] = {{"context=", context}, {"&policy_code=", policy}, {"&email_address=", email}, {"&password=", password}};
  // Built aside and appended at the end, so a value that fails to encode leaves out as it was. A
  // password "a&b" goes in as "a%26b".
  CSE_UAL_Desc8 form;
  for (const auto& p : pairs) {
    form += p.name;
    if (SE::SE_Failed(ISE_TAC_Helper::AppendFormValue(p.value, form))) return SE::SE_TAC_URL_ENCODING;
  }
  out += form;
  return 0;
}

SE_Result CSE_TACLogin::LoginToBackEnd(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                       const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password,
                                       const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy,
                                       SE_HTTP::ISE_HttpRequest** out) {
  if (!connection || !configuration || !out) return SE_TAC_FAIL;
  CSE_UAL_Desc8 body;
  SE_Result r = BuildLoginRequestBody(email, password, context, policy, body);
  if (SE::SE_Failed(r)) return r;
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_POST;
  // The look-up may have touched path or method before failing, so the fallback sets both again.
  if (SE::SE_Failed(ISE_TAC_Helper::GetHTTPRequestParams("member", "login", path, method, configuration))) {
    path = "v1/identitypoint.json";
    method = SE_HTTP::SE_HTTP_POST;
  }
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, &body, out);
}

SE_Result CSE_TACLogin::GetMemberInfo(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                      const CSE_UAL_Desc8& authorization, const CSE_UAL_Desc8& memberId,
                                      SE_HTTP::ISE_HttpRequest** out) {
  if (!connection || !configuration || !out) return SE_TAC_FAIL;
  // The authorization value is checked for presence here; it is not put into the request by this
  // method.
  if (authorization.Length() == 0) return SE::SE_TAC_LOGIN_NEEDED;
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_GET;
  // An absent id is handed over as empty text, not as a null pointer.
  if (SE::SE_Failed(ISE_TAC_Helper::GetHTTPRequestParams("member", "profile", path, method, configuration,
                                                         memberId.Data() ? memberId.Data() : ""))) {
    path = "v1.1/member/";
    ISE_TAC_Helper::AppendPathSegment(memberId.Data(), path);
    path += ".json";
    method = SE_HTTP::SE_HTTP_GET;
  }
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, nullptr, out);
}

SE_Result CSE_TACLogin::Logout(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                               const CSE_UAL_Desc8& ticket, SE_HTTP::ISE_HttpRequest** out) {
  // An empty ticket is refused first, since the fallback path would otherwise end at "v1/ticket/"
  // and name no ticket.
  if (!connection || !configuration || !out || ticket.Length() == 0) return SE_TAC_FAIL;
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_DELETE;
  if (SE::SE_Failed(ISE_TAC_Helper::GetHTTPRequestParams("member", "logout", path, method, configuration,
                                                         ticket.Data()))) {
    path = "v1/ticket/";
    ISE_TAC_Helper::AppendPathSegment(ticket.Data(), path);
    method = SE_HTTP::SE_HTTP_DELETE;
  }
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, nullptr, out);
}

// ---- replies -------------------------------------------------------------------------------------------

SE_Result CSE_TACLogin::SetTicketAndMemberId(const CSE_KeyValueSet* reply) {
  if (!reply) return SE_TAC_FAIL;
  // A new login starts a new, empty profile; a set handed out before keeps the old one.
  auto profile = SE_Ref<TACPropset>::Adopt(
      TACPropset::SE_CreateInstance(SE::MemberInfoPropIdKeyTable, nullptr, SE::kMemberInfoPropIdRows));
  // Runs before the null check: if no profile could be made, the slot is emptied and the former
  // login's profile does not linger.
  PutMemberInfo(SE_Ref<TACPropset>(profile).Detach());  // the login state's reference; profile keeps this call's
  if (!profile) return SE_TAC_FAIL;
  CSE_UAL_Desc8 ticket, member;
  if (SE::SE_Failed(reply->GetKeyValue(SE::SE_TACKey::Ticket, ticket))) return SE_TAC_FAIL;
  if (SE::SE_Failed(profile->SE_SetProperty(SE::SE_TACProp::Ticket, CSE_SMValue(ticket)))) return SE_TAC_FAIL;
  if (m_pSession) {
    m_pSession->SetTicket(ticket);
    m_pSession->SetBase64TicketID();
  }
  if (SE::SE_Failed(reply->GetKeyValue(SE::SE_TACKey::Identity, member))) return SE_TAC_FAIL;
  if (SE::SE_Failed(profile->SE_SetProperty(SE::SE_TACProp::MemberId, CSE_SMValue(member)))) return SE_TAC_FAIL;
  if (m_pSession) m_pSession->SetMemberId(member);
  return SE_TAC_OK;
}

SE_Result CSE_TACLogin::SetMemberInfo(const CSE_KeyValueSet* reply) {
  if (!reply) return SE_TAC_FAIL;
  auto* json = const_cast<CSE_KeyValueSet*>(reply);
  // Holding a reference keeps the set alive if another login replaces it in the slot during this
  // call.
  SE_Ref<ISE_SMPropSet> current = SE_Ref<ISE_SMPropSet>::Adopt(TakeMemberInfo());
  if (current) {
    // The set made at the login reply takes the profile behind it.
    SE_Ref<TACPropset> view = SE_QueryInterface<TACPropset>(current.Get(), SE_IID::TACPropSet);
    if (!view) return SE_TAC_FAIL;
    view->SE_SetKeyValueSet(json);
    return SE_TAC_OK;
  }
  // No set is in the slot yet, so one is made around the profile; PutMemberInfo takes over its
  // creation reference, and nothing is released here.
  TACPropset* profile = TACPropset::SE_CreateInstance(SE::MemberInfoPropIdKeyTable, json, SE::kMemberInfoPropIdRows);
  if (!profile) return SE_TAC_FAIL;
  PutMemberInfo(profile);
  return SE_TAC_OK;
}
