// Favourite-list and master-list requests.

#include "TAC/TACChListsOps.h"

#include "TAC/TACCache.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACHelper.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACParser.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// A property as text: 8-bit and UTF-16 texts as they are (low bytes), integers in decimal.
SE_Result ReadAsText(const ISE_SMPropSet* channel, int32_t id, CSE_UAL_Desc8& out) {
  // Tries the 8-bit text first, then UTF-16, then integer; another type fails. A text with no
  // buffer becomes an empty text and still succeeds. On the failure returns out keeps its old
  // content, which CreateUpdateFavBodyData relies on for the station name.
  CSE_SMValue v;
  // The const_cast is needed because SE_GetProperty is not const in the interface; the channel is
  // only read here.
  SE_Result r = const_cast<ISE_SMPropSet*>(channel)->SE_GetProperty(id, v);
  if (SE::SE_Failed(r)) return r;
  if (const CSE_UAL_Desc8* t8 = v) out = *t8;
  else if (const CSE_UAL_Desc16* t16 = v) out = t16->Data() ? CSE_UAL_Desc8(t16->Data()) : CSE_UAL_Desc8();
  else if (v.Type() == CSE_SMValue::SE_TYPE_INT) out.SE_Itoa(static_cast<int32_t>(v), 10);
  else return SE_TAC_FAIL;
  return SE_TAC_OK;
}

// The helpers below take C strings, and a descriptor without a buffer has null data, so it is
// passed as "". The pointer belongs to d, so d has to outlive its use.
const char* Text(const CSE_UAL_Desc8& d) { return d.Data() ? d.Data() : ""; }

// A field of a list-body line: its own separators (",", line ends) in it would shift or split the line.
bool FitsListLine(const CSE_UAL_Desc8& text) {
  // An empty text passes, since the loop never runs. A name such as "News, East" is refused
  // because its comma would read as one more field.
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const char c = text.Data()[i];
    if (c == ',' || c == '\n' || c == '\r') return false;
  }
  return true;
}

}  // namespace

CSE_TACChListsOps::CSE_TACChListsOps(CSE_TACSessionEx* session, SE::ISE_TACListener* listener)
    : m_pSession(session), m_pListener(listener) {}

