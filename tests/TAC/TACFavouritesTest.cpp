// Favourite lists and master lists: request paths (EPG and non-EPG, configured and fallback), the bodies
// of the four updates, replies to list requests (304 with and without a cached copy out, empty and odd
// replies), and the session's lists kept in step with each update, against the account fake.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TAC/TACChListsOps.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACHttpResponse.h"
#include "TAC/TACPropset.h"
#include "TAC/TACRequest.h"
#include "TACFakeFixture.h"
#include "UAL/Data.h"

using SE_TACTest::Prop;
using SE_TACTest::Str;

namespace {

// Prefix of the configured resource paths on the accounts host. An expected path that lacks it,
// such as "/v2/member/...", marks a request made from the built-in fallback.
const std::string kA = "/rozerurururer/rest/";
const std::string kNonEpgFavs = kA + "v2/member/m1001/mobile/favorites.json";
const char* kNonEpgFile = "m1001_NonEPGFavorites.dat";

// A channel as a master list gives it (no favourite entry id unless given).
SE_Ref<ISE_SMPropSet> Channel(const std::string& json) {
  auto kv = SE_TACTest::Json(json);
  // Adopt takes over the reference that SE_CreateInstance returns, so there is no release here.
  // The JSON's zero-based positionIndex reads back as a position counted from 1:
  // {"positionIndex":0} gives property 506 the value 1.
  return SE_Ref<ISE_SMPropSet>::Adopt(TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), 8));
}

// Two kinds of test share this fixture. Some call the session and let the fake answer, so they
// wait with WaitCalls, WaitRequests or Idle. Others build a finished request with Record and pass
// it to Handle, or call the list operations directly, and can check the outcome at once.
class TACFavouritesTest : public SE_TACTest::TACFakeTest {
 protected:
  void SetUp() override {
    TACFakeTest::SetUp();
    // The base SetUp has to run first, because the login needs its session and fake. The login
    // supplies member m1001, which the expected paths and cache file names contain, and clearing
    // the listener afterwards keeps login reports out of the tests' exact call lists.
    LoginWithTicket();
    m_listener.Clear();
    // Input type 8 appears as "HDMI" in request paths and in the cache file name. The finder and
    // line-up ids are filled in as they stand.
    m_epg.m_inputType = 8;
    m_epg.m_finderId = "00AB";
    m_epg.m_lineupId = "L-1";
  }
  CSE_TACChListsOps* Ops() { return Impl()->ChListsOps(); }
  SE_Ref<SE::ISE_TACChannelList> First() {
    SE::ISE_TACChannelList* l = nullptr;
    // Any result other than SE_TAC_FAV_LIST gives an empty reference, which Shape then shows as
    // "none". On success the returned reference belongs to the caller and is adopted without
    // another AddRef.
    if (Impl()->GetFavChannelList(0, &l) != SE::SE_TAC_FAV_LIST) return {};
    return SE_Ref<SE::ISE_TACChannelList>::Adopt(l);
  }
  // "id@position" of each channel of a list: its favourite entry id (or station id) and 506.
  static std::string Shape(SE::ISE_TACChannelList* list) {
    // "none" means there is no list, while a list without channels gives "". The tests rely on the
    // difference: an empty channel array in a reply leaves "none", a replace without pending
    // channels leaves "".
    if (!list) return "none";
    uint32_t n = 0;
    list->GetCount(n);
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
      ISE_SMPropSet* c = nullptr;
      list->GetAt(i, &c);
      std::string id = Prop(c, 507);
      // Channels sent by the client have no favourite entry id until the service's list is loaded
      // again, so the station id stands in. Prop puts a two-character type mark before each value,
      // which substr(2) cuts off: "i:501" and "i:1" become "501@1".
      if (id == "fail") id = Prop(c, 508);
      out += (i ? " " : "") + id.substr(2) + "@" + Prop(c, 506).substr(2);
      c->ReleaseRef();
    }
    return out;
  }
  std::string Favourites() { return Shape(First().Get()); }
  // The service's list as "id@position" (positions counted from 1, as the session shows them).
  std::string ServiceFavourites() {
    const std::string state = Control(R"({"cmd":"account_state"})");
    SE_Json::SE_JSON_Parser parser;
    SE_Json::SE_Value* root = nullptr;
    if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(state.c_str()), &root)) || !root) return "bad";
    // Each value returned by get() is owned separately from its parent and needs its own
    // unique_ptr. The root is declared first and therefore destroyed last.
    std::unique_ptr<SE_Json::SE_Value> tree(root), favs(tree->get("favs", nullptr));
    std::unique_ptr<SE_Json::SE_Value> chans(favs ? favs->get("channels", nullptr) : nullptr);
    std::string out;
    for (uint32_t i = 0; chans && i < chans->size(); ++i) {
      std::unique_ptr<SE_Json::SE_Value> c(chans->get(i, nullptr));
      int32_t id = 0, pos = 0;
      SE_Json::SE_JSON_Helper::ExtractKeyAsInt(c.get(), "favouriteStationId", id);
      SE_Json::SE_JSON_Helper::ExtractKeyAsInt(c.get(), "positionIndex", pos);
      // The service counts positions from 0 and the session from 1. Adding 1 lets this string be
      // compared directly with Favourites(): positionIndex 0 of entry 501 gives "501@1".
      out += (i ? " " : "") + std::to_string(id) + "@" + std::to_string(pos + 1);
    }
    return out;
  }
  // The favourites of the EPG context (its resources are configured, so they reach the fake's routes).
  void LoadFavourites() {
    // A failing ASSERT leaves just this helper and not the calling test. Waiting for Idle matters
    // because the list is filled by the reply, after SE_GetChannels has returned.
    ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &m_epg), 0);
    ASSERT_TRUE(Idle());
  }
  SE::_tsFavConfigInfo m_epg;
  // Built from the member id and the values of m_epg: m1001, 00AB, HDMI for input type 8, and L-1.
  // A change to m_epg in SetUp needs the same change here, or the cache checks look at the wrong
  // file.
  const char* kEpgFile = "m1001_00AB_HDMI_L-1_EPGFavorites.dat";
  SE_Ref<STACRequest> Record(SE::ETACOperationType op, int32_t status, const std::string& body, uint8_t cached) {
    ISE_SMData* bytes = nullptr;
    ISE_SMData::SE_SMNewData(&bytes);
    if (!body.empty()) bytes->SE_Append(body.data(), static_cast<uint32_t>(body.size()));
    // An empty body is passed as null, not as a data object of length zero, so the handler sees a
    // reply without a body. The cached argument says whether a cached copy has already gone to the
    // listener for this request.
    auto r = SE_Ref<STACRequest>::Adopt(
        STACRequest::SE_Create(nullptr, nullptr, op, nullptr, nullptr, body.empty() ? nullptr : bytes, 1, cached));
    // The data object is created even when the body is empty, so this release has to run in both
    // cases.
    bytes->ReleaseRef();
    r->m_httpStatus.store(status);
    return r;
  }
  void Handle(STACRequest* record) {
    // The handler runs on the test's own thread with no network in between. Its listener calls
    // have been made when this returns, so callers read Calls() without waiting.
    CSE_TACHttpResponse handler(Impl(), &m_listener);
    handler.ProcessTACResponse(record);
  }
};

