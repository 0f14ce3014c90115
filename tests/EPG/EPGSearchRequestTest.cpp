// The guide search request: the exact query text, the field and limit lists, what is refused, and the
// result codes against the guide search fake on loopback (a reply, 404 and 500, a reset connection, a
// stall past the time-out, a closed port, an unresolvable host), with cancellation of a stalled transfer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EPG/ChannelData.h"
#include "EPG/EPGCache.h"
#include "EPG/EPGHTTPRequest.h"
#include "EPG/ProgramData.h"
#include "EPGTestSupport.h"
#include "Engine/EngineContext.h"
#include "OSAL/Clock.h"
#include "support/LoopbackPort.h"
#include "support/Wait.h"

using SE_EPGTest::IdList;
using SE_EPGTest::Received;
using SE_EPGTest::Receiver;
using SE_EPGTest::Str;
using SE_EPGTest::T;

namespace {

// The first six names are asked for even when no pairs are given; title and description are there
// because Config passes a pair of kind 0 and one of kind 1. Tests compare whole texts with this,
// so the order matters too.
constexpr const char* kFields =
    "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time,title,description";

// The field and limit lists are not written by hand but derived from the pairs by
// SE_SetEPGReqFlds, here to kFields and "title:60+description:100". The count has to match the
// array's length.
SEPGSearchConfig Config(const std::string& host, const char* path = "solr/select") {
  const SE::_SE_EPGFieldLimit pairs[] = {{0, 60}, {1, 100}};
  SE::_SE_EPGInitParams params;
  params.fields = pairs;
  params.count = 2;
  SEPGSearchConfig c;
  c.host = host.c_str();
  c.path = path;
  CSE_EPGHTTPRequest::SE_SetEPGReqFlds(&params, c.fields, c.limits);
  return c;
}

using SE_Test::ClosedPort;

class EPGSearchRequestTest : public SE_EPGTest::EngineFixture {
 protected:
  // The request is stopped and released before its client is unregistered, and the base fixture
  // goes last because m_notifier is still needed here. Both members can be empty: a test may clean
  // up after itself, as ConnectionFailures does.
  void TearDown() override {
    if (m_request) {
      m_request->SE_Exit();
      m_request.Reset();
    }
    if (m_client) m_notifier->SE_RegisterNotify(m_client.Get(), 0);
    EngineFixture::TearDown();
  }
  // A request over config with a registered client.
  void Make(const SEPGSearchConfig& config) {
    m_request.Attach(CSE_EPGHTTPRequest::SE_Create(m_notifier.Get(), config));
    // A failed assertion leaves only Make, not the test that called it.
    ASSERT_TRUE(m_request);
    m_client = Receiver::Make();
    // The client is registered before SE_Init hands it to the request, so the notifier knows the
    // receiver before a search can have a result for it.
    ASSERT_EQ(m_notifier->SE_RegisterNotify(m_client.Get(), 1), 0);
    m_request->SE_Init(m_client.Get());
  }
  SE_Ref<CSE_EPGHTTPRequest> m_request;
  SE_Ref<Receiver> m_client;
};

}  // namespace

