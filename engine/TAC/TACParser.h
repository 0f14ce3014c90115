// CSE_TACParser: turns one account-service reply into session state and listener calls.
//
// Data flow. The reply handler (TACHttpResponse.h) makes one parser for each completed reply and calls the
// processing operation of the reply's operation kind with the mapped result; the reply cache makes one
// without a listener to replay a cached reply (InitWithCachedResponse); the channel-list helper makes one
// to hand a cached list to the listener. The parser turns the reply's JSON body into a key-value set with
// the account key table (CreateKeyValueSet), passes it to the helper that owns that kind of data (login
// helper, device-list helper, channel-list helper: UpdatePropset), stores fresh replies in the reply cache
// with their ETag, sets the session's status bytes and tells SE::ISE_TACListener.
//
// Results: each Process operation takes the mapped result by reference, may replace it, and returns the
// final value. 0x800a000e ("log in again") never reaches the listener from here: the reply handler deals
// with it. A re-login ends here too: the profile reply after a re-login re-sends the held-back requests;
// a failed re-login reports every held-back request to the listener and drops it (ReportHeldBack), so no
// request waits for a login that is not coming.
//
// Threads: a parser lives for one reply on the HTTP connection thread that carried it, or for one cached
// replay on the caller's thread. It holds no lock while it calls the listener. Replies hold secrets (the
// ticket, device passwords): nothing here logs them.
#pragma once

#include <cstdint>
#include <vector>

#include "Json/KeyValueSet.h"
#include "SM/PropSet.h"
#include "TAC/TACSession.h"
#include "UAL/Desc.h"

class CSE_TACSessionEx;
class CSE_TACCache;
struct STACRequest;

class CSE_TACParser {
 public:
  // session and listener may be null; a reference is taken on cache (may be null) until destruction.
  CSE_TACParser(CSE_TACSessionEx* session, SE::ISE_TACListener* listener, CSE_TACCache* cache);
  ~CSE_TACParser();
  CSE_TACParser(const CSE_TACParser&) = delete;
  CSE_TACParser& operator=(const CSE_TACParser&) = delete;

  // The JSON text as a key-value set with the account key table, one reference for the caller; null for
  // an empty text or a text that is not JSON.
  static CSE_KeyValueSet* CreateKeyValueSet(const CSE_UAL_Desc8& text);
  // Applies a parsed reply of operation 1, 3, 4, 5, 8, 9 or 10 to the session through its helper; set is
  // the device or channel of the request, context the favourite list id (CSE_UAL_Desc8*) of operation 10.
  // The helper's result; 0x800a0001 for a null reply, no session, another operation or a missing helper.
  SE::SE_Result UpdatePropset(const SE::ETACOperationType& operation, const CSE_KeyValueSet* reply,
                              ISE_SMPropSet* set, void* context);
  // Parses the record's reply bytes and applies them; with store 1 a success writes the text and etag to
  // the operation's cache file. 0x800a0001 without reply bytes or JSON, else UpdatePropset's result.
  SE::SE_Result ParseHttpData(const STACRequest* record, const SE::ETACOperationType& operation, uint8_t store,
                              const CSE_UAL_Desc8* etag);

  // One operation per reply kind; each returns the final result (also left in result).
  SE::SE_Result ProcessLoginResponse(const STACRequest* record, SE::SE_Result& result);
  SE::SE_Result ProcessGetMemberInfo(const STACRequest* record, SE::SE_Result& result);
  SE::SE_Result ProcessGetBoxListResponse(const STACRequest* record, SE::SE_Result& result, uint8_t fresh);
  SE::SE_Result ProcessBoxEditResponse(const STACRequest* record, SE::SE_Result& result);
  SE::SE_Result ProcessGetFavListResponse(STACRequest* record, SE::SE_Result& result, uint8_t fresh);
  SE::SE_Result ProcessGetMasterListResponse(STACRequest* record, SE::SE_Result& result, uint8_t fresh);
  SE::SE_Result ProcessUpdateFavAddResponse(const STACRequest* record, SE::SE_Result& result);
  SE::SE_Result ProcessUpdateFavDelResponse(const STACRequest* record, SE::SE_Result& result);
  SE::SE_Result ProcessUpdateFavReorderResponse(const STACRequest* record, SE::SE_Result& result);
  SE::SE_Result ProcessUpdateFavListResponse(const STACRequest* record, SE::SE_Result& result);

  // Tells the listener about the favourite lists (operation 8) or the master list (9): the session's
  // first favourite list (result 0xa0004, or 0xa000a without one) or its master list (result 0xa0005),
  // through OnGetChannelsComplete, or with cached 1 through OnTACRequestComplete (18 or 17).
  void SE_NotifyGetChannel(const SE::ETACOperationType& operation, SE::SE_Result& result, uint8_t fresh,
                           uint8_t cached);

  // A login that did not succeed (failed reply, failed profile request, or a re-login that could not be
  // started): login status 3, the re-login flag cleared, every held-back request reported with result
  // (or, for one whose cached copy went out already, as 16, 17 or 18 with status 3) and dropped; with
  // none held back the login itself is reported (1, result).
  void LoginFailed(SE::SE_Result result);
  // Reports records that will not be sent (one reference each, released here): as 16/17/18 with status 3
  // when a cached copy went out, else as their operation with result.
  void ReportHeldBack(std::vector<SE_Ref<STACRequest>>& records, SE::SE_Result result);

 private:
  CSE_TACSessionEx* m_pSession;      // not counted
  SE::ISE_TACListener* m_pListener;  // not counted, may be null
  SE_Ref<CSE_TACCache> m_pCache;     // may be null
};