TEST_F(TACFavouritesTest, RequestPaths) {
  auto fav = Channel(R"({"favouriteStationId":55,"positionIndex":2,"stationId":4401,"stationNumber":"9.1",)"
                     R"("callSign":"KQED","stationName":"KQED","networkAffiliateId":12})");
  // The three contexts select the path family: input type 8 with finder and line-up gives the EPG
  // paths, input type 1 without them the non-EPG ones. The country context has no line-up id
  // either, so its master list is asked for by country code.
  SE::_tsFavConfigInfo epg, nonEpg, country;
  epg.m_inputType = 8;
  epg.m_finderId = "00AB";
  epg.m_lineupId = "L-1";
  nonEpg.m_inputType = 1;
  country.m_inputType = 1;
  const std::string epgPrefix = kA + "v2/member/m1001/device/tavrabox/00AB/input/HDMI/lineup/L-1/";
  struct Case {
    const char* name;
    std::function<SE::SE_Result()> run;
    std::string request;
  };
  // The configured EPG paths carry finder, input and line-up, while the non-EPG ones stop at the
  // member. In the last case the slashes of "7/../x" go out as %2f, giving "7%2f..%2fx", so a list
  // id cannot add segments to the path or climb out of it.
  const std::vector<Case> cases = {
      {"EPG favourites", [&] { return m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &epg); },
       "GET " + epgPrefix + "mobile/favorites.json"},
      {"non-EPG favourites", [&] { return m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &nonEpg); },
       "GET " + kNonEpgFavs},
      {"master list by line-up", [&] { return m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &epg); },
       "GET /raravavivuvod/rest/v2/lineup/L-1/stations.json"},
      {"master list by country",
       [&] {
         m_session->SE_SetProperty(SE::SE_TACProp::CountryCode, CSE_SMValue(int32_t{840}));
         return m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &country);
       },
       "GET /raravavivuvod/rest/v2/country/840/shortcut/channels.json"},
      {"EPG move fills member, finder, input, line-up, list, station",
       [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_REORDER, &epg); },
       "POST " + epgPrefix + "mobile/favorite/7/station/55"},
      // No configured resources for the non-EPG updates: the built-in paths, on the accounts host.
      {"non-EPG add falls back",
       [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_ADD, &nonEpg); },
       "PUT /v2/member/m1001/mobile/favorite/7/stations.json"},
      {"non-EPG delete falls back",
       [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_REMOVE, &nonEpg); },
       "DELETE /v2/member/m1001/mobile/favorite/7/station/55"},
      {"non-EPG move falls back",
       [&] { return m_session->SE_UpdateFavorite("7", "", fav.Get(), TAC_UPDATE_REORDER, &nonEpg); },
       "POST /v2/member/m1001/mobile/favorite/7/station/55"},
      {"non-EPG replace falls back",
       [&] {
         const ISE_SMPropSet* list[] = {fav.Get()};
         return m_session->SE_UpdateFavoriteList("7", list, 1, &nonEpg);
       },
       "PUT /v3/member/m1001/favorite/7/stations.json"},
      {"list id in the path is one segment",
       [&] { return m_session->SE_UpdateFavorite("7/../x", "", fav.Get(), TAC_UPDATE_REMOVE, &nonEpg); },
       "DELETE /v2/member/m1001/mobile/favorite/7%2f..%2fx/station/55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark has to be taken before the call, since WaitRequests returns what arrived after it.
    // Waiting for Idle at the end of each round keeps a late request or reply out of the next
    // case.
    const int since = Last();
    ASSERT_EQ(c.run(), 0);
    auto seen = WaitRequests(since);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, c.request);
    ASSERT_TRUE(Idle());
  }
}

