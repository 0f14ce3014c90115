// Guide queries against the guide search fake on a real engine thread: the channel list from favourites,
// master list or typed numbers; batches of ten channels and the listener's calls; the slots walked for a
// window and a prefetch; which programmes are attached; the cache taken before the service; failures;
// pause and resume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EPG/EPGCache.h"
#include "EPGQueryFixture.h"

using SE_EPGTest::ChannelList;
using SE_EPGTest::Entries;
using SE_EPGTest::Entry;
using SE_EPGTest::Generate;
using SE_EPGTest::QueryFixture;
using SE_EPGTest::T;

namespace P = SE::SE_EPGQueryProp;

namespace {

class EPGQueryTest : public QueryFixture {};

}  // namespace

TEST_F(EPGQueryTest, ChannelListFromTheSources) {
  const std::vector<Entry> eight = Entries(8);
  const std::vector<Entry> three = {{"9.1", 4401, false}, {"4", 4402, true}, {"2", 4403, false}};
  Control(Generate("43327", eight));
  struct Case {
    const char* name;
    std::vector<Entry> favourites;
    std::vector<std::pair<int32_t, int32_t>> props;
    const char* numbers;  // property 3 when set
    std::string want;
    int32_t status;
    uint32_t available;  // OnDataAvailable's count, 0: no such call
  };
  const std::vector<Case> cases = {
      {"HD only: one of three, minimum 10 lowered to 1",
       three,
       {{P::HDOnly, 1}, {P::MinChannels, 10}},
       nullptr,
       "4",
       0,
       1},
      {"first index 5 of 8", eight, {{P::FirstIndex, 5}}, nullptr, "106,107,108,101,102,103,104,105", 0, 8},
      {"first index 8 of 8: no channels", eight, {{P::FirstIndex, 8}}, nullptr, "", 0, 0},
      {"typed numbers win over the source set before", eight, {{P::ChannelSource, 0}}, "702.1,5", "702.1,5", 0, 2},
      {"empty pieces name no channel", eight, {}, ",7,,8,", "7,8", 0, 2},
      {"an unknown source: no headend", eight, {{P::ChannelSource, 3}}, nullptr, "", -1, 0},
      {"an empty favourite list", {}, {}, nullptr, "", 0, 0},
      {"entries without a station number are left out", {{"", 77, false}, {"12", 78, false}}, {}, nullptr, "12", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto favourites = ChannelList(c.favourites);
    Details("43327", favourites.Get());
    auto q = Query(T(2012, 11, 5, 10, 30), 120);
    for (const auto& [id, value] : c.props) EXPECT_EQ(q->SE_SetProperty(id, CSE_SMValue(value)), 0);
    if (c.numbers) {
      EXPECT_EQ(q->SE_SetProperty(P::ChannelNumbers, CSE_SMValue(CSE_UAL_Desc8(c.numbers))), 0);
    }
    EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{c.status});
    EXPECT_EQ(Numbers(q.Get()), c.want);
    uint32_t available = 0;
    for (const auto& call : m_listener.Of(q.Get()))
      if (!call.complete) available = call.available;
    EXPECT_EQ(available, c.available);
    EXPECT_TRUE(WaitState(q.Get(), SE::EPG_STATE_DONE));
  }
  EXPECT_TRUE(m_listener.AllOnEngineThread());
  ExpectNoFakeErrors();
}