TEST(EPGSearchText, FieldAndLimitLists) {
  // Each case takes the first count entries of this one array: 2 stops after the description, 3
  // adds the unknown kind 7, and 4 adds a second pair of kind 0, which repeats title with the
  // limit 0.
  const SE::_SE_EPGFieldLimit pairs[] = {{0, 60}, {1, 100}, {7, 5}, {0, 0}};
  struct Case {
    const char* name;
    uint32_t count;
    const char* fields;
    const char* limits;
  };
  const std::vector<Case> cases = {
      {"the user interface's pairs", 2, kFields, "title:60+description:100"},
      {"no pairs", 0, "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time", ""},
      {"an unknown kind adds nothing", 3, kFields, "title:60+description:100"},
      {"a zero limit", 4,
       "tms_channel_no,tms_minor_channel_no,station_id,id,start_date_time,end_date_time,title,description,title",
       "title:60+description:100+title:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE::_SE_EPGInitParams params;
    params.fields = pairs;
    params.count = c.count;
    // Both start with a text so that the comparison also shows that the lists are replaced and not
    // appended to, even when the limits come out empty.
    CSE_UAL_Desc8 fields("old"), limits("old");
    CSE_EPGHTTPRequest::SE_SetEPGReqFlds(&params, fields, limits);
    EXPECT_EQ(Str(fields), c.fields);
    EXPECT_EQ(Str(limits), c.limits);
  }
  CSE_UAL_Desc8 fields("kept"), limits("kept");
  // Without parameters the call returns with both outputs as they were, unlike a count of 0, which
  // still writes the six basic fields.
  CSE_EPGHTTPRequest::SE_SetEPGReqFlds(nullptr, fields, limits);
  EXPECT_EQ(Str(fields), "kept");
  EXPECT_EQ(Str(limits), "kept");
}

// The ids 702, 70, 7 and 7 must give three terms: the second 7 is dropped, while 70 and 7 stay
// although their digits also occur in 702. A duplicate check by substring would lose them.
TEST(EPGSearchText, QueryTextForFourChannelNumbers) {
  // Channels 702.1, 70, 7.1 and 7.2 have the ids 702, 70, 7 and 7.
  IdList ids{};
  std::vector<SE_Ref<CSE_ChannelData>> channels;
  for (const char* n : {"702.1", "70", "7.1", "7.2"}) {
    channels.push_back(SE_Ref<CSE_ChannelData>::Adopt(CSE_ChannelData::SE_CreateFromNumber(CSE_UAL_Desc8(n))));
    ids.Add(Str(channels.back()->ChannelId()));
  }
  CSE_UAL_Desc8 text;
  ASSERT_TRUE(
      CSE_EPGHTTPRequest::SE_BuildQueryText(Config("h"), CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), text));
  // In a URL's query a bare + stands for a space, so the plus that adds the duration to the date
  // has to travel as %2B. $sdate and $duration refer to the parameters sdate and duration further
  // on in the same text; 240 minutes is the four-hour slot.
  EXPECT_EQ(Str(text),
            "solr/select?q=headend_device_ids:43327&rows=1000&fq=(tms_channel_no:702+OR+tms_channel_no:70+OR+"
            "tms_channel_no:7)+AND+(start_date_time:[$sdate-720MINUTES+TO+$sdate%2B$durationMINUTES])+AND+"
            "(end_date_time:[$sdate+TO+*])&sdate=2012-11-05T08:00:00Z&duration=240&fl=" +
                std::string(kFields) + "&sort=start_date_time+asc&cl=title:60+description:100&wt=json");
  EXPECT_EQ(ids.Left(), "702,70,7,7");  // the list itself is not changed
}