TEST_F(TACFavouritesTest, UpdateBodies) {
  auto epgChannel = Channel(R"({"stationId":4401,"stationNumber":"9.1","positionIndex":2,"networkAffiliateId":12})");
  auto odd = Channel(R"({"callSign":"K&Q","stationName":"A&B=C","stationNumber":"9.1","positionIndex":0,)"
                     R"("networkAffiliateId":7})");
  // Without a station number the body stops where that field would come. What was already written
  // stays, including the separator, so the result is "stationId=4401&" together with SE_TAC_FAIL,
  // and a caller has to check the result before using the body.
  auto noNumber = Channel(R"({"stationId":4401,"positionIndex":0,"networkAffiliateId":7})");
  struct AddCase {
    const char* name;
    ISE_SMPropSet* channel;
    uint8_t epg;
    SE::SE_Result result;
    std::string body;
  };
  // An EPG body names the station by its id, a non-EPG body by call sign and station name. Both
  // send the position counted from 1, so a positionIndex of 2 goes out as 3. Reserved characters
  // are escaped in lower-case hex: "A&B=C" becomes "A%26B%3dC".
  const std::vector<AddCase> adds = {
      {"EPG", epgChannel.Get(), 1, SE::SE_TAC_OK, "stationId=4401&stationNumber=9.1&positionIndex=3&networkAffiliateId=12"},
      {"non-EPG, every value encoded", odd.Get(), 0, SE::SE_TAC_OK,
       "callSign=K%26Q&stationName=A%26B%3dC&stationNumber=9.1&positionIndex=1&networkAffiliateId=7"},
      {"a missing property ends the body", noNumber.Get(), 1, SE::SE_TAC_FAIL, "stationId=4401&"},
  };
  for (const AddCase& c : adds) {
    SCOPED_TRACE(c.name);
    CSE_UAL_Desc8 body;
    EXPECT_EQ(Ops()->GetHttpBodyForAddFav(c.channel, c.epg, body), c.result);
    EXPECT_EQ(Str(body), c.body);
  }

  auto kqed = Channel(R"({"callSign":"KQED","stationName":"KQED Public","stationNumber":"9.1","stationId":4401,)"
                      R"("positionIndex":0,"networkAffiliateId":12})");
  // KRON has no station name on purpose. The list body then repeats the call sign in that column,
  // which gives "2,KRON,KRON,4,13".
  auto kron = Channel(R"({"callSign":"KRON","stationNumber":"4","stationId":4402,"positionIndex":1,)"
                      R"("networkAffiliateId":13})");
  auto comma = Channel(R"({"callSign":"KQED","stationName":"Bay, Area","stationNumber":"9.1","stationId":1,)"
                       R"("positionIndex":0,"networkAffiliateId":12})");
  // Texts of a reply are held in their JSON form ("\n" stays two characters); a line break can only come
  // from a value written to the channel.
  auto lineBreak = Channel(R"({"callSign":"KQ","stationName":"x","stationNumber":"9.1","stationId":1,)"
                           R"("positionIndex":0,"networkAffiliateId":12})");
  lineBreak->SE_SetProperty(510, CSE_SMValue(CSE_UAL_Desc8("K\nQ")));
  auto numberWithComma = Channel(R"({"stationId":1,"stationNumber":"9,1","positionIndex":0})");
  struct ListCase {
    const char* name;
    std::vector<const ISE_SMPropSet*> channels;
    uint8_t epg;
    SE::SE_Result result;
    std::string body;
    std::string pending;
  };
  // A list body has one line per channel: position, call sign, name, number and affiliate id for
  // non-EPG, and position, station id and number for EPG. Values are not escaped, so a comma or
  // line break inside one would shift the columns or split the row, and the whole list is refused.
  // The null entry between the two channels adds no row, and KRON is row 2.
  const std::vector<ListCase> lists = {
      {"non-EPG, second without a station name", {kqed.Get(), nullptr, kron.Get()}, 0, SE::SE_TAC_OK,
       "1,KQED,KQED Public,9.1,12\n2,KRON,KRON,4,13\n", "4401@1 4402@2"},
      {"EPG", {kqed.Get(), kron.Get()}, 1, SE::SE_TAC_OK, "1,4401,9.1\n2,4402,4\n", "4401@1 4402@2"},
      {"a station name with a comma is refused", {kqed.Get(), comma.Get()}, 0, SE::SE_TAC_FAIL, "<kept>", ""},
      {"a call sign with a line break is refused", {lineBreak.Get()}, 0, SE::SE_TAC_FAIL, "<kept>", ""},
      {"an EPG station number with a comma is refused", {numberWithComma.Get()}, 1, SE::SE_TAC_FAIL, "<kept>", ""},
      {"no channels: no body, no pending list", {}, 0, SE::SE_TAC_OK, "", ""},
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.name);
    // A successful call leaves its channels pending in the session. Clearing them first means the
    // list applied below can only come from this case.
    Impl()->SetChannelList(nullptr);
    // The marker shows whether the call wrote to the body. A refused list leaves "<kept>" in
    // place, while an empty list succeeds and replaces it with "".
    CSE_UAL_Desc8 body("<kept>");
    std::vector<const ISE_SMPropSet*> channels = c.channels;
    const int32_t count = static_cast<int32_t>(channels.size());
    EXPECT_EQ(Ops()->GetHttpBodyForUpdateFav(count ? channels.data() : nullptr, count, c.epg, body), c.result);
    EXPECT_EQ(Str(body), c.body);
    if (!c.pending.empty()) {
      // The channels sent wait, as plain copies, for the reply.
      auto record = Record(SE::TAC_OP_REPLACE_FAV_LIST, 200, "", 0);
      record->m_pListId = new CSE_UAL_Desc8("7");
      // A list with id 7 has to exist before the replace can be applied to it. It starts with
      // station 9, so finding 4401 and 4402 afterwards shows that the pending channels replaced
      // the old content and were not added to it.
      ASSERT_EQ(Ops()->CreateListTACFavorites(
                    CSE_KeyValueSet::FromInterface(SE_TACTest::Json(R"({"favouriteListId":7,"memberMobileFavourite)"
                                                                    R"(Channels":{"membermobilefavouritechannel":{"stationId":9}}})")
                                                       .Get())),
                SE::SE_TAC_OK);
      EXPECT_EQ(Impl()->SE_AddNewFavList(record.Get()), SE::SE_TAC_OK);
      EXPECT_EQ(Favourites(), c.pending);
    }
  }
}

