/*
 * Turns account replies into session state and listener calls. The common path runs from the
 * record's reply bytes to JSON text, to a key-value set, to the session helper that applies it,
 * and then, if asked for, into the cache. Around it sit handlers for the kinds of reply, which
 * sort out the result code, update the session and cache, and then report to the listener. Result
 * codes travel by reference and are rewritten on the way, so the order of steps matters. A login
 * takes two replies, ticket and then profile, before requests held back for a re-login go out
 * again.
 */
#include "TAC/TACParser.h"

#include <memory>

#include "Json/JsonValue.h"
#include "TAC/TACBoxOps.h"
#include "TAC/TACCache.h"
#include "TAC/TACChListsOps.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACLogin.h"
#include "TAC/TACRequest.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// A favourite update's reply code: 422 or 404 become SE_TAC_FAV_UPDATE_REFUSED, any other failure
// SE_TAC_FAIL. True when the update went through (result stays SE_TAC_OK).
bool FavUpdateDone(SE_Result& result) {
  if (result == SE::SE_TAC_HTTP_422 || result == SE::SE_TAC_EMPTY) {
    result = SE::SE_TAC_FAV_UPDATE_REFUSED;
  } else if (result != SE_TAC_OK) {
    // Success codes other than SE_TAC_OK land here too: SE_TAC_NOT_MODIFIED, say, is no valid
    // answer to an update and becomes SE_TAC_FAIL.
    result = SE_TAC_FAIL;
  }
  return result == SE_TAC_OK;
}

// The code under which a held-back request whose cached copy already went out is reported.
SE::ETACOperationType HeldCode(SE::ETACOperationType operation) {
  switch (operation) {
    case SE::TAC_OP_BOX_LIST:
      return SE::TAC_OP_BOX_LIST_HELD;
    case SE::TAC_OP_FAV_LISTS:
      return SE::TAC_OP_FAV_LISTS_HELD;
    case SE::TAC_OP_MASTER_LIST:
      return SE::TAC_OP_MASTER_LIST_HELD;
    default:
      return SE::TAC_OP_NONE;
  }
}

// The record's reply bytes as one text (empty without any).
CSE_UAL_Desc8 ReplyText(const STACRequest* record) {
  ISE_SMData* bytes = record ? record->m_pReplyBytes.Get() : nullptr;
  if (!bytes || bytes->SE_ActualLength() == 0) return CSE_UAL_Desc8();
  return CSE_UAL_Desc8(bytes->SE_Data(), bytes->SE_ActualLength());
}

// Replaces the record's reply bytes by text (made when absent): true on success.
bool PutReplyText(STACRequest* record, const CSE_UAL_Desc8& text) {
  // Lets a cached body stand in for the reply, so ParseHttpData reads both alike. On false the
  // record may be left without bytes, and both callers turn that into SE_TAC_FAIL.
  if (!record->m_pReplyBytes && SE::SE_Failed(ISE_SMData::SE_SMNewData(record->m_pReplyBytes.Out()))) {
    record->m_pReplyBytes.Reset();
    return false;
  }
  return record->m_pReplyBytes && record->m_pReplyBytes->SE_SetData(text.Data(), text.Length()) == 1;
}

}  // namespace

CSE_TACParser::CSE_TACParser(CSE_TACSessionEx* session, SE::ISE_TACListener* listener, CSE_TACCache* cache)
    : m_pSession(session), m_pListener(listener), m_pCache(cache) {}

CSE_TACParser::~CSE_TACParser() { m_pCache.Reset(); }

// ---- parsing and applying ----------------------------------------------------------------------------

CSE_KeyValueSet* CSE_TACParser::CreateKeyValueSet(const CSE_UAL_Desc8& text) {
  // Gives back a set with one reference for the caller, or null for empty text, text that does not
  // parse, or a refused key table.
  if (text.Length() == 0) return nullptr;
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* root = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(text, &root)) || !root) return nullptr;
  std::unique_ptr<SE_Json::SE_Value> tree(root);
  auto set = SE_Ref<CSE_KeyValueSet>::Adopt(CSE_KeyValueSet::GetInstance(tree.get(), 0, 0));
  if (set && SE::SE_Failed(set->SetLocalKeyDetails(SE::TacKeyValueTable(), SE::SE_TACKey::End))) return nullptr;
  return set.Detach();
}

