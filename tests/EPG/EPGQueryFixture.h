// The guide query manager on a real engine thread against the guide search fake: account channel lists
// built from JSON entries (as the account client makes them), a listener that records every call with its
// thread, and helpers to make, submit and wait for queries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EPG/EPG.h"
#include "EPG/EPGQuery.h"
#include "EPG/EPGQueryManager.h"
#include "EPGTestSupport.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACKeyTable.h"
#include "TAC/TACPropset.h"
#include "TAC/TACResults.h"
#include "TAC/TACTestSupport.h"
#include "UAL/Settings.h"

namespace SE_EPGTest {

// One listener call.
struct Call {
  SE::ISE_EPGQuery* query = nullptr;
  bool complete = false;   // OnDataComplete, else OnDataAvailable
  int32_t status = 0;      // OnDataComplete
  uint32_t available = 0;  // OnDataAvailable: the response's available and total counts
  uint32_t total = 0;
  bool onEngineThread = false;
};

class RecordingListener final : public SE::ISE_EPGListener {
 public:
  void OnDataAvailable(SE::ISE_EPGQuery* query, SE::ISE_EPGResponse* response) override {
    Call c;
    c.query = query;
    c.available = response->SE_GetDataAvailChannelCount();
    c.total = response->SE_GetTotalChannelCount();
    Add(c);
  }
  void OnDataComplete(SE::ISE_EPGQuery* query, int32_t status) override {
    Call c;
    c.query = query;
    c.complete = true;
    c.status = status;
    Add(c);
  }
  // Forgets what was recorded for query (a new query may have a finished one's address).
  void Forget(SE::ISE_EPGQuery* query) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(), [&](const Call& c) { return c.query == query; }),
                  m_calls.end());
  }
  std::vector<Call> Of(SE::ISE_EPGQuery* query) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<Call> out;
    for (const Call& c : m_calls)
      if (c.query == query) out.push_back(c);
    return out;
  }
  // The statuses of the query's completions.
  std::vector<int32_t> Completions(SE::ISE_EPGQuery* query) {
    std::vector<int32_t> out;
    for (const Call& c : Of(query))
      if (c.complete) out.push_back(c.status);
    return out;
  }
  // Waits (bounded) until the query has n completions; its completions then.
  std::vector<int32_t> WaitCompletions(SE::ISE_EPGQuery* query, size_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cv.wait_for(g, kWait, [&] {
      return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                               [&](const Call& c) { return c.query == query && c.complete; })) >= n;
    });
    g.unlock();
    return Completions(query);
  }
  bool AllOnEngineThread() {
    std::lock_guard<std::mutex> g(m_lock);
    return std::all_of(m_calls.begin(), m_calls.end(), [](const Call& c) { return c.onEngineThread; });
  }

 private:
  void Add(Call c) {
    c.onEngineThread = SE::CEngineController::SE_OnEngineThread();
    // Notified under the lock: a waiter that sees the call may end the test and destroy this listener at
    // once, so nothing of it is touched after the lock is released.
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(c);
    m_cv.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<Call> m_calls;
};

// A channel-list entry as the account service sends it.
struct Entry {
  std::string number;
  int station = 0;  // 0: none
  bool hd = false;
  std::string Json() const {
    std::string j = R"({"stationNumber":")" + number + R"(","callSign":"C)" + number + "\"";
    if (station) j += R"(,"stationId":)" + std::to_string(station);
    j += std::string(R"(,"isHdtv":")") + (hd ? "Y" : "N") + "\"}";
    return j;
  }
};

inline SE_Ref<SE::ISE_TACChannelList> ChannelList(const std::vector<Entry>& entries) {
  auto header = SE_TACTest::Json(R"({"favouriteListId":7})");
  auto list = SE_Ref<CSE_TACChannelList>::Adopt(
      CSE_TACChannelList::CreateNewChannelList(SE::FavListPropIdKeyTable, header.Get(), SE::kFavListPropIdRows));
  for (const Entry& e : entries) {
    auto kv = SE_TACTest::Json(e.Json());
    TACPropset* channel = TACPropset::SE_CreateInstance(SE::StationPropIdKeyTable, kv.Get(), SE::kStationPropIdRows);
    EXPECT_EQ(list->AddChannel(*channel, 0), SE::SE_TAC_OK);
  }
  return SE_Ref<SE::ISE_TACChannelList>(list.Get());
}

// n entries numbered first, first+1, ... with station ids 5000 + number.
inline std::vector<Entry> Entries(int n, int first = 101) {
  std::vector<Entry> out;
  for (int i = 0; i < n; ++i) out.push_back({std::to_string(first + i), 5000 + first + i, false});
  return out;
}