TEST_F(TACFavouritesTest, UpdatesKeepTheListInStep) {
  LoadFavourites();
  EXPECT_EQ(m_listener.Calls(), std::vector<std::string>{"channels k0 0xa0004 f1 n2"});
  EXPECT_EQ(Favourites(), "501@1 502@2");
  auto first = First();
  CSE_SMValue id;
  ASSERT_EQ(first->SE_GetProperty(501, id), SE::SE_TAC_OK);
  EXPECT_EQ(static_cast<int32_t>(id), 7);
  EXPECT_EQ(Prop(first.Get(), 502), "a:Mine");
  struct Case {
    const char* name;
    std::function<SE::SE_Result()> run;
    std::string call;
    std::string after;
  };
  auto ktvu = Channel(R"({"callSign":"KTVU","stationName":"KTVU Fox","stationNumber":"2","stationId":4403,)"
                      R"("positionIndex":1,"networkAffiliateId":14})");
  auto moved = Channel(R"({"favouriteStationId":502,"positionIndex":0})");
  auto gone = Channel(R"({"favouriteStationId":501})");
  auto unknown = Channel(R"({"favouriteStationId":999})");
  // The cases build on each other and must stay in this order. The add at positionIndex 1 takes
  // position 2 and pushes 502 to 3; the move puts 502 first; deleting 501 then brings 900 from 3
  // to 2. The two refused updates leave the list as the case before left it.
  const std::vector<Case> cases = {
      {"add at position 2", [&] { return m_session->SE_UpdateFavorite("7", "", ktvu.Get(), TAC_UPDATE_ADD, &m_epg); },
       "fav 7 t0 0xa0000 ch-", "501@1 900@2 502@3"},
      {"the same station again", [&] { return m_session->SE_UpdateFavorite("7", "", ktvu.Get(), TAC_UPDATE_ADD, &m_epg); },
       "fav 7 t0 0x800a0014 ch-", "501@1 900@2 502@3"},
      {"move to the top", [&] { return m_session->SE_UpdateFavorite("7", "", moved.Get(), TAC_UPDATE_REORDER, &m_epg); },
       "fav 7 t3 0xa000b ch502", "502@1 501@2 900@3"},
      {"delete closes the gap", [&] { return m_session->SE_UpdateFavorite("7", "", gone.Get(), TAC_UPDATE_REMOVE, &m_epg); },
       "fav 7 t2 0xa0006 ch501", "502@1 900@2"},
      {"delete what is not there", [&] { return m_session->SE_UpdateFavorite("7", "", unknown.Get(), TAC_UPDATE_REMOVE, &m_epg); },
       "fav 7 t2 0x800a0014 ch-", "502@1 900@2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four zero bytes are the length of an empty ETag, followed by the body. The file is written
    // again for each case because a successful update deletes it, and only its existence is
    // checked.
    WriteFile(kEpgFile, std::string(4, '\0') + "{}");
    m_listener.Clear();
    ASSERT_EQ(c.run(), 0);
    EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{c.call});
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Favourites(), c.after);
    // The session's list is the service's, and the cached favourites went with a successful update.
    EXPECT_EQ(ServiceFavourites(), c.after);
    // A result starting with 0x800a is a refusal and must leave the cache file in place. So
    // 0x800a0014 expects the file to exist, and 0xa0006 expects it to be gone.
    EXPECT_EQ(Exists(kEpgFile), c.call.find(" 0x800a") != std::string::npos);
  }
  // Replace the whole list: the channels sent become the list.
  auto a = Channel(R"({"callSign":"KQED","stationName":"KQED Public","stationNumber":"9.1","stationId":4401,)"
                   R"("positionIndex":1,"networkAffiliateId":12})");
  auto b = Channel(R"({"callSign":"KRON","stationNumber":"4","stationId":4402,"positionIndex":0,)"
                   R"("networkAffiliateId":13})");
  const ISE_SMPropSet* channels[] = {b.Get(), a.Get()};
  m_listener.Clear();
  ASSERT_EQ(m_session->SE_UpdateFavoriteList("7", channels, 2, &m_epg), 0);
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"fav 7 t7 0xa0000 ch-"});
  ASSERT_TRUE(Idle());
  // These are station ids, because the channels sent carry no entry ids. The list is made from
  // what was sent, not from the reply, until the next load brings the service's own entries.
  EXPECT_EQ(Favourites(), "4402@1 4401@2");
  // A fresh list from the service agrees: new entry ids, the same stations in the same order.
  LoadFavourites();
  EXPECT_EQ(Favourites(), ServiceFavourites());
  ISE_SMPropSet* top = nullptr;
  // The temporary list reference from First() ends with this statement. GetAt gave the channel a
  // reference of its own, which is released below.
  ASSERT_EQ(First()->GetAt(0, &top), SE::SE_TAC_OK);
  EXPECT_EQ(Prop(top, 508), "i:4402");
  top->ReleaseRef();
  // A list body refused before anything is sent.
  auto comma = Channel(R"({"stationNumber":"1,2","stationId":1,"positionIndex":0})");
  const ISE_SMPropSet* bad[] = {comma.Get()};
  const int since = Last();
  EXPECT_EQ(m_session->SE_UpdateFavoriteList("7", bad, 1, &m_epg), SE::SE_TAC_FAIL);
  // The body is checked inside the call, so the refusal comes back as its return value. The
  // unchanged request mark shows that nothing reached the fake.
  EXPECT_EQ(Last(), since);
}