SE_Result CSE_TACChListsOps::GetChannelList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                            CSE_UAL_Desc8 authorization, const SE::ETACChannelListType& kind,
                                            SE_HTTP::ISE_HttpRequest** out, uint8_t& cached) {
  // Cleared before the checks, so a refused call also reports that nothing came from the cache.
  cached = 0;
  if (!connection || !configuration || !out || !m_pSession) return SE_TAC_FAIL;
  // The value is only tested for presence here and is not put into the request by this method. The
  // test comes before the cache is used, so without a login the listener gets no cached list
  // either.
  if (authorization.Length() == 0) return SE::SE_TAC_LOGIN_NEEDED;
  const SE::ETACOperationType operation = kind != 0 ? SE::TAC_OP_MASTER_LIST : SE::TAC_OP_FAV_LISTS;
  // The session hands out a counted reference, which Adopt takes over, so the cache is released
  // when this block ends.
  if (auto cache = SE_Ref<CSE_TACCache>::Adopt(m_pSession->GetTACCache())) {
    // This fills the session's lists from the stored reply without telling anybody; the second
    // parser below, which has the listener, then announces the result. A failed load is not an
    // error for the caller: cached stays 0 and the request is built as usual.
    SE_Result loaded = cache->InitWithCachedResponse(operation);
    if (SE::SE_Succeeded(loaded)) {
      // The cached list goes to the listener at once, on the caller's thread.
      CSE_TACParser parser(m_pSession, m_pListener, cache.Get());
      parser.SE_NotifyGetChannel(operation, loaded, 0, 0);
      cached = 1;
    }
  }
  // Held in named locals because Text() returns pointers into them, and these are used in several
  // calls below.
  const CSE_UAL_Desc8 member = m_pSession->MemberId(), finder = m_pSession->FinderId();
  const CSE_UAL_Desc8 input = m_pSession->InputTypeName(), lineup = m_pSession->LineupId();
  const CSE_UAL_Desc8 country = m_pSession->CountryCode();
  CSE_UAL_Desc8 path, fallback;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_GET;
  SE_Result r;
  // The kind of list and the presence of a lineup choose among four resources. A master list goes
  // by lineup, or by country without one; favourites use the longer member, finder, input and
  // lineup path, or the member alone. CreateTACMasterList makes the same lineup test on the reply,
  // so the two have to change together.
  if (operation == SE::TAC_OP_MASTER_LIST && lineup.Length() > 0) {
    r = ISE_TAC_Helper::GetHTTPRequestParams("channel", "channels-by-lineup", path, method, configuration, Text(lineup));
    // The look-up result is kept in r while the built-in path is put together in any case. For a
    // lineup "A1" that path is v2/lineup/A1/stations.json.
    fallback = "v2/lineup/";
    ISE_TAC_Helper::AppendPathSegment(Text(lineup), fallback);
    fallback += "/stations.json";
  } else if (operation == SE::TAC_OP_MASTER_LIST) {
    r = ISE_TAC_Helper::GetHTTPRequestParams("channel", "channels-by-country", path, method, configuration,
                                             Text(country));
    fallback = "v2/country/";
    ISE_TAC_Helper::AppendPathSegment(Text(country), fallback);
    fallback += "/shortcut/channels.json";
  } else if (lineup.Length() > 0) {
    r = ISE_TAC_Helper::GetHTTPRequestParams("channel", "mobile-epg-member-fav-collection", path, method,
                                             configuration, Text(member), Text(finder), Text(input), Text(lineup));
    fallback = "v2/member/";
    ISE_TAC_Helper::AppendPathSegment(Text(member), fallback);
    fallback += "/device/tavrabox/";
    ISE_TAC_Helper::AppendPathSegment(Text(finder), fallback);
    fallback += "/input/";
    ISE_TAC_Helper::AppendPathSegment(Text(input), fallback);
    fallback += "/lineup/";
    ISE_TAC_Helper::AppendPathSegment(Text(lineup), fallback);
    fallback += "/mobile/favorites.json";
  } else {
    r = ISE_TAC_Helper::GetHTTPRequestParams("channel", "mobile-nonepg-member-fav-collection", path, method,
                                             configuration, Text(member));
    fallback = "v2/member/";
    ISE_TAC_Helper::AppendPathSegment(Text(member), fallback);
    fallback += "/mobile/favorites.json";
  }
  // When the look-up fails, both path and method are replaced, so nothing a failed call may have
  // left in them reaches the request.
  if (SE::SE_Failed(r)) {
    path = fallback;
    method = SE_HTTP::SE_HTTP_GET;
  }
  // A list request has no body, hence the null. The caller receives the request through out and
  // does the sending.
  return ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, nullptr, out);
}

// The text is written only when property 507 could be read; otherwise it keeps what the caller had
// in it.
int32_t CSE_TACChListsOps::GetStationID(const ISE_SMPropSet* channel, CSE_UAL_Desc8* text) const {
  if (!channel) return SE_TAC_FAIL;
  CSE_SMValue v;
  if (SE::SE_Failed(const_cast<ISE_SMPropSet*>(channel)->SE_GetProperty(SE::SE_TACProp::FavStationId, v)))
    return SE_TAC_FAIL;
  const int32_t id = static_cast<int32_t>(v);
  if (text) text->SE_Itoa(id, 10);
  return id;
}