TEST(EPGSearchText, OutsideValuesAreEscapedOrRefused) {
  struct Case {
    const char* name;
    std::string headend;
    std::vector<std::string> ids;
    bool built;
    std::string q;       // the q parameter's value as sent
    std::string clause;  // the fq channel clause
  };
  // A special character in the headend first gets a backslash and then both are percent-encoded:
  // ":" becomes "\:" and is sent as %5C%3A. One character can so grow to six, and the 200 dashes
  // of the last case to 1200, which is over the limit. An id such as 7.1 fails because of its dot.
  const std::vector<Case> cases = {
      {"headend with search syntax",
       "CA-04:X*",
       {"5"},
       true,
       "headend_device_ids:CA%5C%2D04%5C%3AX%5C%2A",
       "tms_channel_no:5"},
      {"headend with URL syntax", "1&rows=5", {"5"}, true, "headend_device_ids:1%5C%26rows%5C%3D5", "tms_channel_no:5"},
      {"ids that are not 1-10 digits are left out",
       "43327",
       {"7a", "12", "", "12345678901", "1 OR 2", "3"},
       true,
       "headend_device_ids:43327",
       "tms_channel_no:12+OR+tms_channel_no:3"},
      {"no valid id", "43327", {"abc", "7.1"}, false, "", ""},
      {"no headend", "", {"5"}, false, "", ""},
      {"overlong text is refused, not cut", std::string(200, '-'), {"5"}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdList ids{};
    for (const auto& id : c.ids) ids.Add(id);
    // A refused build must leave the caller's text alone, which the preset value shows.
    CSE_UAL_Desc8 text("untouched");
    EXPECT_EQ(CSE_EPGHTTPRequest::SE_BuildQueryText(Config("h"), CSE_UAL_Desc8(c.headend.c_str()), ids.Get(),
                                                    T(2012, 11, 5, 8), text),
              c.built);
    if (!c.built) {
      EXPECT_EQ(Str(text), "untouched");
      continue;
    }
    const std::string s = Str(text);
    // The neighbouring parameters are part of the text searched for, so an extra term in the
    // clause, or a headend that ended the q parameter early, would not be found.
    EXPECT_NE(s.find("?q=" + c.q + "&rows=1000&fq=(" + c.clause + ")+AND+"), std::string::npos) << s;
    EXPECT_LE(s.size(), CSE_EPGHTTPRequest::kMaxQueryText);
  }
}

// The result code tells only whether a reply with status 200 came in, not whether it is usable. A
// body that is not JSON still arrives with code 0 and its bytes; it is SE_Parse that turns it down
// with -1, or answers 9 when the docs are empty.
TEST_F(EPGSearchRequestTest, ResultCodesAgainstTheFake) {
  StartFake();
  // The 72 hours from midnight on the 4th cover the searched slot on the 5th together with the 720
  // minutes before it, which reach back to 20:00 on the 4th.
  Control(R"({"cmd":"guide_generate","headend":"43327","channels":[{"no":"702","minor":1},{"no":"5"}],)"
          R"("start":"2012-11-04T00:00:00Z","hours":72,"minutes":60})");
  Make(Config(Base()));
  struct Case {
    const char* name;
    const char* faults;  // the fake's faults for the case (null: none)
    int32_t code;
    bool object;
    int32_t parse;  // of the object
  };
  // One request object for all, in this order: a 200 reply after a failure starts with an empty buffer.
  const std::vector<Case> cases = {
      {"reply", nullptr, 0, true, 0},
      {"404", R"("404")", -5, false, 0},
      {"reply after a 404", nullptr, 0, true, 0},
      {"500", R"("500")", -5, false, 0},
      // The HTTP layer tries a reused connection once more on a fresh one: both are reset.
      {"reset before any byte", R"("reset","reset")", -1, false, 0},
      {"not JSON", R"("notjson")", 0, true, -1},
      {"empty docs", R"("nodocs")", 0, true, 9},
      {"no response member", R"("noresponse")", 0, true, -1},
  };
  // The client keeps its results over all cases, so the count expected grows by one a case and the
  // newest is at the back. A case that delivered two results would upset the count.
  size_t seen = 0;
  std::string firstReply;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control(std::string(R"({"cmd":"guide_faults","replace":true,"faults":[)") + (c.faults ? c.faults : "") + "]}");
    IdList ids{"702", "5"};
    ASSERT_NE(m_request->SE_Process(CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12)), nullptr);
    const auto got = m_client->Wait(++seen);
    ASSERT_EQ(got.size(), seen);
    const Received& r = got.back();
    EXPECT_EQ(r.id, SE::SE_EPGMsg::kSearchResult);
    EXPECT_TRUE(r.onEngineThread);
    EXPECT_EQ(r.value, c.code);
    EXPECT_EQ(r.hasObject, c.object);
    if (!c.object) continue;
    auto data = SE_EPGTest::Data(r.bytes);
    // Parsed without a list to fill: just the return code is wanted.
    EXPECT_EQ(CSE_ProgramData::SE_Parse(data.Get(), nullptr), c.parse);
    if (firstReply.empty()) {
      firstReply = r.bytes;
    } else if (c.parse == 0) {
      EXPECT_EQ(r.bytes, firstReply);  // nothing of the 404 body was kept
    }
  }
  ExpectNoFakeErrors();
}