// Picks the session helper that applies the data. set and context matter for added devices and
// favourites; the other operations may pass null. Edits, deletions, reorderings and list
// replacements have no case, because their handlers do not parse through here, and asking for them
// gives SE_TAC_FAIL.
SE_Result CSE_TACParser::UpdatePropset(const SE::ETACOperationType& operation, const CSE_KeyValueSet* reply,
                                       ISE_SMPropSet* set, void* context) {
  if (!reply || !m_pSession) return SE_TAC_FAIL;
  CSE_TACLogin* login = m_pSession->LoginHelper();
  CSE_TACBoxOps* boxes = m_pSession->BoxOps();
  CSE_TACChListsOps* channels = m_pSession->ChListsOps();
  switch (operation) {
    case SE::TAC_OP_LOGIN:
      return login ? login->SetTicketAndMemberId(reply) : SE_TAC_FAIL;
    case SE::TAC_OP_BOX_LIST:
      return boxes ? boxes->CreateListTACBoxes(reply) : SE_TAC_FAIL;
    case SE::TAC_OP_MEMBER_INFO:
      return login ? login->SetMemberInfo(reply) : SE_TAC_FAIL;
    case SE::TAC_OP_ADD_BOX:
      return boxes ? boxes->SetMemberTBId(reply, set) : SE_TAC_FAIL;
    case SE::TAC_OP_FAV_LISTS:
      return channels ? channels->CreateListTACFavorites(reply) : SE_TAC_FAIL;
    case SE::TAC_OP_MASTER_LIST:
      return channels ? channels->CreateTACMasterList(reply) : SE_TAC_FAIL;
    case SE::TAC_OP_ADD_FAV:
      return channels ? channels->UpdateAddedFav(reply, set, context) : SE_TAC_FAIL;
    default:
      return SE_TAC_FAIL;
  }
}

SE_Result CSE_TACParser::ParseHttpData(const STACRequest* record, const SE::ETACOperationType& operation,
                                       uint8_t store, const CSE_UAL_Desc8* etag) {
  if (!record || !record->m_pReplyBytes) return SE_TAC_FAIL;
  const CSE_UAL_Desc8 text = ReplyText(record);
  // A text that did not take in the whole reply is refused rather than parsed in part.
  if (text.Length() != record->m_pReplyBytes->SE_ActualLength()) return SE_TAC_FAIL;
  SE_Ref<CSE_KeyValueSet> reply = SE_Ref<CSE_KeyValueSet>::Adopt(CreateKeyValueSet(text));
  if (!reply) return SE_TAC_FAIL;
  SE_Result r = UpdatePropset(operation, reply.Get(), record->m_pSet.Get(),
                              operation == SE::TAC_OP_ADD_FAV ? record->m_pListId : nullptr);
  // Stored after the helper has accepted it, so a reply that cannot be applied does not replace
  // the cached copy. The raw text is passed on, and a null etag goes in as an empty one.
  if (SE::SE_Succeeded(r) && store == 1 && m_pCache)
    m_pCache->SetCachedData(operation, etag ? *etag : CSE_UAL_Desc8(), text);
  return r;
}

// ---- login and profile -------------------------------------------------------------------------------

void CSE_TACParser::ReportHeldBack(std::vector<SE_Ref<STACRequest>>& records, SE_Result result) {
  for (SE_Ref<STACRequest>& r : records) {
    if (!r) continue;
    if (m_pListener) {
      // The receiver already has the cached copy, so it gets the held code with fixed values
      // instead of the login's result; a request without a copy gets its own operation code and
      // the failure.
      if (r->m_cached == 1) m_pListener->OnTACRequestComplete(HeldCode(r->m_operation), 3, 0, nullptr);
      else m_pListener->OnTACRequestComplete(r->m_operation, result, 1, nullptr);
    }
    r.Reset();
  }
  records.clear();
}