// Builds the form for one added channel by appending to body, which is not cleared first. With a
// lineup it looks like stationId=12&stationNumber=702&positionIndex=3&networkAffiliateId=9;
// without one, callSign and stationName stand in place of stationId. A failure part way leaves the
// pairs written so far, so body is usable only on success.
SE_Result CSE_TACChListsOps::GetHttpBodyForAddFav(const ISE_SMPropSet* channel, uint8_t epg, CSE_UAL_Desc8& body) {
  if (!channel) return SE_TAC_FAIL;
  CSE_UAL_Desc8 v;
  // Every value is URL-encoded: a station name holding "&" or "=" would otherwise split the form.
  auto pair = [&](const char* name, int32_t id, const char* tail) -> SE_Result {
    // The shared v is overwritten by a successful read, and a failed read returns before the name
    // is appended, so a missing property leaves no empty pair behind.
    SE_Result r = ReadAsText(channel, id, v);
    if (SE::SE_Failed(r)) return r;
    body += name;
    body += "=";
    r = ISE_TAC_Helper::AppendFormValue(v, body);
    if (SE::SE_Failed(r)) return r;
    body += tail;
    return SE_TAC_OK;
  };
  SE_Result r = SE_TAC_OK;
  if (epg) {
    r = pair("stationId", SE::SE_TACProp::StationId, "&");
  } else {
    r = pair("callSign", SE::SE_TACProp::CallSign, "&");
    if (SE::SE_Succeeded(r)) r = pair("stationName", SE::SE_TACProp::StationName, "&");
  }
  // The chain stops at the first failure, and the last pair has an empty tail so that the form
  // does not end in "&".
  if (SE::SE_Succeeded(r)) r = pair("stationNumber", SE::SE_TACProp::StationNumber, "&");
  if (SE::SE_Succeeded(r)) r = pair("positionIndex", SE::SE_TACProp::Position, "&");
  if (SE::SE_Succeeded(r)) r = pair("networkAffiliateId", SE::SE_TACProp::AffiliateId, "");
  return SE::SE_Failed(r) ? r : SE_TAC_OK;
}

// Writes one line per channel. With epg set a line is position, station id and number, such as
// "3,12,702"; otherwise it is position, call sign, name, number and affiliate, such as
// "3,KAAA,News,7.1,9". The text grows in a local and reaches body only at the end, so a refused
// channel leaves body untouched.
SE_Result CSE_TACChListsOps::CreateUpdateFavBodyData(const ISE_SMPropSet** channels, const int32_t& count,
                                                     uint8_t epg, CSE_UAL_Desc8& body) {
  CSE_UAL_Desc8 out;
  bool lastGaveLine = false;
  for (int32_t i = 0; i < count; ++i) {
    const ISE_SMPropSet* c = channels[i];
    // A null entry is passed over without a line, as GetHttpBodyForUpdateFav passes over it when
    // it fills the session's list.
    if (!c) continue;
    lastGaveLine = false;
    CSE_UAL_Desc8 v;
    if (SE::SE_Failed(ReadAsText(c, SE::SE_TACProp::Position, v))) return SE_TAC_FAIL;
    out += v;
    out += ",";
    // The texts are written as the channel holds them; one holding a separator refuses the whole body.
    if (epg) {
      if (SE::SE_Failed(ReadAsText(c, SE::SE_TACProp::StationId, v))) return SE_TAC_FAIL;
      out += v;
      out += ",";
      if (SE::SE_Failed(ReadAsText(c, SE::SE_TACProp::StationNumber, v)) || !FitsListLine(v)) return SE_TAC_FAIL;
      out += v;
      out += "\n";
    } else {
      if (SE::SE_Failed(ReadAsText(c, SE::SE_TACProp::CallSign, v)) || !FitsListLine(v)) return SE_TAC_FAIL;
      out += v;
      out += ",";
      ReadAsText(c, SE::SE_TACProp::StationName, v);  // kept as read (the call sign when there is none)
      if (!FitsListLine(v)) return SE_TAC_FAIL;
      out += v;
      out += ",";
      if (SE::SE_Failed(ReadAsText(c, SE::SE_TACProp::StationNumber, v)) || !FitsListLine(v)) return SE_TAC_FAIL;
      out += v;
      out += ",";
      if (SE::SE_Failed(ReadAsText(c, SE::SE_TACProp::AffiliateId, v))) return SE_TAC_FAIL;
      // The affiliate goes through the form encoding instead of the separator test used for the
      // free texts above.
      if (SE::SE_Failed(ISE_TAC_Helper::AppendFormValue(v, out))) return SE_TAC_FAIL;
      out += "\n";
    }
    lastGaveLine = true;
  }
  // Any unreadable channel has already returned, so this is reached with false only when there was
  // no channel at all: a count of zero, or nothing but null entries.
  if (!lastGaveLine) return SE_TAC_FAIL;
  body = out;
  return SE_TAC_OK;
}