TEST_F(TACFavouritesTest, AddReplyWithoutAnEntryId) {
  LoadFavourites();
  m_listener.Clear();
  // The service answers the add with valid JSON that has no favouriteStationId. Without that id
  // the new channel could not be moved or deleted later, so the update has to be reported as
  // failed and the list left alone.
  Route(kA + "v2/member/m1001/device/tavrabox/00AB/input/HDMI/lineup/L-1/mobile/favorite/7/stations.json",
        R"({"json":{"other":1}})");
  auto ktvu = Channel(R"({"callSign":"KTVU","stationName":"KTVU","stationNumber":"2","stationId":4403,)"
                      R"("positionIndex":0,"networkAffiliateId":14})");
  ASSERT_EQ(m_session->SE_UpdateFavorite("7", "", ktvu.Get(), TAC_UPDATE_ADD, &m_epg), 0);
  auto calls = m_listener.WaitCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  // rfind with start position 0 tests for a prefix. Any failure code starting with 0x8 is accepted
  // here.
  EXPECT_EQ(calls[0].rfind("fav 7 t0 0x8", 0), 0u) << calls[0];
  EXPECT_EQ(Favourites(), "501@1 502@2");
}

TEST_F(TACFavouritesTest, RepliesToListRequests) {
  const std::string two = R"({"favouriteListId":7,"memberMobileFavouriteChannels":{"membermobilefavouritechannel":[)"
                          R"({"favouriteStationId":1,"positionIndex":0},{"favouriteStationId":2,"positionIndex":1}]}})";
  // With a single channel the service's reply holds an object where an array would otherwise be.
  // It has to be read as a list of one.
  const std::string one = R"({"favouriteListId":8,"memberMobileFavouriteChannels":{"membermobilefavouritechannel":)"
                          R"({"favouriteStationId":3,"positionIndex":0}}})";
  // The channel array empty, followed by other members or the last member of the reply: the same reply.
  const std::string empty = R"({"memberMobileFavouriteChannels":{"membermobilefavouritechannel":[],"n":0},)"
                            R"("favouriteListId":9})";
  const std::string emptyLast = R"({"favouriteListId":9,"memberMobileFavouriteChannels":{"n":0,)"
                                R"("membermobilefavouritechannel":[]}})";
  struct Case {
    const char* name;
    uint8_t cached;
    bool file;  // a cached reply (list 8, one channel) on disk
    int32_t status;
    std::string body;
    std::string call;
    std::string list;  // the session's first favourite list afterwards (two channels before)
    uint32_t statusByte;
  };
  // A 304 has three outcomes: with the copy already out, op18 confirms it and the list stays; with
  // the copy not out, the file is loaded and its one channel becomes the list; without a file, the
  // old list stays and the status is 3, failed. An empty channel array drops the list altogether,
  // whereas a reply that is not JSON leaves it untouched.
  const std::vector<Case> cases = {
      {"200", 0, false, 200, one, "channels k0 0xa0004 f1 n1", "3@1", 2},
      {"304, copy handed out", 1, true, 304, "", "op18 0xa0004 f0 n2", "1@1 2@2", 2},
      {"304, copy not handed out", 0, true, 304, "", "channels k0 0xa0004 f0 n1", "3@1", 2},
      {"304 without a file", 0, false, 304, "", "channels k0 0xa0004 f0 n2", "1@1 2@2", 3},
      {"empty channel array", 0, false, 200, empty, "channels k0 0xa000a f1 n-", "none", 3},
      {"empty channel array last", 0, false, 200, emptyLast, "channels k0 0xa000a f1 n-", "none", 3},
      {"not JSON", 0, false, 200, "<html>", "channels k0 0xa0004 f1 n2", "1@1 2@2", 3},
      {"404", 0, false, 404, "", "channels k0 0xa0004 f0 n2", "1@1 2@2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the file and the session's two-channel list are set up afresh for each case, since
    // earlier cases replace or drop them. A leftover file would turn "304 without a file" into a
    // successful load.
    std::remove(Path(kNonEpgFile).c_str());
    if (c.file) WriteCacheFile(kNonEpgFile, "\"f\"", one);
    ASSERT_EQ(Ops()->CreateListTACFavorites(CSE_KeyValueSet::FromInterface(SE_TACTest::Json(two).Get())),
              SE::SE_TAC_OK);
    m_listener.Clear();
    auto r = Record(SE::TAC_OP_FAV_LISTS, c.status, c.body, c.cached);
    Handle(r.Get());
    EXPECT_EQ(m_listener.Calls(), std::vector<std::string>{c.call});
    EXPECT_EQ(Favourites(), c.list);
    uint32_t status = 0;
    uint8_t flag = 0;
    m_session->SE_GetStatus(SE::TAC_OP_FAV_LISTS, status, flag);
    EXPECT_EQ(status, c.statusByte);
  }
  // A cached list goes to the listener at once, before the request; the 304 then confirms it.
  m_listener.Clear();
  WriteCacheFile(kNonEpgFile, "\"fav-0\"", one);
  SE::_tsFavConfigInfo nonEpg;
  ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_FAVOURITES, &nonEpg), 0);
  EXPECT_EQ(m_listener.Calls(), std::vector<std::string>{"channels k0 0xa0004 f0 n1"});
  ASSERT_TRUE(Idle());
  auto calls = m_listener.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The second report is op18 and not "channels k0" because a cached copy had already been handed
  // out for this request.
  EXPECT_EQ(calls[1], "op18 0xa0004 f1 n2");  // the fake's tag differs: the full list comes
}