void CSE_TACParser::LoginFailed(SE_Result result) {
  // Status changes before the callbacks, so a listener that asks the session finds the failure.
  // FinishRelogin with 0 hands over the held-back requests. If there are some, the failure is
  // reported through them and not as a login; with none, the login itself is reported.
  if (m_pSession) m_pSession->SE_SetStatus(SE::TAC_OP_LOGIN, 3, 0);
  std::vector<SE_Ref<STACRequest>> held;
  if (m_pSession) m_pSession->FinishRelogin(0, held);
  if (held.empty()) {
    if (m_pListener) m_pListener->OnTACRequestComplete(SE::TAC_OP_LOGIN, result, 1, nullptr);
    return;
  }
  ReportHeldBack(held, result);
}

// Success is silent towards the listener here: the ticket is stored and the profile request goes
// out, whose reply is handled by ProcessGetMemberInfo. A failure of the login, of the parsing or
// of sending the profile request ends in LoginFailed.
SE_Result CSE_TACParser::ProcessLoginResponse(const STACRequest* record, SE_Result& result) {
  if (!record) return result;
  if (SE::SE_Succeeded(result)) {
    // Store is 0, which keeps the reply with the ticket out of the cache.
    SE_Result r = ParseHttpData(record, SE::TAC_OP_LOGIN, 0, nullptr);
    // With the ticket stored, the profile comes next; the listener hears of the login after it.
    if (SE::SE_Succeeded(r) && m_pSession) r = m_pSession->SE_GetMemberInfo();
    if (SE::SE_Succeeded(r) && m_pSession) {
      m_pSession->SE_SetStatus(SE::TAC_OP_LOGIN, 2, 1);
      return result;
    }
    result = SE::SE_Failed(r) ? r : SE_TAC_FAIL;
  }
  LoginFailed(result);
  return result;
}

SE_Result CSE_TACParser::ProcessGetMemberInfo(const STACRequest* record, SE_Result& result) {
  if (!record) return result;
  if (SE::SE_Succeeded(result)) {
    const SE_Result r = ParseHttpData(record, SE::TAC_OP_MEMBER_INFO, 1, nullptr);
    if (SE::SE_Failed(r)) result = r;
  }
  // Read before FinishRelogin clears it, because the last call below still has to tell a re-login
  // from a first login.
  const bool relogin = m_pSession && m_pSession->IsReloginPending();
  if (m_pSession && SE::SE_Succeeded(result)) {
    // The held-back requests go out again with the new ticket; the flag is cleared in the same step, so
    // no request sent meanwhile is left waiting.
    std::vector<SE_Ref<STACRequest>> unsent;
    if (relogin) m_pSession->FinishRelogin(1, unsent);
    ReportHeldBack(unsent, SE::SE_TAC_SEND_REFUSED);
    // Credentials are cached once the profile has arrived too, so a login that fails halfway does
    // not get this far.
    if (m_pCache) m_pCache->CacheLoginCredentials();
  } else if (relogin) {
    // No profile after a re-login: the held-back requests are reported, not kept waiting.
    std::vector<SE_Ref<STACRequest>> held;
    m_pSession->FinishRelogin(0, held);
    ReportHeldBack(held, result);
  }
  if (m_pListener)
    m_pListener->OnTACRequestComplete(relogin ? SE::TAC_OP_RELOGIN_DONE : SE::TAC_OP_LOGIN, result, 1, nullptr);
  return result;
}

// ---- device list -------------------------------------------------------------------------------------