TEST_F(EPGSearchRequestTest, ConnectionFailures) {
  struct Case {
    const char* name;
    std::string host;
    uint8_t resolving;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"nothing listens", "http://127.0.0.1:" + std::to_string(ClosedPort()), 1, -4},
      // With host-name resolution off, a name is never looked up: no traffic leaves the machine.
      {"host not resolved", "http://guide-search.invalid", 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting belongs to the engine's HTTP manager and not to the request, so it is made
    // before each request is created and switched on again after the loop.
    ASSERT_EQ(SE_HTTP::ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE::CSE_EngineContext::Default().HttpManagerSlot(), c.resolving), SE_HTTP::SE_HTTP_OK);
    Make(Config(c.host));
    IdList ids{"5"};
    ASSERT_NE(m_request->SE_Process(CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12)), nullptr);
    const auto got = m_client->Wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, c.code);
    EXPECT_FALSE(got[0].hasObject);
    // The same steps as in TearDown, done here because Make creates a new request and client for
    // the next host. Both references end up empty, so TearDown then skips them.
    m_request->SE_Exit();
    m_request.Reset();
    m_notifier->SE_RegisterNotify(m_client.Get(), 0);
    m_client.Reset();
  }
  SE_HTTP::ISE_HttpManager::SE_SetHttpHostResolutionStatus(SE::CSE_EngineContext::Default().HttpManagerSlot(), 1);
}

// A refused search returns no transfer, but the client still gets a result, -1. A caller that
// waits for the message therefore need not treat the null return as a separate ending.
TEST_F(EPGSearchRequestTest, RefusedSearchesAreReportedWithoutTraffic) {
  StartFake();
  Make(Config(Base()));
  IdList bad{"7a"};
  EXPECT_EQ(m_request->SE_Process(CSE_UAL_Desc8("43327"), bad.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12)), nullptr);
  IdList good{"5"};
  EXPECT_EQ(m_request->SE_Process(CSE_UAL_Desc8(std::string(300, '.').c_str()), good.Get(), T(2012, 11, 5, 8),
                                  T(2012, 11, 5, 12)),
            nullptr);
  const auto got = m_client->Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value, -1);
  EXPECT_EQ(got[1].value, -1);
  EXPECT_NE(m_fake.Control(R"({"cmd":"guide_queries"})").find(R"("queries":[])"), std::string::npos);
}

TEST_F(EPGSearchRequestTest, CancellingAStalledTransferReturnsOnceTheLayerReports) {
  StartFake();
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"stall","stall_ms":45000}]})");
  Make(Config(Base()));
  IdList ids{"5"};
  SE_HTTP::ISE_HttpRequest* transfer =
      m_request->SE_Process(CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12));
  ASSERT_NE(transfer, nullptr);
  // Only once the fake holds the search is there surely a transfer in flight to cancel.
  WaitSearches(1);
  // As a return value 2 means that there was nothing to cancel, while 2 in the client's result
  // means cancelled. The null call leaves the running transfer alone: the next call still finds it
  // and returns 0.
  EXPECT_EQ(m_request->SE_Cancel(nullptr), 2);
  EXPECT_EQ(m_request->SE_Cancel(transfer), 0);
  // The layer had reported when SE_Cancel returned: the result is on its way to the client.
  const auto got = m_client->Wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, 2);
  EXPECT_FALSE(got[0].hasObject);
  // Cancelling what has already completed neither waits nor changes anything.
  EXPECT_EQ(m_request->SE_Cancel(transfer), 2);
  // The object serves the next search.
  IdList again{"5"};
  // The stall was listed once and is used up by the first search, so this one is answered and
  // gives 0.
  ASSERT_NE(m_request->SE_Process(CSE_UAL_Desc8("43327"), again.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12)), nullptr);
  ASSERT_EQ(m_client->Wait(2).size(), 2u);
  EXPECT_EQ(m_client->Got()[1].value, 0);
}

