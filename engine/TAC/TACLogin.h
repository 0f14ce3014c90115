// CSE_TACLogin: builds the login, member-profile and logout requests and keeps the member-profile set.
//
// The profile set is a TACPropset over the member map (properties 511-519, 528, 529 from the profile's
// JSON; 525 ticket and 526 member id set explicitly). The reply side (ticket and member id from a login
// reply, the profile from a profile reply) fills it; SE_GetMemberInfo hands it out with a reference. The
// slot is guarded by the helper's lock, since replies arrive on HTTP threads while callers read it.
// The password and the ticket are secrets: never logged.
#pragma once

#include <cstdint>

#include "Config/ConfigService.h"
#include "HTTP/Http.h"
#include "Json/KeyValueSet.h"
#include "OSAL/Lock.h"
#include "SM/PropSet.h"
#include "TAC/TACSession.h"

class CSE_TACSessionEx;

class CSE_TACLogin {
 public:
  CSE_TACLogin(CSE_TACSessionEx* session, SE::ISE_TACListener* listener);
  virtual ~CSE_TACLogin();
  // True when the helper's lock exists.
  bool IsValid() const { return static_cast<bool>(m_pLock); }

  // The login request (POST of the form body; built-in path "v1/identitypoint.json" when the look-up
  // fails). 0xa0000, 0x800a0001 (missing argument), 0x800a0008 (URL encoding), or the creation failure.
  SE::SE_Result LoginToBackEnd(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                               const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password,
                               const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy,
                               SE_HTTP::ISE_HttpRequest** out);
  // Appends "context=..&policy_code=..&email_address=..&password=.." (e-mail and password URL-encoded):
  // 0, or 0x800a0008.
  static SE::SE_Result BuildLoginRequestBody(const CSE_UAL_Desc8& email, const CSE_UAL_Desc8& password,
                                             const CSE_UAL_Desc8& context, const CSE_UAL_Desc8& policy,
                                             CSE_UAL_Desc8& out);
  // The profile request (GET); 0x800a000e without an authorization value.
  SE::SE_Result GetMemberInfo(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                              const CSE_UAL_Desc8& authorization, const CSE_UAL_Desc8& memberId,
                              SE_HTTP::ISE_HttpRequest** out);
  // The logout request (DELETE naming the ticket); 0x800a0001 for an empty ticket.
  SE::SE_Result Logout(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                       const CSE_UAL_Desc8& ticket, SE_HTTP::ISE_HttpRequest** out);

  // Reply side: the ticket and member id of a login reply, the profile of a profile reply.
  SE::SE_Result SetTicketAndMemberId(const CSE_KeyValueSet* reply);
  SE::SE_Result SetMemberInfo(const CSE_KeyValueSet* reply);

  // The profile set, no reference added (null before the first login reply or cached profile). Only for
  // callers that know no reply replaces it meanwhile; others use TakeMemberInfo.
  ISE_SMPropSet* GetMemberInfo() const { return m_pMemberInfo.Get(); }
  // The profile set with a reference for the caller, or null.
  ISE_SMPropSet* TakeMemberInfo() const;
  // Replaces the profile set (the helper takes over the caller's reference; null drops it).
  void PutMemberInfo(ISE_SMPropSet* set);

 private:
  CSE_TACSessionEx* m_pSession;          // not counted
  SE::ISE_TACListener* m_pListener;      // not counted
  SE_Ref<ISE_SMPropSet> m_pMemberInfo;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_pLock;
};