// Does two jobs for a replaced list: it gives the session a new channel list made of copies, and
// it writes the request text from the caller's own channels.
SE_Result CSE_TACChListsOps::GetHttpBodyForUpdateFav(const ISE_SMPropSet** channels, const int32_t& count,
                                                     uint8_t epg, CSE_UAL_Desc8& body) {
  // The list is created with a null root because it is filled from the caller's channels and not
  // from a reply.
  auto list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, nullptr, SE::kFavListPropIdRows));
  // Replacing with nothing is a valid update: the body is empty, the call succeeds and the session
  // keeps the list it had. UpdateFavList then creates the request without a body.
  if (!channels || count <= 0) {
    list.Reset();
    body = CSE_UAL_Desc8();
    return SE_TAC_OK;
  }
  if (!list) return SE_TAC_FAIL;
  SE_Result r = SE_TAC_OK;
  for (int32_t i = 0; i < count; ++i) {
    SE_Ref<ISE_SMPropSet> copy;
    // Copies go into the list so that its position changes do not write into the caller's
    // channels.
    if (!channels[i] || !SE::ISE_TACChannelList::CreateCopyChannel(channels[i], copy.Out())) continue;
    // An ordered value of 0 appends, so the list follows the order of the array and no position is
    // shifted.
    r = list->AddChannel(*copy, 0);
    if (SE::SE_Succeeded(r)) copy.Detach();  // the list took the reference
  }
  if (SE::SE_Failed(r)) return r;
  if (m_pSession) m_pSession->SetChannelList(list.Detach());  // the session takes the reference
  else list.Reset();
  return SE::SE_Failed(CreateUpdateFavBodyData(channels, count, epg, body)) ? SE_TAC_FAIL : SE_TAC_OK;
}

// Appends to path, so the caller has to clear it first. Replacing list "L" of member "M" without a
// lineup gives v3/member/M/favorite/L; the other updates give v2/member/M/mobile/favorite/L.
// UpdateFavList adds the ending, and without a session nothing is appended.
void CSE_TACChListsOps::GetDefaultObjectForUpdateFavourite(const SE::ETACUpdateType& update, uint8_t epg,
                                                           const CSE_UAL_Desc8& listId, CSE_UAL_Desc8& path) {
  if (!m_pSession) return;
  const bool v3 = update == TAC_UPDATE_REPLACE_LIST;
  path += v3 ? "v3/member/" : "v2/member/";
  ISE_TAC_Helper::AppendPathSegment(Text(m_pSession->MemberId()), path);
  if (epg) {
    path += "/device/tavrabox/";
    ISE_TAC_Helper::AppendPathSegment(Text(m_pSession->FinderId()), path);
    path += "/input/";
    ISE_TAC_Helper::AppendPathSegment(Text(m_pSession->InputTypeName()), path);
    path += "/lineup/";
    ISE_TAC_Helper::AppendPathSegment(Text(m_pSession->LineupId()), path);
  }
  path += v3 ? "/favorite/" : "/mobile/favorite/";
  ISE_TAC_Helper::AppendPathSegment(Text(listId), path);
}