TEST_F(EPGSearchRequestTest, StallPastTheTimeOut) {
  StartFake();
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"stall","stall_ms":45000}]})");
  Make(Config(Base()));
  // The transfer's time-out runs out on the manual clock, moved a second at a time, from the moment the
  // search has reached the fake (which holds it unanswered), until the result is in.
  SE_OSAL::SE_ManualClock clock;
  IdList ids{"5"};
  ASSERT_NE(m_request->SE_Process(CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12)), nullptr);
  ASSERT_TRUE(SE_Test::WaitUntil(
      [&] { return m_fake.Control(R"({"cmd":"guide_queries"})").find(R"("queries":[])") == std::string::npos; }));
  // The manual clock has not been moved yet, so a result at this point could not be the time-out.
  EXPECT_TRUE(m_client->Got().empty());
  clock.AdvanceUntil([&] { return !m_client->Got().empty(); }, std::chrono::seconds(1), std::chrono::seconds(600),
                     std::chrono::milliseconds(5));
  const auto got = m_client->Wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, -2);
}

TEST_F(EPGSearchRequestTest, CancelRacingCompletion) {
  // Searches answered after 0-30 ms, each cancelled from another thread at about that time: every search
  // ends with exactly one result, either the reply or the cancellation, and nothing hangs.
  StartFake();
  Make(Config(Base()));
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    // The delays run 0, 3, 6 up to 30 ms and then on from 2 ms, against cancels after 0, 10, 20 or
    // 30 ms. Round 8 is cancelled at once with its reply due after 24 ms; in round 3 the reply is
    // due after 9 ms and the cancel comes at 30.
    Control(R"({"cmd":"guide_faults","faults":[{"kind":"slow","slow_ms":)" + std::to_string(i * 3 % 31) + "}]}");
    IdList ids{"5"};
    SE_HTTP::ISE_HttpRequest* transfer =
        m_request->SE_Process(CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12));
    ASSERT_NE(transfer, nullptr);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 4 * 10));
      const int32_t r = m_request->SE_Cancel(transfer);
      EXPECT_TRUE(r == 0 || r == 2) << r;
    });
    const auto got = m_client->Wait(static_cast<size_t>(i + 1));
    // Joined before the assertion below: an ASSERT returns from the test on failure, and
    // destroying a thread that is still joinable ends the process. The thread also uses this
    // round's variables by reference.
    canceller.join();
    ASSERT_EQ(got.size(), static_cast<size_t>(i + 1));
    EXPECT_TRUE(got.back().value == 0 || got.back().value == 2) << got.back().value;
  }
  // No late second result for any of them.
  auto marker = Receiver::Make();
  ASSERT_EQ(m_notifier->SE_RegisterNotify(marker.Get(), 1), 0);
  // Posted after the last cancel has returned. The check relies on messages arriving in the order
  // of posting: a second result for an earlier search would be in before the marker.
  m_notifier->SE_PostEPGMsg(marker.Get(), 1, nullptr, 0);
  ASSERT_EQ(marker->Wait(1).size(), 1u);
  EXPECT_EQ(m_client->Got().size(), static_cast<size_t>(kRounds));
  m_notifier->SE_RegisterNotify(marker.Get(), 0);
}

TEST_F(EPGSearchRequestTest, DefaultsWithoutConfiguration) {
  Make(SEPGSearchConfig());
  EXPECT_EQ(Str(m_request->SearchPath()), "solr/live/select");
  void* out = nullptr;
  ASSERT_EQ(m_request->SE_GetOtherInterface(SE_IID::SMNotify, &out), 0);
  // The interface comes back with a reference of its own, which the caller has to give up.
  static_cast<ISE_SMNotify*>(out)->ReleaseRef();
  EXPECT_EQ(m_request->SE_GetOtherInterface(1, &out), -1);
}