TEST_F(EPGQueryTest, BatchesOfTenChannels) {
  struct Case {
    const char* name;
    int channels;
    int prefetch;
    std::vector<uint32_t> available;  // OnDataAvailable counts in order
    std::vector<std::string> searches;
  };
  auto ids = [](int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += (s.empty() ? "" : " ") + std::to_string(i);
    return s;
  };
  const std::vector<Case> cases = {
      // Window 12:00-14:00: one slot per batch.
      {"25 channels: three batches",
       25,
       0,
       {10, 20, 25},
       {"12:00|" + ids(101, 110), "12:00|" + ids(111, 120), "12:00|" + ids(121, 125)}},
      // The prefetch (up to 22:00) starts again at channel 0 and covers the 11th channel too.
      {"11 channels with a prefetch",
       11,
       600,
       {10, 11},
       {"12:00|" + ids(101, 110), "12:00|111", "16:00|" + ids(101, 110), "20:00|" + ids(101, 110), "16:00|111",
        "20:00|111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control(R"({"cmd":"guide_clear"})");
    m_fake.Control(R"({"cmd":"guide_faults","faults":[],"replace":true})");
    const auto entries = Entries(c.channels);
    Control(Generate("L-" + std::to_string(c.channels), entries));
    auto favourites = ChannelList(entries);
    // A headend per case, so that no case finds another's replies in the cache.
    Details(("L-" + std::to_string(c.channels)).c_str(), favourites.Get());
    auto q = Query(T(2012, 11, 5, 12), 120, {{P::PrefetchHorizon, c.prefetch}, {P::MinChannels, 1}});
    EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
    EXPECT_TRUE(WaitState(q.Get(), SE::EPG_STATE_DONE));
    std::vector<uint32_t> available;
    for (const auto& call : m_listener.Of(q.Get()))
      if (!call.complete) available.push_back(call.available);
    EXPECT_EQ(available, c.available);
    EXPECT_EQ(m_listener.Completions(q.Get()), std::vector<int32_t>{0});  // once, prefetch or not
    EXPECT_EQ(Searches(), c.searches);
    EXPECT_EQ(q->SE_GetDataAvailChannelCount(), static_cast<uint32_t>(c.channels));
    EXPECT_TRUE(WaitQueues(0, 0, 0));
  }
  EXPECT_TRUE(m_listener.AllOnEngineThread());
  ExpectNoFakeErrors();
}

TEST_F(EPGQueryTest, SlotsOfTheWindowAndThePrefetch) {
  // A headend the cache refuses ("L:1" is no file name), so every slot is asked of the service.
  const auto entries = Entries(2);
  Control(Generate("L:1", entries));
  auto favourites = ChannelList(entries);
  Details("L:1", favourites.Get());
  struct Case {
    const char* name;
    _SSE_Time start;
    int duration, prefetch;
    std::vector<std::string> slots;
  };
  const std::vector<Case> cases = {
      {"10:30 for 120 minutes", T(2012, 11, 5, 10, 30), 120, 0, {"08:00", "12:00"}},
      {"12:00 for 240 minutes", T(2012, 11, 5, 12), 240, 0, {"12:00"}},
      {"prefetch to 600 minutes", T(2012, 11, 5, 10, 30), 120, 600, {"08:00", "12:00", "12:00", "16:00", "20:00"}},
      {"over midnight", T(2012, 11, 5, 22), 180, 0, {"20:00", "00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control(R"({"cmd":"guide_clear"})");
    auto q = Query(c.start, c.duration, {{P::PrefetchHorizon, c.prefetch}});
    EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
    EXPECT_TRUE(WaitState(q.Get(), SE::EPG_STATE_DONE));
    std::vector<std::string> slots;
    for (const auto& s : Searches()) slots.push_back(s.substr(0, 5));
    EXPECT_EQ(slots, c.slots);
  }
  ExpectNoFakeErrors();
}

TEST_F(EPGQueryTest, WhichProgrammesAreAttached) {
  // Channel 7 (station 42) and channel 8 without a station id in the favourites.
  // One document of headend 43327 on 5 November (times "hh:mm", "+1" for the next day).
  auto doc = [](const char* id, const char* channel, int station, const char* start, const char* end) {
    auto at = [](std::string t) {
      const bool next = t.size() > 5;
      return std::string(next ? "2012-11-06T" : "2012-11-05T") + t.substr(0, 5) + ":00Z";
    };
    return std::string(R"({"headend":"43327","tms_channel_no":")") + channel + R"(","station_id":)" +
           std::to_string(station) + R"(,"id":")" + id + R"(","start_date_time":")" + at(start) +
           R"(","end_date_time":")" + at(end) + R"("})";
  };
  const std::string docs = R"({"cmd":"guide_set","docs":[)" + doc("a", "7", 42, "19:30", "20:30") + "," +
                           doc("b", "7", 42, "20:00", "21:00") + "," + doc("c", "7", 42, "20:30", "21:00") + "," +
                           doc("d", "7", 42, "19:00", "19:30") + "," + doc("e", "7", 42, "23:30", "00:30+1") + "," +
                           doc("f", "7", 99, "20:00", "21:00") + "," + doc("g", "8", 43, "20:00", "21:00") + "]}";
  Control(docs);
  auto favourites = ChannelList({{"7", 42, false}, {"8", 0, false}});
  struct Case {
    const char* name;
    _SSE_Time start;
    int duration, filter;
    const char* numbers;  // typed numbers instead of the favourites
    std::string seven, eight;
  };
  const std::vector<Case> cases = {
      {"filter 0 at 20:00: on air then", T(2012, 11, 5, 20), 60, 0, nullptr, "a,b", ""},
      {"filter 1 at 20:00: starting then or later", T(2012, 11, 5, 20), 60, 1, nullptr, "b,c", ""},
      {"filter 2: overlapping the window", T(2012, 11, 5, 20), 60, 2, nullptr, "a,b,c", ""},
      // 19:00-23:00 takes the slots 16:00 and 20:00, whose replies both hold a and b: each is attached once.
      {"a programme in two slots' replies", T(2012, 11, 5, 19), 240, 2, nullptr, "d,a,b,c", ""},
      {"starting no later than the end", T(2012, 11, 5, 20), 240, 2, nullptr, "a,b,c,e", ""},
      {"typed numbers match by channel number", T(2012, 11, 5, 20), 60, 1, "7,8", "b,f,c", "g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Details("43327", favourites.Get());
    auto q = Query(c.start, c.duration, {{P::Filter, c.filter}});
    if (c.numbers) {
      EXPECT_EQ(q->SE_SetProperty(P::ChannelNumbers, CSE_SMValue(CSE_UAL_Desc8(c.numbers))), 0);
    }
    EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
    EXPECT_EQ(Programmes(q.Get(), 0), c.seven);
    // Channel 8 has no station id: its key is empty and no programme carries one.
    EXPECT_EQ(Programmes(q.Get(), 1), c.eight);
  }
}

TEST_F(EPGQueryTest, CachedIdsAreNotSearchedAndTheRestIsSaved) {
  std::string numbers;
  std::vector<Entry> entries;
  for (int i = 0; i < 10; ++i) {
    entries.push_back({std::to_string(201 + i), 0, false});
    numbers += (i ? "," : "") + std::to_string(201 + i);
  }
  Control(Generate("43327", entries));
  // A stored reply for 201, 202 and 203 of the slot 12:00, with one programme each.
  std::string docs;
  for (int i = 0; i < 3; ++i)
    docs += (i ? "," : "") + std::string(R"({"tms_channel_no":")") + std::to_string(201 + i) + R"(","id":"cached-)" +
            std::to_string(201 + i) +
            R"(","start_date_time":"2012-11-05T12:00:00Z","end_date_time":"2012-11-05T13:00:00Z"})";
  {
    CSE_UAL_Desc8 dir(m_dir.Path().c_str());
    dir += "/";
    auto cache = SE_Ref<CSE_EPGCache>::Adopt(CSE_EPGCache::SE_Create(CSE_UAL_Desc8("43327"), dir));
    SE_EPGTest::IdList ids{"201", "202", "203"};
    auto reply = SE_EPGTest::Data(R"({"response":{"docs":[)" + docs + "]}}");
    ASSERT_EQ(cache->SE_SaveCacheData(ids.Get(), T(2012, 11, 5, 12), reply.Get()), 0);
  }
  auto q = Query(T(2012, 11, 5, 12), 120, {{P::Filter, 2}});
  EXPECT_EQ(q->SE_SetProperty(P::ChannelNumbers, CSE_SMValue(CSE_UAL_Desc8(numbers.c_str()))), 0);
  EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
  EXPECT_EQ(Searches(), std::vector<std::string>{"12:00|204 205 206 207 208 209 210"});
  EXPECT_EQ(Programmes(q.Get(), 0), "cached-201");
  EXPECT_EQ(Programmes(q.Get(), 3), "204-36,204-37,204-38");
  // The service's reply was saved for the seven: the slot's index has a second record naming them.
  const std::string idx = SE_EPGTest::ReadFile(m_dir.File("43327_0511201212.idx"));
  ASSERT_EQ(idx.size(), 2 * 33 + 10u * 10);
  EXPECT_EQ(idx.substr(63, 33).substr(22, 10), "0000000007");
  EXPECT_EQ(idx.substr(96, 3), "204");
  // Asked again, the whole slot comes from the cache.
  auto again = Query(T(2012, 11, 5, 12), 120, {{P::Filter, 2}});
  EXPECT_EQ(again->SE_SetProperty(P::ChannelNumbers, CSE_SMValue(CSE_UAL_Desc8(numbers.c_str()))), 0);
  EXPECT_EQ(Run(again.Get()), std::vector<int32_t>{0});
  EXPECT_EQ(SearchCount(), 1);
  EXPECT_EQ(Programmes(again.Get(), 3), "204-36,204-37,204-38");
  EXPECT_EQ(Programmes(again.Get(), 1), "cached-202");
}

TEST_F(EPGQueryTest, SearchFailuresInTheWindowAndInThePrefetch) {
  const auto entries = Entries(2);
  Control(Generate("L:1", entries));
  auto favourites = ChannelList(entries);
  Details("L:1", favourites.Get());
  struct Case {
    const char* name;
    std::string faults;
    int prefetch;
    int32_t status;
    int32_t finalState;
    uint32_t prefetching;  // queries left in the prefetch queue
  };
  const std::vector<Case> cases = {
      {"404 in the window", R"(["404"])", 0, -5, SE::EPG_STATE_DONE, 0},
      {"reset twice in the second slot", R"(["nodocs","reset","reset"])", 0, -1, SE::EPG_STATE_DONE, 0},
      // Slots 08:00 and 12:00 of the window succeed; the prefetch's first search fails and ends it silently.
      {"404 in the prefetch", R"(["nodocs","nodocs","404"])", 600, 0, SE::EPG_STATE_PREFETCHING, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Control(R"({"cmd":"guide_faults","replace":true,"faults":)" + c.faults + "}");
    auto q = Query(T(2012, 11, 5, 10, 30), 120, {{P::PrefetchHorizon, c.prefetch}});
    EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{c.status});
    EXPECT_TRUE(WaitState(q.Get(), c.finalState));
    EXPECT_TRUE(WaitQueues(0, c.prefetching, 0));
    // The next query cancels whatever was left prefetching.
    auto next = Query(T(2012, 11, 5, 10, 30), 60);
    Control(R"({"cmd":"guide_faults","replace":true,"faults":[]})");
    EXPECT_EQ(Run(next.Get()), std::vector<int32_t>{0});
    EXPECT_TRUE(WaitState(q.Get(), c.prefetching ? SE::EPG_STATE_CANCELLED : SE::EPG_STATE_DONE));
    EXPECT_TRUE(WaitQueues(0, 0, 0));
  }
}

TEST_F(EPGQueryTest, PauseDuringASearchThenResume) {
  const auto entries = Entries(3);
  Control(Generate("43327", entries));
  auto favourites = ChannelList(entries);
  Details("43327", favourites.Get());
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"stall","stall_ms":45000}]})");
  auto q = Query(T(2012, 11, 5, 12), 120);
  ASSERT_EQ(m_manager->SE_ProcessQuery(q.Get()), 0);
  WaitSearches(1);
  EXPECT_EQ(m_manager->SE_Pause(), 0);
  // Once for the pause, once more when the stopped transfer's own completion arrives.
  EXPECT_EQ(m_listener.WaitCompletions(q.Get(), 2), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(static_cast<CSE_EPGQuery*>(q.Get())->SE_GetState(), SE::EPG_STATE_PAUSED);
  EXPECT_TRUE(WaitQueues(1, 0, 0));
  // Resumed on this thread: the slot is asked again and the window completes.
  EXPECT_EQ(m_manager->SE_Resume(), 0);
  EXPECT_EQ(m_listener.WaitCompletions(q.Get(), 3), (std::vector<int32_t>{3, 3, 0}));
  EXPECT_EQ(Searches(), (std::vector<std::string>{"12:00|101 102 103", "12:00|101 102 103"}));
  EXPECT_EQ(q->SE_GetDataAvailChannelCount(), 3u);
  EXPECT_NE(Programmes(q.Get(), 0), "");
  EXPECT_TRUE(WaitQueues(0, 0, 0));
  EXPECT_TRUE(m_listener.AllOnEngineThread());
}