// The switch settles what differs between the updates: operation, body text, resource name and the
// parts of the fallback path. The code after it is shared: look the resource up, fall back to the
// built-in path if that fails, then create the request. The caller's body is set only once the
// request exists.
SE_Result CSE_TACChListsOps::UpdateFavList(SE_HTTP::ISE_HttpConnection* connection, ISE_ConfigService* configuration,
                                           const CSE_UAL_Desc8& listId, CSE_UAL_Desc8 authorization,
                                           const SE::ETACUpdateType& update, const ISE_SMPropSet* channel,
                                           const ISE_SMPropSet** channels, const int32_t& count,
                                           SE::ETACOperationType& operation, SE_HTTP::ISE_HttpRequest** out,
                                           CSE_UAL_Desc8& body) {
  if (!connection || !configuration || !out || !m_pSession) return SE_TAC_FAIL;
  if (authorization.Length() == 0) return SE::SE_TAC_LOGIN_NEEDED;
  const CSE_UAL_Desc8 member = m_pSession->MemberId(), finder = m_pSession->FinderId();
  const CSE_UAL_Desc8 input = m_pSession->InputTypeName(), lineup = m_pSession->LineupId();
  // A lineup decides the variant for the whole update: resource name, body format, look-up
  // arguments and fallback path all follow this one flag.
  const uint8_t epg = lineup.Length() > 0 ? 1 : 0;
  CSE_UAL_Desc8 text, station;
  const char* resource = nullptr;
  const char* suffix = nullptr;
  SE_HTTP::EHttpRequestType fallbackMethod = SE_HTTP::SE_HTTP_PUT;
  bool withStation = false;
  SE_Result r = SE_TAC_OK;
  switch (update) {
    case TAC_UPDATE_ADD:
      operation = SE::TAC_OP_ADD_FAV;
      r = GetHttpBodyForAddFav(channel, epg, text);
      resource = epg ? "add-mobile-epg-member-fav-channel" : "add-mobile-nonepg-member-fav-channel";
      suffix = "/stations.json";
      break;
    // A delete has no body text; the station is named in the path only.
    case TAC_UPDATE_REMOVE:
      operation = SE::TAC_OP_DELETE_FAV;
      GetStationID(channel, &station);
      resource = epg ? "delete-mobile-epg-member-fav-channel" : "delete-mobile-nonepg-member-fav-channel";
      fallbackMethod = SE_HTTP::SE_HTTP_DELETE;
      withStation = true;
      break;
    case TAC_UPDATE_REORDER: {
      operation = SE::TAC_OP_REORDER_FAV;
      CSE_UAL_Desc8 position;
      // The channel is tested here because ReadAsText calls into it without a check.
      r = channel ? ReadAsText(channel, SE::SE_TACProp::Position, position) : SE_TAC_FAIL;
      text = "positionIndex=";
      text += position;
      GetStationID(channel, &station);
      resource = epg ? "set-mobile-epg-member-fav-channel" : "set-mobile-nonepg-member-fav-channel";
      fallbackMethod = SE_HTTP::SE_HTTP_POST;
      withStation = true;
      break;
    }
    case TAC_UPDATE_REPLACE_LIST:
      operation = SE::TAC_OP_REPLACE_FAV_LIST;
      r = GetHttpBodyForUpdateFav(channels, count, epg, text);
      resource = epg ? "update-mobile-epg-member-fav-channel-list" : "update-mobile-nonepg-member-fav-channel-list";
      suffix = "/stations.json";
      break;
    default:
      return SE_TAC_FAIL;
  }
  // A body that could not be built ends the call before any request is made, with operation
  // already set and the caller's body unchanged.
  if (SE::SE_Failed(r)) return r;
  CSE_UAL_Desc8 path;
  SE_HTTP::EHttpRequestType method = SE_HTTP::SE_HTTP_PUT;
  // Only delete and move name a station; add and replace pass null in this place.
  const char* last = withStation ? Text(station) : nullptr;
  if (epg)
    r = ISE_TAC_Helper::GetHTTPRequestParams("channel", resource, path, method, configuration, Text(member),
                                             Text(finder), Text(input), Text(lineup), Text(listId), last);
  else
    r = ISE_TAC_Helper::GetHTTPRequestParams("channel", resource, path, method, configuration, Text(member),
                                             Text(listId), last);
  if (SE::SE_Failed(r)) {
    // The path is emptied first because the fallback is appended to it, and a failed look-up may
    // have left text there.
    path = CSE_UAL_Desc8();
    GetDefaultObjectForUpdateFavourite(update, epg, listId, path);
    // Exactly the updates without a station set suffix in the switch, so it is not null in the
    // other branch. Deleting station 55 ends in /station/55, while adding ends in /stations.json.
    // An update added to the switch has to set one or the other.
    if (withStation) {
      path += "/station/";
      ISE_TAC_Helper::AppendPathSegment(Text(station), path);
    } else {
      path += suffix;
    }
    method = fallbackMethod;
  }
  // An empty text becomes a null body, which happens for a delete and for a replacement with no
  // channels.
  r = ISE_TAC_Helper::CreateHTTPRequest(connection, path, method, text.Length() > 0 ? &text : nullptr, out);
  if (SE::SE_Succeeded(r)) body = text;
  return r;
}