SE_Result CSE_TACParser::ProcessGetBoxListResponse(const STACRequest* record, SE_Result& result, uint8_t fresh) {
  if (!record) return result;
  bool giveList = false;
  // With m_cached at 1 this branch changes nothing: SE_TAC_NOT_MODIFIED goes on to the listener
  // under the held code with a null list, as the receiver already has the data.
  if (result == SE::SE_TAC_NOT_MODIFIED) {
    // The service's copy has not changed: without a cached copy handed out yet, the file is the answer.
    if (record->m_cached != 1) {
      CSE_UAL_Desc8 body;
      SE_Result r = m_pCache ? m_pCache->GetCachedData(SE::TAC_OP_BOX_LIST, nullptr, &body, 0) : SE_TAC_FAIL;
      if (SE::SE_Succeeded(r)) {
        SE_Ref<CSE_KeyValueSet> reply = SE_Ref<CSE_KeyValueSet>::Adopt(CreateKeyValueSet(body));
        r = reply ? UpdatePropset(SE::TAC_OP_BOX_LIST, reply.Get(), nullptr, nullptr) : SE_TAC_FAIL;
        // A body that parsed is enough to hand out the session's list, even if applying it failed;
        // result then carries the failure.
        giveList = reply && m_pSession;
      }
      result = r;
    }
  } else if (result == SE::SE_TAC_EMPTY) {
    // The member has no devices.
    if (m_pCache) m_pCache->SE_PurgeCachedData(CSE_TACCache::kPurgeBoxList);
    // File and session list are cleared together; otherwise a later unchanged reply could bring
    // the old devices back from the file.
    if (m_pSession) m_pSession->CleanupBoxList();
    giveList = m_pSession != nullptr;
  } else if (result == SE_TAC_OK) {
    const CSE_UAL_Desc8 etag = m_pSession ? m_pSession->ETag(SE::TAC_OP_BOX_LIST) : CSE_UAL_Desc8();
    result = ParseHttpData(record, SE::TAC_OP_BOX_LIST, 1, &etag);
    giveList = m_pSession != nullptr;
  }
  if (m_pSession) m_pSession->SE_SetStatus(SE::TAC_OP_BOX_LIST, SE::SE_Failed(result) ? 3 : 2, fresh);
  if (result == SE::SE_TAC_LOGIN_NEEDED || !m_pListener) return result;
  SE_Ref<SE_UAL::ISE_UAL_List> list(giveList ? m_pSession->BoxList() : nullptr);
  if (record->m_cached == 1)
    m_pListener->OnTACRequestComplete(SE::TAC_OP_BOX_LIST_HELD, result, fresh, list.Get());
  else
    m_pListener->OnTACBoxListComplete(list.Get(), result, fresh);
  return result;
}

SE_Result CSE_TACParser::ProcessBoxEditResponse(const STACRequest* record, SE_Result& result) {
  if (!record) return result;
  if (SE::SE_Succeeded(result) && m_pSession) {
    // The reply body is not read: the edited record moves to the front of the session's list.
    result = record->m_pSet ? m_pSession->EditBox(record->m_pSet.Get()) : SE_TAC_FAIL;
    // Purged even when EditBox fails: the service has taken the edit, so the cached file is out of
    // date either way.
    if (m_pCache) m_pCache->SE_PurgeCachedData(CSE_TACCache::kPurgeBoxList);
  }
  if (result != SE::SE_TAC_LOGIN_NEEDED && record->m_notify == 1 && m_pListener)
    m_pListener->OnTACRequestComplete(SE::TAC_OP_EDIT_BOX, result, 1, nullptr);
  return result;
}

// ---- favourite lists and master list -----------------------------------------------------------------

