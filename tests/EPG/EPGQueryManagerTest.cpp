// The guide query manager: initialisation and refused calls, submitting (older queries cancelled),
// headend changes (silent cancel, new cache), the search service named by the configuration, purging and
// the last-cached time, a headend change racing batch completions, and the guide screens' query answered
// from the cache on its second run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Config/ConfigService.h"
#include "EPG/EPGCache.h"
#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "TAC/TACSession.h"
#include "EPGQueryFixture.h"
#include "support/ServiceFixture.h"

using SE_EPGTest::ChannelList;
using SE_EPGTest::Entries;
using SE_EPGTest::Generate;
using SE_EPGTest::QueryFixture;
using SE_EPGTest::Str;
using SE_EPGTest::T;

namespace P = SE::SE_EPGQueryProp;

namespace {

class EPGQueryManagerTest : public QueryFixture {};

}  // namespace

TEST_F(EPGQueryManagerTest, InitialisationAndRefusedCalls) {
  static const SE::_SE_EPGFieldLimit kPairs[] = {{0, 60}};
  SE::_SE_EPGInitParams again;
  again.listener = &m_listener;
  again.fields = kPairs;
  again.count = 1;
  EXPECT_EQ(m_manager->SE_Init(&again), -1);  // a listener is set already
  auto fresh = SE_Ref<SE::ISE_EPGQueryManagerEx>::Adopt(
      SE::ISE_EPGQueryManagerEx::SE_CreateManager(m_config, m_controller->SE_GetMailBox()));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->SE_CreateQuery(), nullptr);  // before SE_Init
  SE::_SE_EPGInitParams noListener;
  EXPECT_EQ(fresh->SE_Init(&noListener), -1);
  EXPECT_EQ(fresh->SE_Init(nullptr), -1);
  EXPECT_EQ(fresh->SE_CreateQuery(), nullptr);
  EXPECT_EQ(fresh->SE_Pause(), 0);  // no queries: nothing
  EXPECT_EQ(fresh->SE_Resume(), 0);
  EXPECT_EQ(fresh->SE_Purge(T(2030, 1, 1, 0)), -1);  // no cache object yet
  _SSE_Time t = T(1, 1, 1, 1);
  EXPECT_EQ(fresh->SE_GetLastCachedTime(t), -1);
  EXPECT_EQ(t.year, 1);
  EXPECT_EQ(fresh->SE_ProcessQuery(nullptr), -1);
  EXPECT_EQ(SE::ISE_EPGQueryManagerEx::SE_CreateManager(m_config, nullptr), nullptr);
  EXPECT_EQ(Str(Manager()->SE_SearchConfig().path), "");  // no configuration service
  EXPECT_EQ(Manager()->SE_SearchConfig().port, -1);
}

// A manager made for an engine context of its own starts that context's HTTP layer (and searches over it),
// not the default context's, and gives its use back when it goes; so does an account session made for it.
TEST_F(EPGQueryManagerTest, AManagerOfAContextUsesItsHttpLayer) {
  SE::CSE_EngineContext context;
  SE_HTTP::CSE_HttpManager* const defaultManager = SE::CSE_EngineContext::Default().HttpManagerSlot().Peek();
  {
    auto guide = SE_Ref<SE::ISE_EPGQueryManagerEx>::Adopt(
        SE::ISE_EPGQueryManagerEx::SE_CreateManager(m_config, m_controller->SE_GetMailBox(), context));
    ASSERT_TRUE(guide);
    EXPECT_TRUE(context.HttpManagerSlot().Exists());
    auto account = SE_Ref<SE::ISE_TACSessionEx>::Adopt(SE::ISE_TACManager::SE_CreateTACSession(nullptr, context));
    ASSERT_TRUE(account);
    account->SE_Initialize(m_config);
    guide.Reset();
    EXPECT_TRUE(context.HttpManagerSlot().Exists());  // the account session still holds a use
    account.Reset();
  }
  EXPECT_FALSE(context.HttpManagerSlot().Exists());
  EXPECT_EQ(SE::CSE_EngineContext::Default().HttpManagerSlot().Peek(), defaultManager);
}