// ---- replies -------------------------------------------------------------------------------------------

SE_Result CSE_TACChListsOps::CreateListTACFavorites(const CSE_KeyValueSet* reply) {
  // The old lists go first, before the reply is looked at, so a missing or unusable reply leaves
  // the session with no favourite lists instead of outdated ones.
  if (m_pSession) m_pSession->CleanupFavListArray();
  if (!reply) return SE::SE_TAC_NO_JSON;
  auto* root = const_cast<CSE_KeyValueSet*>(reply);
  SE_Ref<CSE_TACChannelList> list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, root, SE::kFavListPropIdRows));
  if (!list) return SE::SE_TAC_NO_JSON;
  ISE_KeyValueSet* raw = nullptr;
  SE_Result r = ISE_TAC_Helper::GetPathSet(reply, SE::SE_TACKey::FavouriteChannels, raw);
  if (SE::SE_Failed(r)) return r;
  SE_Ref<ISE_KeyValueSet> channels = SE_Ref<ISE_KeyValueSet>::Adopt(raw);
  ISE_TAC_Helper::SetKeyValueTable(channels.Get());
  // The list is filled completely before the session's array sees it. A failure returns while the
  // local reference still owns the list, which releases it.
  r = ExtractChannelsArray(channels.Get(), list.Get());
  if (SE::SE_Failed(r)) return r;
  SE_UAL::ISE_UAL_List* array = m_pSession ? m_pSession->FavListArray() : nullptr;
  if (!array || SE::SE_Failed(array->SE_Append(list.Get()))) return SE_TAC_FAIL;
  list.Detach();  // the array keeps the reference
  return r;
}

// Unlike the favourites, the master list is given to the session before it is filled. The session
// gets a second reference and the local one is used for filling, so both see the same list, and on
// a later failure the session keeps whatever had been added.
SE_Result CSE_TACChListsOps::CreateTACMasterList(const CSE_KeyValueSet* reply) {
  if (!reply) return SE::SE_TAC_NO_JSON;
  auto* root = const_cast<CSE_KeyValueSet*>(reply);
  SE_Ref<CSE_TACChannelList> list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, root, SE::kFavListPropIdRows));
  if (!list || !m_pSession) return SE::SE_TAC_NO_JSON;
  // The session holds the list from here on, filled or not.
  m_pSession->SetMasterList(SE_Ref<CSE_TACChannelList>(list).Detach());
  // The reply holds its channels under a different key for a lineup than for a country. The choice
  // repeats the test GetChannelList made for the request.
  const uint32_t key =
      m_pSession->LineupId().Length() > 0 ? SE::SE_TACKey::LineupStations : SE::SE_TACKey::CountryChannels;
  ISE_KeyValueSet* raw = nullptr;
  SE_Result r = ISE_TAC_Helper::GetPathSet(reply, key, raw);
  if (SE::SE_Failed(r)) return r;
  SE_Ref<ISE_KeyValueSet> channels = SE_Ref<ISE_KeyValueSet>::Adopt(raw);
  ISE_TAC_Helper::SetKeyValueTable(channels.Get());
  return ExtractChannelsArray(channels.Get(), list.Get());
}