TEST_F(TACFavouritesTest, MasterLists) {
  // Records made by Record carry no line-up context, so the session property has to supply the
  // line-up id. It also decides the cache file name, L-1_EPGMasterList.dat.
  m_session->SE_SetProperty(SE::SE_TACProp::LineupId, CSE_SMValue(CSE_UAL_Desc8("L-1")));
  const std::string three = R"({"epgstations":{"epgstation":[{"callSign":"A"},{"callSign":"B"},{"callSign":"C"}]}})";
  const std::string single = R"({"epgstations":{"epgstation":{"callSign":"ONE","tmsChannelNo":"4"}}})";
  struct Case {
    const char* name;
    uint8_t cached;
    bool file;  // the single-channel reply cached
    int32_t status;
    std::string body;
    std::string call;
    uint32_t statusByte;
  };
  // Unlike the favourites cases, these do not reset the list, so their order matters. The
  // single-object reply leaves one channel, which explains the n1 of the cases that keep the list.
  // The country-keyed reply does not fit a session with a line-up and leaves no channels, so it
  // comes last.
  const std::vector<Case> cases = {
      {"200", 0, false, 200, three, "channels k1 0xa0005 f1 n3", 2},
      {"one object instead of an array", 0, false, 200, single, "channels k1 0xa0005 f1 n1", 2},
      {"304, copy handed out", 1, false, 304, "", "op17 0xa0005 f0 n1", 2},
      {"304, copy not handed out", 0, true, 304, "", "channels k1 0xa0005 f0 n1", 2},
      {"not JSON: the list as it was", 0, false, 200, "{", "channels k1 0xa0005 f1 n1", 3},
      {"404 is a failure for the master list", 0, false, 404, "", "channels k1 0xa0005 f0 n1", 3},
      {"by country key when the line-up has one", 0, false, 200,
       R"({"shortcutchannels":{"shortcutchannel":[{"caption":"X"}]}})", "channels k1 0xa0005 f1 n0", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Path("L-1_EPGMasterList.dat").c_str());
    if (c.file) WriteCacheFile("L-1_EPGMasterList.dat", "\"m\"", single);
    m_listener.Clear();
    auto r = Record(SE::TAC_OP_MASTER_LIST, c.status, c.body, c.cached);
    Handle(r.Get());
    EXPECT_EQ(m_listener.Calls(), std::vector<std::string>{c.call});
    uint32_t status = 0;
    uint8_t flag = 0;
    m_session->SE_GetStatus(SE::TAC_OP_MASTER_LIST, status, flag);
    EXPECT_EQ(status, c.statusByte);
  }
  // The last case left a list with no channels, not a missing one, so a list must still be there
  // to take. Adopt then releases the reference when the test ends.
  auto master = SE_Ref<CSE_TACChannelList>::Adopt(Impl()->TakeMasterList());
  ASSERT_TRUE(master);
  // Against the service: a single channel object served as the master list.
  ASSERT_TRUE(SE_Test::ReplyOk(Control(R"({"cmd":"master_set","lineup":"L-1","channels":[{"callSign":"ONE"}],"single":true})")));
  // Without a cached copy there is exactly one report, and the file found at the end must have
  // been written from this reply.
  std::remove(Path("L-1_EPGMasterList.dat").c_str());
  m_listener.Clear();
  SE::_tsFavConfigInfo ctx;
  ctx.m_lineupId = "L-1";
  ASSERT_EQ(m_session->SE_GetChannels(TAC_CHANNELS_MASTER, &ctx), 0);
  EXPECT_EQ(m_listener.WaitCalls(1), std::vector<std::string>{"channels k1 0xa0005 f1 n1"});
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Exists("L-1_EPGMasterList.dat"));
}