TEST_F(EPGQueryManagerTest, WithoutAHeadendTheDefaultOneIsAsked) {
  Control(Generate("43327", {{"5", 0, false}}));
  auto q = Query(T(2012, 11, 5, 12), 60);
  EXPECT_EQ(q->SE_SetProperty(P::ChannelNumbers, CSE_SMValue(CSE_UAL_Desc8("5"))), 0);
  EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
  EXPECT_NE(m_fake.Control(R"({"cmd":"guide_queries"})").find(R"("headend":"43327")"), std::string::npos);
  EXPECT_NE(Programmes(q.Get(), 0), "");
  EXPECT_TRUE(SE_EPGTest::ReadFile(m_dir.File("EPG_Index")).find("43327_0511201212,") != std::string::npos);
}

TEST_F(EPGQueryManagerTest, SubmittingCancelsTheOlderQuery) {
  const auto entries = Entries(3);
  Control(Generate("43327", entries));
  auto favourites = ChannelList(entries);
  Details("43327", favourites.Get());
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"stall","stall_ms":45000}]})");
  auto first = Query(T(2012, 11, 5, 12), 60);
  auto second = Query(T(2012, 11, 5, 12), 60);
  ASSERT_EQ(m_manager->SE_ProcessQuery(first.Get()), 0);
  WaitSearches(1);
  ASSERT_EQ(m_manager->SE_ProcessQuery(second.Get()), 0);
  EXPECT_EQ(m_listener.WaitCompletions(first.Get(), 1), std::vector<int32_t>{2});
  EXPECT_EQ(m_listener.WaitCompletions(second.Get(), 1), std::vector<int32_t>{0});
  // The first left the cancelled list when its cancellation completed; the second when it finished.
  EXPECT_TRUE(WaitQueues(0, 0, 0));
  EXPECT_TRUE(WaitState(first.Get(), SE::EPG_STATE_CANCELLED));
  EXPECT_EQ(static_cast<CSE_EPGQuery*>(first.Get())->SE_RefCount(), 1);  // only ours is left
  EXPECT_TRUE(m_listener.AllOnEngineThread());
}

TEST_F(EPGQueryManagerTest, HeadendChanges) {
  const auto entries = Entries(3);
  Control(Generate("43327", entries));
  Control(R"({"cmd":"guide_generate","headend":"90210","channels":[{"no":"101","station":5101}],)"
          R"("start":"2012-11-04T00:00:00Z","hours":72,"minutes":60})");
  auto favourites = ChannelList(entries);
  auto others = ChannelList(Entries(1));
  Details("43327", favourites.Get());
  // The same headend only replaces the lists: the running query goes on.
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"slow","slow_ms":300}]})");
  auto running = Query(T(2012, 11, 5, 12), 60);
  ASSERT_EQ(m_manager->SE_ProcessQuery(running.Get()), 0);
  WaitSearches(1);
  Details("43327", others.Get());
  EXPECT_EQ(m_listener.WaitCompletions(running.Get(), 1), std::vector<int32_t>{0});
  EXPECT_EQ(Numbers(running.Get()), "101,102,103");
  // A new headend cancels the running query without telling the listener, forgets the queues and drops
  // the cache object: the next query uses the new headend's files.
  Control(R"({"cmd":"guide_faults","faults":[{"kind":"stall","stall_ms":45000}]})");
  auto cancelled = Query(T(2012, 11, 5, 16), 60);
  ASSERT_EQ(m_manager->SE_ProcessQuery(cancelled.Get()), 0);
  WaitSearches(2);
  Details("90210", others.Get());
  EXPECT_TRUE(WaitState(cancelled.Get(), SE::EPG_STATE_CANCELLED));
  EXPECT_TRUE(WaitQueues(0, 0, 0));
  auto next = Query(T(2012, 11, 5, 16), 60);
  EXPECT_EQ(Run(next.Get()), std::vector<int32_t>{0});
  EXPECT_EQ(m_listener.Completions(cancelled.Get()), std::vector<int32_t>{});
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("90210_0511201216")));
  EXPECT_NE(Programmes(next.Get(), 0), "");
  EXPECT_EQ(static_cast<CSE_EPGQuery*>(cancelled.Get())->SE_RefCount(), 1);
}