TEST_F(EPGQueryTest, PauseAndCancelAtEveryState) {
  const auto entries = Entries(12);
  Control(Generate("43327", entries));
  auto favourites = ChannelList(entries);
  Details("43327", favourites.Get());
  // Idle: a pause does nothing, a cancel completes with 2 through the query's own message.
  auto idle = Query(T(2012, 11, 5, 12), 120);
  auto* idleQuery = static_cast<CSE_EPGQuery*>(idle.Get());
  idleQuery->SE_Pause(1);
  EXPECT_EQ(idleQuery->SE_GetState(), SE::EPG_STATE_IDLE);
  EXPECT_EQ(m_manager->SE_CancelQuery(idle.Get()), 0);
  EXPECT_EQ(m_listener.WaitCompletions(idle.Get(), 1), std::vector<int32_t>{2});
  // Done: pause, cancel and resume change nothing.
  auto done = Query(T(2012, 11, 5, 12), 60);
  EXPECT_EQ(Run(done.Get()), std::vector<int32_t>{0});
  ASSERT_TRUE(WaitState(done.Get(), SE::EPG_STATE_DONE));
  EXPECT_EQ(m_manager->SE_CancelQuery(done.Get()), 0);
  m_manager->SE_Pause();
  m_manager->SE_Resume();
  static_cast<CSE_EPGQuery*>(done.Get())->SE_Resume();
  // Running (stalled in its first batch), paused, then cancelled while paused.
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"stall","stall_ms":45000}]})");
  auto running = Query(T(2012, 11, 5, 16), 60);
  const int before = SearchCount();
  ASSERT_EQ(m_manager->SE_ProcessQuery(running.Get()), 0);
  WaitSearches(before + 1);
  m_manager->SE_Pause();
  EXPECT_EQ(m_listener.WaitCompletions(running.Get(), 2), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(m_manager->SE_CancelQuery(running.Get()), 0);
  EXPECT_EQ(m_listener.WaitCompletions(running.Get(), 3), (std::vector<int32_t>{3, 3, 2}));
  EXPECT_TRUE(WaitState(running.Get(), SE::EPG_STATE_CANCELLED));
  EXPECT_TRUE(WaitQueues(0, 0, 0));
  // A marker query shows the engine thread has gone past everything: no late calls for the others.
  auto marker = Query(T(2012, 11, 5, 12), 60);
  EXPECT_EQ(Run(marker.Get()), std::vector<int32_t>{0});
  EXPECT_EQ(m_listener.Completions(done.Get()), std::vector<int32_t>{0});
  EXPECT_EQ(m_listener.Completions(idle.Get()), std::vector<int32_t>{2});
  EXPECT_EQ(m_listener.Completions(running.Get()), (std::vector<int32_t>{3, 3, 2}));
}