TEST_F(TACFavouritesTest, CollectionOperations) {
  // Six channels at positions 1-6; the third goes.
  std::string six = R"({"favouriteListId":7,"memberMobileFavouriteChannels":{"membermobilefavouritechannel":[)";
  // Entry ids are 10 plus the position: i = 1 gives id 11 at index 0, shown as "11@1", and i = 6
  // gives "16@6". Removing 13 therefore moves 14, 15 and 16 up by one.
  for (int i = 1; i <= 6; ++i)
    six += std::string(i > 1 ? "," : "") + R"({"favouriteStationId":)" + std::to_string(10 + i) +
           R"(,"positionIndex":)" + std::to_string(i - 1) + "}";
  six += "]}}";
  ASSERT_EQ(Ops()->CreateListTACFavorites(CSE_KeyValueSet::FromInterface(SE_TACTest::Json(six).Get())), SE::SE_TAC_OK);
  Impl()->RemoveFavFromList("7", Channel(R"({"favouriteStationId":13})").Get());
  EXPECT_EQ(Favourites(), "11@1 12@2 14@3 15@4 16@5");
  // Nothing happens for another list, a channel without an entry id, or one not in the list.
  Impl()->RemoveFavFromList("8", Channel(R"({"favouriteStationId":11})").Get());
  Impl()->RemoveFavFromList("7", Channel(R"({"positionIndex":0})").Get());
  Impl()->RemoveFavFromList("7", Channel(R"({"favouriteStationId":99})").Get());
  EXPECT_EQ(Favourites(), "11@1 12@2 14@3 15@4 16@5");
  // An added favourite takes its position; a list that is not there takes nothing.
  auto added = Channel(R"({"favouriteStationId":20,"positionIndex":1})");
  added->AddRef();  // the list takes this reference
  // The positionIndex of 1 means position 2, so entry 20 goes in after 11 and each channel from 12
  // onwards moves down by one.
  EXPECT_EQ(Impl()->SE_AddNewFav(added.Get(), "7"), SE::SE_TAC_FAV_ADDED);
  EXPECT_EQ(Favourites(), "11@1 20@2 12@3 14@4 15@5 16@6");
  EXPECT_EQ(Impl()->SE_AddNewFav(added.Get(), "8"), SE::SE_TAC_FAIL);
  EXPECT_EQ(Impl()->SE_AddNewFav(nullptr, "7"), SE::SE_TAC_FAIL);
  // A replace without a pending list empties the list and still succeeds.
  Impl()->SetChannelList(nullptr);
  auto record = Record(SE::TAC_OP_REPLACE_FAV_LIST, 200, "", 0);
  // The list id is checked before anything is replaced. Once it is set, the same record succeeds,
  // and with no pending channels list 7 remains but is empty, hence "" and not "none".
  EXPECT_EQ(Impl()->SE_AddNewFavList(record.Get()), SE::SE_TAC_FAIL);  // no list id
  record->m_pListId = new CSE_UAL_Desc8("7");
  EXPECT_EQ(Impl()->SE_AddNewFavList(record.Get()), SE::SE_TAC_OK);
  EXPECT_EQ(Favourites(), "");
  // No lists at all.
  Impl()->CleanupFavListArray();
  SE::ISE_TACChannelList* list = nullptr;
  // Having no lists has its own result, distinct from the plain failure given for a null output
  // pointer, and it leaves the caller's pointer null.
  EXPECT_EQ(Impl()->GetFavChannelList(0, &list), SE::SE_TAC_NO_FAV_LISTS);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Impl()->GetFavChannelList(0, nullptr), SE::SE_TAC_FAIL);
}

}  // namespace