SE_Result CSE_TACParser::ProcessGetFavListResponse(STACRequest* record, SE_Result& result, uint8_t fresh) {
  if (!record) return result;
  uint32_t status = 3;
  if (SE::SE_Succeeded(result) && m_pSession) {
    uint8_t store = 1;
    bool parse = true;
    if (result == SE::SE_TAC_NOT_MODIFIED) {
      // The text would come from the cache itself, so it is not written back.
      store = 0;
      if (record->m_cached == 1) {
        // The cached lists went out before the request and still stand: nothing to read.
        result = SE_TAC_OK;
        parse = false;
      } else {
        // Failure is assumed until a non-empty cached body sits in the record; from then on the
        // normal parse below applies it like a fresh reply.
        result = SE_TAC_FAIL;
        CSE_UAL_Desc8 body;
        if (m_pCache && SE::SE_Succeeded(m_pCache->GetCachedData(SE::TAC_OP_FAV_LISTS, nullptr, &body, 0)) &&
            body.Length() > 0 && PutReplyText(record, body))
          result = SE_TAC_OK;
      }
    }
    if (parse && SE::SE_Succeeded(result)) {
      const CSE_UAL_Desc8 etag = m_pSession->ETag(SE::TAC_OP_FAV_LISTS);
      result = ParseHttpData(record, SE::TAC_OP_FAV_LISTS, store, &etag);
    }
    status = SE::SE_Failed(result) ? 3 : 2;
  }
  if (m_pSession) m_pSession->SE_SetStatus(SE::TAC_OP_FAV_LISTS, status, fresh);
  // With a session, this replaces result by what GetFavChannelList returns, so the returned code
  // can differ from the one the status was derived from.
  SE_NotifyGetChannel(SE::TAC_OP_FAV_LISTS, result, fresh, record->m_cached);
  return result;
}

SE_Result CSE_TACParser::ProcessGetMasterListResponse(STACRequest* record, SE_Result& result, uint8_t fresh) {
  if (!record) return result;
  uint32_t status = 3;
  if (SE::SE_Succeeded(result)) {
    SE_Result r = SE_TAC_OK;
    // Three cases: unchanged with nothing handed out yet loads the file and parses it without
    // storing; unchanged with a copy already out counts as done; a new body is parsed and stored.
    if (result == SE::SE_TAC_NOT_MODIFIED && record->m_cached != 1) {
      CSE_UAL_Desc8 body;
      r = m_pCache ? m_pCache->GetCachedData(SE::TAC_OP_MASTER_LIST, nullptr, &body, 0) : SE_TAC_FAIL;
      if (SE::SE_Succeeded(r) && !PutReplyText(record, body)) r = SE_TAC_FAIL;
      if (SE::SE_Succeeded(r) && m_pSession) {
        const CSE_UAL_Desc8 etag = m_pSession->ETag(SE::TAC_OP_MASTER_LIST);
        r = ParseHttpData(record, SE::TAC_OP_MASTER_LIST, 0, &etag);
      }
    } else if (result == SE::SE_TAC_NOT_MODIFIED) {
      result = SE_TAC_OK;
    } else if (m_pSession) {
      const CSE_UAL_Desc8 etag = m_pSession->ETag(SE::TAC_OP_MASTER_LIST);
      r = ParseHttpData(record, SE::TAC_OP_MASTER_LIST, 1, &etag);
    }
    if (SE::SE_Failed(r)) {
      result = r;
    } else if (m_pSession && m_pSession->HasMasterList()) {
      // A successful parse alone is not enough: without a master list in the session the status
      // stays 3.
      result = SE::SE_TAC_MASTER_READY;
      status = 2;
    }
  }
  if (m_pSession) m_pSession->SE_SetStatus(SE::TAC_OP_MASTER_LIST, status, fresh);
  SE_NotifyGetChannel(SE::TAC_OP_MASTER_LIST, result, fresh, record->m_cached);
  return result;
}

void CSE_TACParser::SE_NotifyGetChannel(const SE::ETACOperationType& operation, SE_Result& result, uint8_t fresh,
                                        uint8_t cached) {
  SE_Ref<SE::ISE_TACChannelList> list;
  SE::ETACOperationType code = SE::TAC_OP_NONE;
  SE::ETACChannelListType kind = TAC_CHANNELS_FAVOURITES;
  if (operation == SE::TAC_OP_MASTER_LIST) {
    if (m_pSession) {
      list = SE_Ref<SE::ISE_TACChannelList>::Adopt(m_pSession->TakeMasterList());
      result = SE::SE_TAC_MASTER_READY;
    }
    code = SE::TAC_OP_MASTER_LIST_HELD;
    kind = TAC_CHANNELS_MASTER;
  } else if (operation == SE::TAC_OP_FAV_LISTS) {
    if (m_pSession) result = m_pSession->GetFavChannelList(0, list.Out());
    code = SE::TAC_OP_FAV_LISTS_HELD;
  }
  if (result == SE::SE_TAC_LOGIN_NEEDED || !m_pListener) return;
  // code serves a receiver that already had a cached copy; others get the channel callback, where
  // kind tells the two list types apart.
  if (cached == 1) m_pListener->OnTACRequestComplete(code, result, fresh, list.Get());
  else m_pListener->OnGetChannelsComplete(list.Get(), kind, result, fresh);
}