TEST_F(EPGQueryManagerTest, HeadendChangeRacingBatchCompletions) {
  // Queries whose searches end after 0-9 ms on the engine thread while this (main) thread changes the
  // headend at about that time: no deadlock, every query ends done or cancelled, and a silently
  // cancelled one never hears from the listener. A bounded number of rounds.
  const auto entries = Entries(12);
  for (const char* h : {"1001", "1002"}) Control(Generate(h, entries));
  auto favourites = ChannelList(entries);
  Details("1001", favourites.Get());
  constexpr int kRounds = 20;
  std::vector<SE_Ref<SE::ISE_EPGQuery>> queries;
  for (int i = 0; i < kRounds; ++i) {
    Control(R"({"cmd":"guide_faults","faults":[{"kind":"slow","slow_ms":)" + std::to_string(i % 10) +
            R"(},{"kind":"slow","slow_ms":)" + std::to_string(9 - i % 10) + "}]}");
    auto q = Query(T(2012, 11, 5, 12 + (i % 3) * 4), 60);
    ASSERT_EQ(m_manager->SE_ProcessQuery(q.Get()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    Details(i % 2 ? "1001" : "1002", favourites.Get());
    queries.push_back(q);
  }
  for (auto& q : queries) {
    const auto* query = static_cast<CSE_EPGQuery*>(q.Get());
    const auto deadline = std::chrono::steady_clock::now() + SE_EPGTest::kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      const int32_t s = const_cast<CSE_EPGQuery*>(query)->SE_GetState();
      if (s == SE::EPG_STATE_DONE || s == SE::EPG_STATE_CANCELLED) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_TRUE(WaitQueues(0, 0, 0));
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t state = static_cast<CSE_EPGQuery*>(queries[i].Get())->SE_GetState();
    const auto completions = m_listener.Completions(queries[i].Get());
    ASSERT_TRUE(state == SE::EPG_STATE_DONE || state == SE::EPG_STATE_CANCELLED) << state;
    // Every round changes the headend, which cancels the round's query silently unless it was done.
    EXPECT_EQ(completions, state == SE::EPG_STATE_DONE ? std::vector<int32_t>{0} : std::vector<int32_t>{});
  }
  EXPECT_TRUE(m_listener.AllOnEngineThread());
}

TEST_F(EPGQueryManagerTest, PurgeAndLastCachedTime) {
  const auto entries = Entries(2);
  Control(Generate("43327", entries));
  auto favourites = ChannelList(entries);
  Details("43327", favourites.Get());
  _SSE_Time saved;
  EXPECT_EQ(m_manager->SE_GetLastCachedTime(saved), -1);
  auto q = Query(T(2012, 11, 5, 12), 300);  // slots 12:00 and 16:00
  EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
  ASSERT_EQ(m_manager->SE_GetLastCachedTime(saved), 0);
  EXPECT_GE(saved.year, 2024);
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("43327_0511201212")));
  EXPECT_EQ(m_manager->SE_Purge(T(2012, 11, 5, 12)), 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("43327_0511201212")));
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("43327_0511201212.idx")));
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("43327_0511201216")));
  // The purged slot is asked of the service again, the kept one is not.
  const int before = SearchCount();
  auto again = Query(T(2012, 11, 5, 12), 300);
  EXPECT_EQ(Run(again.Get()), std::vector<int32_t>{0});
  EXPECT_EQ(SearchCount(), before + 1);
  // After a headend change there is no cache object until the next query makes one.
  Details("777", favourites.Get());
  EXPECT_EQ(m_manager->SE_Purge(T(2030, 1, 1, 0)), -1);
}

TEST_F(EPGQueryManagerTest, TheGuideScreensQueryIsAnsweredFromTheCacheTheSecondTime) {
  // Twelve favourites, a four-hour window from 12:00 with at least ten rows before the first redraw, and
  // a prefetch of the next ten hours.
  const auto entries = Entries(12);
  Control(Generate("43327", entries, 30));
  auto favourites = ChannelList(entries);
  Details("43327", favourites.Get());
  auto run = [&](std::vector<uint32_t>& available) {
    auto q = Query(T(2012, 11, 5, 12), 240, {{P::PrefetchHorizon, 600}, {P::MinChannels, 10}, {P::Filter, 2}});
    EXPECT_EQ(Run(q.Get()), std::vector<int32_t>{0});
    EXPECT_TRUE(WaitState(q.Get(), SE::EPG_STATE_DONE));
    for (const auto& call : m_listener.Of(q.Get()))
      if (!call.complete) available.push_back(call.available);
    std::vector<std::string> programmes;
    for (uint32_t i = 0; i < q->SE_GetTotalChannelCount(); ++i) programmes.push_back(Programmes(q.Get(), i));
    return programmes;
  };
  std::vector<uint32_t> firstAvailable, secondAvailable;
  const auto first = run(firstAvailable);
  const int searches = SearchCount();
  // Window 12:00-16:00 and prefetch up to 22:00: slots 12, 16 and 20 for two batches.
  EXPECT_EQ(searches, 6);
  EXPECT_EQ(firstAvailable, (std::vector<uint32_t>{10, 12}));
  ASSERT_EQ(first.size(), 12u);
  EXPECT_EQ(first[0], "101-72,101-73,101-74,101-75,101-76,101-77,101-78,101-79,101-80");
  const auto second = run(secondAvailable);
  EXPECT_EQ(second, first);
  EXPECT_EQ(secondAvailable, firstAvailable);
  EXPECT_EQ(SearchCount(), searches);  // no network the second time
  EXPECT_TRUE(m_listener.AllOnEngineThread());
  ExpectNoFakeErrors();
}