TEST_F(EPGSearchRequestTest, OneSlotOfTenChannelsFromTheServiceIntoTheCache) {
  StartFake();
  std::string channels;
  IdList ids{};
  for (int i = 0; i < 10; ++i) {
    const std::string no = std::to_string(700 + i);
    // Odd numbers get the minor number 1 and even ones 0, so the programmes carry 701.1 but plain
    // 700. The ids searched for leave the minor number out.
    channels += (i ? "," : "") + std::string(R"({"no":")") + no + R"(","minor":)" + std::to_string(i % 2) + "}";
    ids.Add(no);
  }
  Control(R"({"cmd":"guide_generate","headend":"43327","channels":[)" + channels +
          R"(],"start":"2012-11-04T00:00:00Z","hours":48,"minutes":30})");
  _SE_ConfigData config;
  config.m_httpData.m_dataDirectory = m_dir.Path().c_str();
  ASSERT_EQ(CSE_EPGCache::SE_Init(config), 0);
  CSE_UAL_Desc8 dir(m_dir.Path().c_str());
  dir += "/";
  auto cache = SE_Ref<CSE_EPGCache>::Adopt(CSE_EPGCache::SE_Create(CSE_UAL_Desc8("43327"), dir));
  Make(Config(Base()));
  // The slot 08:00-12:00: programmes starting from 20:00 the day before (720 minutes earlier) up to 12:00
  // that end at or after 08:00: 07:30-08:00, the eight within the slot and the one at 12:00, 10 a channel.
  ASSERT_NE(m_request->SE_Process(CSE_UAL_Desc8("43327"), ids.Get(), T(2012, 11, 5, 8), T(2012, 11, 5, 12)), nullptr);
  const auto got = m_client->Wait(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].value, 0);
  auto reply = SE_EPGTest::Data(got[0].bytes);
  auto programmes = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
  ASSERT_EQ(CSE_ProgramData::SE_Parse(reply.Get(), programmes.Get()), 0);
  EXPECT_EQ(programmes->SE_Count(), 100u);
  std::map<std::string, int> perChannel;
  // SE_Remove hands the programme's reference to the caller, hence the release in each round; null
  // from the empty list ends the loop.
  while (auto* p = static_cast<CSE_ProgramData*>(programmes->SE_Remove(0u))) {
    ++perChannel[Str(p->ChannelNumber())];
    p->ReleaseRef();
  }
  EXPECT_EQ(perChannel.size(), 10u);
  EXPECT_EQ(perChannel["701.1"], 10);
  EXPECT_EQ(perChannel["700"], 10);
  ASSERT_EQ(cache->SE_SaveCacheData(ids.Get(), T(2012, 11, 5, 8), reply.Get()), 0);
  // Read back by a fresh object, as the next query would.
  auto again = SE_Ref<CSE_EPGCache>::Adopt(CSE_EPGCache::SE_Create(CSE_UAL_Desc8("43327"), dir));
  ISE_SMData* cached = nullptr;
  // Reading takes the ids it finds out of the list, which is why the list is empty afterwards and
  // why this comes after the search and the save, which need it full. The slot start must be the
  // one saved under. The data returned is the caller's to release.
  EXPECT_EQ(again->SE_ReadCachedData(ids.Get(), T(2012, 11, 5, 8), &cached), SE::SE_EPG_CACHE_ALL_COVERED);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(SE_EPGTest::Bytes(cached), got[0].bytes);
  EXPECT_EQ(CSE_ProgramData::SE_Parse(cached, nullptr), 0);
  cached->ReleaseRef();
  EXPECT_EQ(ids.Left(), "");
  ExpectNoFakeErrors();
  // Both cache objects are let go before SE_Exit ends what SE_Init set up for them.
  cache.Reset();
  again.Reset();
  CSE_EPGCache::SE_Exit();
}