// ---- favourite updates -------------------------------------------------------------------------------

SE_Result CSE_TACParser::ProcessUpdateFavAddResponse(const STACRequest* record, SE_Result& result) {
  if (!record) return result;
  ISE_SMPropSet* channel = nullptr;
  if (FavUpdateDone(result)) {
    // Purged before parsing: the service has added the channel, so the cached lists are outdated
    // even if this reply cannot be read.
    if (m_pCache && m_pSession) m_pCache->SE_PurgeCachedData(CSE_TACCache::kPurgeFavorites);
    result = ParseHttpData(record, SE::TAC_OP_ADD_FAV, 0, nullptr);
    if (result == SE::SE_TAC_LOGIN_NEEDED) return result;
    channel = record->m_pSet.Get();
  }
  if (m_pListener && record->m_pListId)
    m_pListener->OnTACFavUpdateComplete(*record->m_pListId, channel, TAC_UPDATE_ADD, result);
  return result;
}

SE_Result CSE_TACParser::ProcessUpdateFavDelResponse(const STACRequest* record, SE_Result& result) {
  if (!record || !record->m_pListId) return result;
  ISE_SMPropSet* channel = nullptr;
  if (FavUpdateDone(result)) {
    channel = record->m_pSet.Get();
    if (m_pSession) {
      // The removal is repeated on the session's list with the record's own channel; the reply
      // body is not read.
      m_pSession->RemoveFavFromList(*record->m_pListId, channel);
      if (m_pCache) m_pCache->SE_PurgeCachedData(CSE_TACCache::kPurgeFavorites);
    }
    result = SE::SE_TAC_FAV_DELETED;
  }
  if (m_pListener) m_pListener->OnTACFavUpdateComplete(*record->m_pListId, channel, TAC_UPDATE_REMOVE, result);
  return result;
}

SE_Result CSE_TACParser::ProcessUpdateFavReorderResponse(const STACRequest* record, SE_Result& result) {
  if (!record || !record->m_pListId) return result;
  ISE_SMPropSet* channel = nullptr;
  if (FavUpdateDone(result)) {
    channel = record->m_pSet.Get();
    if (m_pSession) {
      m_pSession->ReorderFavorites(*record->m_pListId, channel);
      if (m_pCache) m_pCache->SE_PurgeCachedData(CSE_TACCache::kPurgeFavorites);
      // Set inside the session check, since without a session nothing was reordered; result then
      // stays SE_TAC_OK.
      result = SE::SE_TAC_FAV_REORDERED;
    }
  }
  if (m_pListener) m_pListener->OnTACFavUpdateComplete(*record->m_pListId, channel, TAC_UPDATE_REORDER, result);
  return result;
}

SE_Result CSE_TACParser::ProcessUpdateFavListResponse(const STACRequest* record, SE_Result& result) {
  if (!record) return result;
  if (FavUpdateDone(result) && m_pSession) {
    // The outcome of putting the new list into the session becomes the result, but the purge
    // follows regardless and comes before the early return, since the service has already replaced
    // the list.
    result = m_pSession->SE_AddNewFavList(record);
    if (m_pCache) m_pCache->SE_PurgeCachedData(CSE_TACCache::kPurgeFavorites);
    if (result == SE::SE_TAC_LOGIN_NEEDED) return result;
  }
  if (m_pListener && record->m_pListId)
    m_pListener->OnTACFavUpdateComplete(*record->m_pListId, nullptr, TAC_UPDATE_REPLACE_LIST, result);
  return result;
}