// Succeeds only when every element of the array became a channel. With 40 elements and 39 added it
// returns the failure, yet the 39 stay in the list. The comparison assumes that the list came in
// empty, as it does from both callers.
SE_Result CSE_TACChListsOps::ExtractChannelsArray(const ISE_KeyValueSet* channels, CSE_TACChannelList* list) {
  if (!channels || !list) return SE::SE_TAC_NO_JSON;
  auto* all = const_cast<ISE_KeyValueSet*>(channels);
  auto add = [&](ISE_KeyValueSet* object) -> bool {
    auto channel = SE_Ref<TACPropset>::Adopt(
        TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, object, SE::kStationPropIdRows));
    if (!channel) return false;
    // When the list refuses the channel, the local reference still owns it and releases it on
    // return.
    if (SE::SE_Failed(list->AddChannel(*channel, 0))) return false;
    channel.Detach();  // the list took the reference
    return true;
  };
  SE_Ref<ISE_KeyValueIterator> it = SE_Ref<ISE_KeyValueIterator>::Adopt(all->GetIterator());
  if (!it) {
    // One channel object where the service sent no array; an empty array or object holds none.
    if (all->Size() == 0) return SE::SE_TAC_NO_JSON;
    return add(all) ? SE_TAC_OK : SE::SE_TAC_NO_JSON;
  }
  const uint32_t size = all->Size();
  // The iterator hands out a counted reference with each value, so it is adopted to be released
  // after its turn; a null ends the loop.
  while (ISE_KeyValueSet* raw = it->GetNextValue()) {
    SE_Ref<ISE_KeyValueSet> member = SE_Ref<ISE_KeyValueSet>::Adopt(raw);
    ISE_TAC_Helper::SetKeyValueTable(member.Get());
    // A failed add is not looked at here, so the remaining channels are still tried; the count
    // below reveals the gap.
    add(member.Get());
  }
  // Starts at 0 so that a failed GetCount, which leaves it alone, ends in the failure result.
  uint32_t count = 0;
  list->GetCount(count);
  return size != 0 && count == size ? SE_TAC_OK : SE::SE_TAC_NO_JSON;
}

// listId arrives as an untyped pointer but has to point to a CSE_UAL_Desc8, because it is cast to
// one below. The station id comes from the reply, since the service assigns it when the favourite
// is added.
SE_Result CSE_TACChListsOps::UpdateAddedFav(const CSE_KeyValueSet* reply, ISE_SMPropSet* channel, void* listId) {
  if (!reply || !channel || !listId) return SE_TAC_FAIL;
  int32_t station = 0;
  SE_Result r = reply->GetKeyValue(SE::SE_TACKey::FavouriteStationId, station);
  if (SE::SE_Failed(r) || !m_pSession) return r;
  SE_Ref<ISE_SMPropSet> favourite;
  r = CreateNewFavorite(reply, channel, station, favourite.Out());
  // The pointer is tested as well as r, because CreateNewFavorite can succeed without handing out
  // a favourite.
  if (SE::SE_Succeeded(r) && favourite &&
      SE::SE_Succeeded(m_pSession->SE_AddNewFav(favourite.Get(), *static_cast<const CSE_UAL_Desc8*>(listId))))
    favourite.Detach();  // the list took the reference
  return r;
}

// Builds the favourite on top of the reply and then lays the channel's values over it. A null
// argument or a refused station property returns success with out untouched, so the caller has to
// test the pointer too.
SE_Result CSE_TACChListsOps::CreateNewFavorite(const CSE_KeyValueSet* reply, ISE_SMPropSet* channel,
                                               const int32_t& stationId, ISE_SMPropSet** out) {
  if (!reply || !channel || !out) return SE_TAC_OK;
  auto* root = const_cast<CSE_KeyValueSet*>(reply);
  SE_Ref<TACPropset> favourite = SE_Ref<TACPropset>::Adopt(
      TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, root, SE::kStationPropIdRows));
  // Set before the copying below, so the reply's station id remains only if the channel has no 507
  // of its own.
  if (!favourite || SE::SE_Failed(favourite->SE_SetProperty(SE::SE_TACProp::FavStationId, CSE_SMValue(stationId))))
    return SE_TAC_FAIL;
  // What the channel gives wins over the reply (its 507 included); the reply fills in the rest.
  int32_t id = 0;
  for (int32_t position = 0; SE::SE_Succeeded(channel->SE_EnumProperties(position, id)); ++position) {
    CSE_SMValue v;
    if (SE::SE_Succeeded(channel->SE_GetProperty(id, v)) && SE::SE_Failed(favourite->SE_SetProperty(id, v))) break;
  }
  // A second pass asks for the station properties by id, which also reaches those that the channel
  // answers to but does not enumerate.
  for (uint32_t row = 0; row < SE::kStationPropIdRows; ++row) {
    const auto station = static_cast<int32_t>(SE::StationPropIdKeyTable[row].propId);
    CSE_SMValue v;
    if (SE::SE_Succeeded(channel->SE_GetProperty(station, v)) && SE::SE_Failed(favourite->SE_SetProperty(station, v)))
      return SE_TAC_OK;
  }
  *out = favourite.Detach();
  return SE_TAC_OK;
}