TEST_F(EPGQueryManagerTest, TheConfigurationNamesTheSearchService) {
  SE_Test::ConfigWaiter waiter;
  ISE_ConfigServiceEx* s = nullptr;
  ASSERT_EQ(SE::CSE_EngineContext::Default().GetConfigService(&s), static_cast<SE::SE_Result>(0xf0000));
  SE_Ref<ISE_ConfigServiceEx> service = SE_Ref<ISE_ConfigServiceEx>::Adopt(s);
  const std::string server = Base();
  ASSERT_TRUE(SE::SE_Succeeded(service->InitConfigs(CSE_UAL_Desc8(m_dir.Path().c_str()), CSE_UAL_Desc8(server.c_str()),
                                                    "configservices/rest/v2/configuration", "tpm-iphone", "1.0",
                                                    &waiter, "dev1", 1)));
  ASSERT_TRUE(waiter.WaitLoaded());
  // The settings' host would not answer: the configuration's must be the one used.
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::GuideSearchHost, "guide.invalid");
  _SE_ConfigData config = m_config;
  config.m_configService = service.Get();
  auto manager = SE_Ref<SE::ISE_EPGQueryManagerEx>::Adopt(
      SE::ISE_EPGQueryManagerEx::SE_CreateManager(config, m_controller->SE_GetMailBox()));
  ASSERT_TRUE(manager);
  const SEPGSearchConfig search = static_cast<CSE_EPGQueryManager*>(manager.Get())->SE_SearchConfig();
  EXPECT_EQ(Str(search.host), "127.0.0.1");
  EXPECT_EQ(static_cast<uint16_t>(search.port), m_fake.Port());  // ports above 32767 are kept as their 16 bits
  EXPECT_EQ(Str(search.path), "solr/select");
  static const SE::_SE_EPGFieldLimit kPairs[] = {{0, 60}, {1, 100}};
  SE_EPGTest::RecordingListener listener;
  SE::_SE_EPGInitParams params;
  params.listener = &listener;
  params.fields = kPairs;
  params.count = 2;
  ASSERT_EQ(manager->SE_Init(&params), 0);
  Control(Generate("43327", {{"5", 0, false}}));
  auto q = SE_Ref<SE::ISE_EPGQuery>::Adopt(manager->SE_CreateQuery());
  q->SE_SetEPGStartTime(T(2012, 11, 5, 12));
  q->SE_SetProperty(P::Duration, CSE_SMValue(60));
  q->SE_SetProperty(P::ChannelNumbers, CSE_SMValue(CSE_UAL_Desc8("5")));
  ASSERT_EQ(manager->SE_ProcessQuery(q.Get()), 0);
  EXPECT_EQ(listener.WaitCompletions(q.Get(), 1), std::vector<int32_t>{0});
  EXPECT_NE(m_fake.Control(R"({"cmd":"guide_queries"})").find(R"("path":"/solr/select")"), std::string::npos);
  q.Reset();
  manager.Reset();
  service->SE_UnregisterNotifier(&waiter);
  service.Reset();
  // The service is one per process: wait until the next one made is a fresh one.
  const auto deadline = std::chrono::steady_clock::now() + SE_EPGTest::kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    ISE_ConfigServiceEx* next = nullptr;
    if (SE::CSE_EngineContext::Default().GetConfigService(&next) != static_cast<SE::SE_Result>(0xf0000) || !next) break;
    const bool fresh = next->SE_GetConfigSetCount() == 0;
    next->ReleaseRef();
    if (fresh) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