// The fake's programme table for entries: back-to-back programmes of `minutes` over three days.
inline std::string Generate(const std::string& headend, const std::vector<Entry>& entries, int minutes = 60) {
  std::string channels;
  for (const Entry& e : entries) {
    const auto dot = e.number.find('.');
    const std::string major = e.number.substr(0, dot);
    const std::string minor = dot == std::string::npos ? "0" : e.number.substr(dot + 1);
    channels += (channels.empty() ? "" : ",") + std::string(R"({"no":")") + major + R"(","minor":)" + minor +
                R"(,"station":)" + std::to_string(e.station) + "}";
  }
  return R"({"cmd":"guide_generate","headend":")" + headend + R"(","channels":[)" + channels +
         R"(],"start":"2012-11-04T00:00:00Z","hours":72,"minutes":)" + std::to_string(minutes) + "}";
}

class QueryFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    StartFake();
    if (HasFatalFailure()) return;
    // Without a configuration service the search request uses the settings' host and its own path.
    const std::string host = "127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::GuideSearchHost, host.c_str());
    m_config.m_httpData.m_dataDirectory = m_dir.Path().c_str();
    m_manager.Attach(SE::ISE_EPGQueryManagerEx::SE_CreateManager(m_config, m_controller->SE_GetMailBox()));
    ASSERT_TRUE(m_manager);
    static const SE::_SE_EPGFieldLimit kPairs[] = {{0, 60}, {1, 100}};
    SE::_SE_EPGInitParams params;
    params.listener = &m_listener;
    params.fields = kPairs;
    params.count = 2;
    ASSERT_EQ(m_manager->SE_Init(&params), 0);
  }
  void TearDown() override {
    m_manager.Reset();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::GuideSearchHost);
    EngineFixture::TearDown();
  }

  CSE_EPGQueryManager* Manager() { return static_cast<CSE_EPGQueryManager*>(m_manager.Get()); }

  void Details(const char* headend, SE::ISE_TACChannelList* favourites, SE::ISE_TACChannelList* master = nullptr) {
    EXPECT_EQ(m_manager->SE_UpdateTACDetails(CSE_UAL_Desc16(headend), favourites, master), 0);
  }

  // A new query with start time, duration and further integer properties {id, value}.
  SE_Ref<SE::ISE_EPGQuery> Query(const _SSE_Time& start, int duration,
                                 std::initializer_list<std::pair<int32_t, int32_t>> props = {}) {
    auto q = SE_Ref<SE::ISE_EPGQuery>::Adopt(m_manager->SE_CreateQuery());
    EXPECT_TRUE(q);
    if (!q) return q;
    m_listener.Forget(q.Get());
    q->SE_SetEPGStartTime(start);
    EXPECT_EQ(q->SE_SetProperty(SE::SE_EPGQueryProp::Duration, CSE_SMValue(duration)), 0);
    for (const auto& [id, value] : props) EXPECT_EQ(q->SE_SetProperty(id, CSE_SMValue(value)), 0);
    return q;
  }
  // Submits the query and waits (bounded) for its first completion.
  std::vector<int32_t> Run(SE::ISE_EPGQuery* q, size_t completions = 1) {
    EXPECT_EQ(m_manager->SE_ProcessQuery(q), 0);
    return m_listener.WaitCompletions(q, completions);
  }
  // Waits (bounded) until the query reaches state.
  bool WaitState(SE::ISE_EPGQuery* q, int32_t state) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (static_cast<CSE_EPGQuery*>(q)->SE_GetState() == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits (bounded) until the manager's three lists have the given lengths.
  bool WaitQueues(uint32_t running, uint32_t prefetch, uint32_t cancelled) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      uint32_t r = 0, p = 0, c = 0;
      Manager()->SE_QueueCounts(r, p, c);
      if (r == running && p == prefetch && c == cancelled) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The channel numbers of the response, joined by ",".
  static std::string Numbers(SE::ISE_EPGQuery* q) {
    std::string out;
    for (uint32_t i = 0; i < q->SE_GetTotalChannelCount(); ++i) {
      SE::ISE_ChannelData* c = nullptr;
      if (q->SE_GetChannelDataAtIndex(i, &c) != 0) break;
      out += (out.empty() ? "" : ",") + Str(static_cast<CSE_ChannelData*>(c)->Number());
      c->ReleaseRef();
    }
    return out;
  }
  // The programme ids of channel i, joined by ",".
  static std::string Programmes(SE::ISE_EPGQuery* q, uint32_t i) {
    SE::ISE_ChannelData* c = nullptr;
    if (q->SE_GetChannelDataAtIndex(i, &c) != 0) return "<none>";
    std::string out;
    for (uint32_t k = 0; k < c->SE_GetProgramCount(); ++k) {
      SE::ISE_ProgramData* p = nullptr;
      if (c->SE_GetProgramAt(k, &p) != 0) break;
      out += (out.empty() ? "" : ",") + Str(static_cast<CSE_ProgramData*>(p)->Id());
      p->ReleaseRef();
    }
    c->ReleaseRef();
    return out;
  }
  // The searches the fake received since seq, as "sdate|channels" (channels joined by " ").
  std::vector<std::string> Searches(int since = 0) {
    const std::string reply = m_fake.Control(R"({"cmd":"guide_queries","since":)" + std::to_string(since) + "}");
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = reply.find("\"seq\":", at)) != std::string::npos) {
      const size_t end = reply.find('}', at);
      const std::string rec = reply.substr(at, end - at);
      auto field = [&](const std::string& name) {
        const size_t p = rec.find("\"" + name + "\":");
        if (p == std::string::npos) return std::string();
        const size_t v = p + name.size() + 3;
        if (rec[v] == '"') return rec.substr(v + 1, rec.find('"', v + 1) - v - 1);
        if (rec[v] == '[') return rec.substr(v + 1, rec.find(']', v) - v - 1);
        return rec.substr(v, rec.find_first_of(",}", v) - v);
      };
      std::string channels = field("channels");
      channels.erase(std::remove(channels.begin(), channels.end(), '"'), channels.end());
      std::replace(channels.begin(), channels.end(), ',', ' ');
      out.push_back(field("sdate").substr(11, 5) + "|" + channels);
      at = end;
    }
    return out;
  }
  int SearchCount() { return static_cast<int>(Searches().size()); }

  _SE_ConfigData m_config;
  RecordingListener m_listener;
  SE_Ref<SE::ISE_EPGQueryManagerEx> m_manager;
};

}  // namespace SE_EPGTest
