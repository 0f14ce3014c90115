// The remote data source against the remote-definition fake on 127.0.0.1, caching in a per-test folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "OSAL/Clock.h"
#include "OSAL/Sys.h"
#include "RCIL/Packager.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteDataSource.h"
#include "RemoteTestSupport.h"
#include "support/DescText.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace {

using namespace SE_RemoteTest;
using SE_RCIL::CSE_RemoteDataSource;
using SE_RCIL::SE_RCIL_FAIL;
using SE_RCIL::SE_RCIL_OK;

using SE_Test::Str;
CSE_UAL_Desc8 D(const std::string& s) { return CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size())); }

struct Update {
  uint32_t type;
  bool hasData;
  std::string bytes;
};

class Listener : public SE_RCIL::ISE_RemoteSourceListener {
 public:
  void OnUpdateComplete(SE_RCIL::_RCIL_CACHE_DATA_TYPE_E type, const ISE_SMData* data) override {
    std::function<void(uint32_t)> hook;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_updates.push_back({type, data != nullptr,
                           data ? std::string(reinterpret_cast<const char*>(data->SE_Data()), data->SE_ActualLength())
                                : std::string()});
      hook = m_hook;
    }
    if (hook) hook(type);
  }
  void OnDownloadProgress(int32_t percent) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_progress.push_back(percent);
  }
  std::vector<Update> Updates() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_updates;
  }
  std::vector<uint32_t> Types() {
    std::vector<uint32_t> out;
    for (const Update& u : Updates()) out.push_back(u.type);
    return out;
  }
  std::vector<int32_t> Progress() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_progress;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_updates.clear();
    m_progress.clear();
  }
  void SetHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_hook = std::move(hook);
  }

 private:
  std::mutex m_lock;
  std::vector<Update> m_updates;
  std::vector<int32_t> m_progress;
  std::function<void(uint32_t)> m_hook;
};

// A remote of the fake's list: files at /rcs/keymaps/<id>.json and /rcs/packages/<id>.tpr.
std::string Remote(const std::string& id, int match, const std::string& version, bool keymap = true,
                   bool package = true, const std::string& reply = "") {
  std::string r = "{\"id\":" + Quote(id) + ",\"version\":" + Quote(version);
  if (match != INT_MIN) r += ",\"matchCount\":" + std::to_string(match);
  if (keymap) r += ",\"keymap\":{\"keymap\":{\"KM\":[{\"K\":4,\"n\":" + Quote(id) + "}]}}";
  if (package)
    r += ",\"package\":[{\"name\":\"Remote.json\",\"text\":" + Quote(id + "-remote") +
         "},{\"name\":\"Skin.json\",\"text\":" + Quote(id + "-skin") +
         "},{\"name\":\"btn.png\",\"size\":3000,\"seed\":5}]";
  if (!reply.empty()) r += ",\"reply\":" + reply;
  return r + "}";
}

std::string KeymapPath(const std::string& id) { return "/rcs/keymaps/" + id + ".json"; }
std::string PackagePath(const std::string& id) { return "/rcs/packages/" + id + ".tpr"; }

class RemoteDataSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestKey();
    ASSERT_EQ(m_httpLayer.Start(m_http.Path()), SE_HTTP::SE_HTTP_OK);
    ASSERT_TRUE(Fake().Running());
    m_source.Attach(CSE_RemoteDataSource::GetInstance(&m_listener, D(m_dir.Path())));
    ASSERT_TRUE(m_source);
  }
  void TearDown() override {
    m_listener.SetHook(nullptr);
    if (m_source) {
      m_source->CleanUp();
      // Steps still queued hold references; the last one goes here, on this thread.
      EXPECT_TRUE(WaitUntil([&] { return m_source->SE_RefCount() == 1; }));
      m_source.Reset();
    }
    m_httpLayer.Stop();
    SE_UAL::SE_Settings::ClearAll();
  }

  // Serves a list for T, M, C and sets the parameters to ask for it; remotes is a JSON array.
  void Serve(const std::string& T, const std::string& M, const std::string& C, const std::string& remotes,
             const std::string& def, bool xml = false) {
    std::string cmd = "{\"cmd\":\"remote_set\",\"device_type\":" + Quote(T) + ",\"manufacturer\":" + Quote(M) +
                      ",\"code\":" + Quote(C) + ",\"remotes\":" + remotes + (xml ? ",\"xml\":true" : "");
    if (!def.empty()) cmd += ",\"default\":" + def;
    const std::string reply = Control(cmd + "}");
    m_listPath = SE_Test::JsonMember(reply, "list_path");
    m_params.m_listUrl = SE_Test::JsonMember(reply, "list_url").c_str();
    m_params.m_deviceType = D(T);
    m_params.m_manufacturer = D(M == " " ? "" : M);
    m_params.m_setupCode = D(C);
  }
  std::string Default(const std::string& id, const std::string& version, const std::string& reply = "") {
    std::string d = "{\"id\":" + Quote(id) + ",\"version\":" + Quote(version) +
                    ",\"keymap\":{\"keymap\":{\"KM\":[{\"K\":5,\"n\":" + Quote(id) + "}]}}" +
                    ",\"package\":[{\"name\":\"Remote.json\",\"text\":" + Quote(id + "-remote") +
                    "},{\"name\":\"Skin.json\",\"text\":" + Quote(id + "-skin") +
                    "},{\"name\":\"bg.png\",\"size\":3000,\"seed\":6}]";
    if (!reply.empty()) d += ",\"reply\":" + reply;
    return d + "}";
  }
  // Asks for a type the way the data container does (reading the cache and starting the download).
  SE::SE_Result Ask(uint32_t type, std::string* cached = nullptr) {
    SE_Ref<ISE_SMData> data;
    const SE::SE_Result r = m_source->GetRemoteControlData(type, m_params, data.Out());
    if (cached) *cached = data ? std::string(reinterpret_cast<char*>(data->SE_Data()), data->SE_ActualLength()) : "";
    return r;
  }
  bool WaitIdle() {
    return WaitUntil([&] { return !m_source->IsCycleRunning(); });
  }
  // The requests after since other than the list's; listCount receives how often the list was asked for.
  // (Asks made one after the other may fall into one cycle or, on a slow machine, into two, each of which
  // reads the list; the files fetched are the same.)
  std::vector<std::string> FilesRequested(int since, int* listCount) {
    std::vector<std::string> out;
    *listCount = 0;
    for (const std::string& p : RequestedPaths(since)) {
      if (p == m_listPath)
        ++*listCount;
      else
        out.push_back(p);
    }
    return out;
  }
  bool WaitUpdates(size_t n) {
    return WaitUntil([&] { return m_listener.Updates().size() >= n; });
  }

  SE_Test::TempDir m_http;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Test::TempDir m_dir;
  Listener m_listener;
  SE_Ref<CSE_RemoteDataSource> m_source;
  SE_RCIL::_REMOTE_REQUEST_PARAMS_X m_params;
  std::string m_listPath;
};

TEST_F(RemoteDataSourceTest, DownloadsCachesAndExpandsThenFetchesNothingNew) {
  Serve("SATELLITE", "Acme", "123", "[" + Remote("weak", 1, "w1") + "," + Remote("best", 3, "b3") + "]",
        Default("dflt", "d1"));
  m_params.m_reportProgress = 1;
  // As the data container does: the default package is asked for from inside the default key map's report.
  m_listener.SetHook([&](uint32_t type) {
    if (type == SE_RCIL::RCIL_CACHE_DEFAULT_KEYMAP) m_source->InitiateDownload(SE_RCIL::RCIL_CACHE_DEFAULT_TPR);
  });
  const int since = LastRequest();
  std::string cached = "untouched";
  EXPECT_LT(Ask(SE_RCIL::RCIL_CACHE_KEYMAP, &cached), 0);  // nothing cached yet
  EXPECT_EQ(cached, "");
  EXPECT_EQ(m_source->InitiateDownload(SE_RCIL::RCIL_CACHE_DEFAULT_KEYMAP), SE_RCIL_OK);
  EXPECT_EQ(m_source->InitiateDownload(SE_RCIL::RCIL_CACHE_TPR), SE_RCIL_OK);
  ASSERT_TRUE(WaitUpdates(4));
  ASSERT_TRUE(WaitIdle());

  // Kinds go in their fixed order: key map, default key map, default package, package.
  ASSERT_EQ(m_listener.Types(), (std::vector<uint32_t>{1, 4, 2, 3}));
  int lists = 0;
  EXPECT_EQ(FilesRequested(since, &lists),
            (std::vector<std::string>{KeymapPath("best"), "/rcs/keymaps/dflt/SATELLITE.km.json", PackagePath("dflt"),
                                      PackagePath("best")}));
  EXPECT_GE(lists, 1);
  const std::vector<Update> updates = m_listener.Updates();
  EXPECT_NE(updates[0].bytes.find("\"best\""), std::string::npos);
  EXPECT_TRUE(updates[0].bytes == ReadFile(m_dir.File("SATELLITE.Acme.123.json")));
  EXPECT_TRUE(updates[1].bytes == ReadFile(m_dir.File("Default.SATELLITE.json")));
  EXPECT_TRUE(updates[2].bytes == ReadFile(m_dir.File("Default.tpr")));
  EXPECT_TRUE(updates[3].bytes == ReadFile(m_dir.File("SATELLITE.Acme.123.tpr")));
  EXPECT_FALSE(m_listener.Progress().empty());
  EXPECT_EQ(m_listener.Progress().back(), 100);

  // The test plays the data container: the packages are expanded and the directories marked.
  const std::string def = m_dir.File("default");
  const std::string specific = m_dir.File("specific");
  EXPECT_EQ(m_source->IsTPRUpdateRequired(D(def)), 1);
  for (const auto& [bytes, dir, type] :
       {std::tuple{updates[2].bytes, def, 2u}, std::tuple{updates[3].bytes, specific, 3u}}) {
    SE_Ref<SE_UAL::ISE_UAL_Packager> p = SE_Ref<SE_UAL::ISE_UAL_Packager>::Adopt(
        SE_UAL::ISE_UAL_Packager::CreatePackagerInstance(SE_UAL::SE_PACKAGE_REMOTE_CONTROL));
    ASSERT_EQ(p->SE_Unpack(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), D(dir)),
              0);
    EXPECT_EQ(m_source->SetDataExtractState(type, D(dir), 1), SE_RCIL_OK);
  }
  EXPECT_EQ(ReadFile(def + "/Remote.json"), "dflt-remote");
  EXPECT_EQ(ReadFile(def + "/Skin.json"), "dflt-skin");
  EXPECT_EQ(ReadFile(specific + "/Remote.json"), "best-remote");
  EXPECT_EQ(ReadFile(specific + "/Skin.json"), "best-skin");
  EXPECT_EQ(ReadFile(specific + "/btn.png").size(), 3000u);
  EXPECT_EQ(ReadFile(def + "/TPRInfo"), "Default");
  EXPECT_EQ(ReadFile(specific + "/TPRInfo"), "SATELLITE.Acme.123");
  EXPECT_EQ(m_source->IsTPRUpdateRequired(D(def)), 0);
  EXPECT_EQ(m_source->IsTPRUpdateRequired(D(specific)), 0);

  // A second cycle reads the list again while the process is young (its tick, which manual clocks of
  // earlier tests moved on, is below 5 minutes), and reuses the list read moments ago once it is older;
  // either way it fetches nothing else.
  m_listener.Clear();
  const int second = LastRequest();
  const bool youngBefore = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() < CSE_RemoteDataSource::kListMaxAgeMs;
  EXPECT_EQ(Ask(SE_RCIL::RCIL_CACHE_KEYMAP, &cached), SE_RCIL_OK);
  const bool youngAfter = SE_OSAL::ISE_OSAL_SYS::SE_GetTickCount() < CSE_RemoteDataSource::kListMaxAgeMs;
  EXPECT_EQ(cached, updates[0].bytes);
  for (uint32_t type : {4u, 2u, 3u}) EXPECT_EQ(m_source->InitiateDownload(type), SE_RCIL_OK);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(FilesRequested(second, &lists).empty());
  if (youngBefore && youngAfter) EXPECT_GE(lists, 1);
  if (!youngBefore) EXPECT_EQ(lists, 0);
  EXPECT_TRUE(m_listener.Updates().empty());
}

TEST_F(RemoteDataSourceTest, BestMatchChoice) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> remotes;  // id, match count (INT_MIN: no member)
    const char* best;                                  // id whose key map is fetched; empty: none
  } cases[] = {
      {"a tie keeps the first", {{"tie-a", 3}, {"tie-b", 3}}, "tie-a"},
      {"the largest wins", {{"l-a", 1}, {"l-b", 5}, {"l-c", 2}}, "l-b"},
      {"an absent count is 0", {{"abs-a", INT_MIN}, {"abs-b", 2}}, "abs-b"},
      {"all counts 0: no remote", {{"z-a", 0}, {"z-b", 0}}, ""},
      {"negative counts: no remote", {{"n-a", -4}}, ""},
      {"no remotes", {}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    m_source->CleanUp();
    m_listener.Clear();
    std::string remotes = "[";
    for (const auto& [id, match] : c.remotes) remotes += (remotes.size() > 1 ? "," : "") + Remote(id, match, id + "-v");
    remotes += "]";
    Serve("CABLEBOX", "Maker", std::to_string(n), remotes, Default("d" + std::to_string(n), "dv" + std::to_string(n)));
    const int since = LastRequest();
    Ask(SE_RCIL::RCIL_CACHE_KEYMAP);
    Ask(SE_RCIL::RCIL_CACHE_DEFAULT_KEYMAP);
    ASSERT_TRUE(WaitIdle());
    std::vector<std::string> want;
    if (*c.best) want.push_back(KeymapPath(c.best));
    // Without a best remote the default key map still comes.
    want.push_back("/rcs/keymaps/d" + std::to_string(n) + "/CABLEBOX.km.json");
    int lists = 0;
    EXPECT_EQ(FilesRequested(since, &lists), want);
    EXPECT_GE(lists, 1);
    EXPECT_EQ(m_listener.Types(), *c.best ? (std::vector<uint32_t>{1, 4}) : (std::vector<uint32_t>{4}));
  }
}

TEST_F(RemoteDataSourceTest, DefaultKeyMapNamesTheDeviceTypeOrTheTuner) {
  for (int tuner = 0; tuner < 2; ++tuner) {
    SCOPED_TRACE(tuner);
    m_source->CleanUp();
    // The cache keeps the default key map under the device type either way, so each round has its own version.
    Serve("PVR", "Maker", "t" + std::to_string(tuner), "[]",
          Default("tun" + std::to_string(tuner), "v" + std::to_string(tuner)));
    m_params.m_isTuner = static_cast<uint8_t>(tuner);
    const int since = LastRequest();
    Ask(SE_RCIL::RCIL_CACHE_DEFAULT_KEYMAP);
    ASSERT_TRUE(WaitIdle());
    const std::string word = tuner ? "TUNER" : "PVR";
    EXPECT_EQ(RequestedPaths(since), (std::vector<std::string>{m_listPath, "/rcs/keymaps/tun" + std::to_string(tuner) +
                                                                               "/" + word + ".km.json"}));
  }
}

TEST_F(RemoteDataSourceTest, XmlListUrlAndBlankManufacturer) {
  Serve("SATELLITE", " ", "123", "[" + Remote("blank", 2, "v") + "]", "", /*xml=*/true);
  ASSERT_NE(Str(m_params.m_listUrl).find(".xml"), std::string::npos);
  ASSERT_EQ(Str(m_params.m_manufacturer), "");
  const int since = LastRequest();
  Ask(SE_RCIL::RCIL_CACHE_KEYMAP);
  ASSERT_TRUE(WaitIdle());
  // The list is asked for as ".json", with the blank manufacturer percent-encoded in its path.
  EXPECT_NE(m_listPath.find("/manufacturer/%20/"), std::string::npos);
  EXPECT_EQ(RequestedPaths(since), (std::vector<std::string>{m_listPath, KeymapPath("blank")}));
  EXPECT_EQ(m_listener.Types(), std::vector<uint32_t>{1});
  EXPECT_TRUE(Exists(m_dir.File("SATELLITE. .123.json")));
}

TEST_F(RemoteDataSourceTest, ProgressOfThePackages) {
  // Package replies leave in four pieces, so the body arrives in several chunks.
  const std::string pieces = R"({"segments":[900,900,900],"segment_delay_ms":40})";
  struct Case {
    const char* what;
    bool defaultToo;
    uint8_t report;
  } cases[] = {
      {"default and best package: 0-50, then 50-100", true, 1},
      {"best package only: 0-100", false, 1},
      {"reporting off", true, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    m_source->CleanUp();
    m_listener.Clear();
    const std::string id = "prog" + std::to_string(n);
    // Versions differ from round to round: the default package is cached under one key for every box.
    Serve("VCR", "Maker", id, "[" + Remote(id, 1, "v", false, true, pieces) + "]",
          Default("pd" + std::to_string(n), "v" + std::to_string(n), pieces));
    m_params.m_reportProgress = c.report;
    if (c.defaultToo) Ask(SE_RCIL::RCIL_CACHE_DEFAULT_TPR);
    Ask(SE_RCIL::RCIL_CACHE_TPR);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_listener.Types(), c.defaultToo ? (std::vector<uint32_t>{2, 3}) : (std::vector<uint32_t>{3}));
    const std::vector<int32_t> p = m_listener.Progress();
    if (!c.report) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << ::testing::PrintToString(p);
    EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end()) << "each value is reported once";
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](int v) { return v > 0 && v < 50; })) << ::testing::PrintToString(p);
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](int v) { return v > 50 && v < 100; }))
        << ::testing::PrintToString(p);
    EXPECT_EQ(std::count(p.begin(), p.end(), 50), c.defaultToo ? 1 : std::count(p.begin(), p.end(), 50));
  }
}

TEST_F(RemoteDataSourceTest, BadRepliesAreReportedOnceAndALaterRequestDownloads) {
  const std::string body = R"({"keymap":{"KM":[]}})";
  struct Case {
    const char* what;
    bool onList;
    std::string reply;
  } cases[] = {
      {"body one byte short", false,
       R"({"body":)" + Quote(body) + R"(,"content_length":)" + std::to_string(body.size() + 1) + "}"},
      {"no Content-Length", false, R"({"body":)" + Quote(body) + R"(,"content_length":null,"close":true})"},
      {"status 404", false, R"({"status":404,"body":)" + Quote(body) + "}"},
      {"status 500 on the list", true, R"({"status":500,"body":"busy"})"},
      // (On the list: a reused connection closed without reply is retried by the HTTP layer, rightly.)
      {"closed without a reply", true, R"({"action":"close"})"},
      {"cut in the body", false, R"({"body":)" + Quote(body) + R"(,"cut":5})"},
      {"empty body", false, R"({"body":""})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    m_source->CleanUp();
    m_listener.Clear();
    const std::string id = "bad" + std::to_string(n);
    Serve("DVDP", "Maker", id, "[" + Remote(id, 1, "v", true, false) + "]", Default("bd" + std::to_string(n), "v"));
    Control("{\"cmd\":\"route\",\"path\":" + Quote(c.onList ? m_listPath : KeymapPath(id)) +
            ",\"times\":1,\"reply\":" + c.reply + "}");
    Ask(SE_RCIL::RCIL_CACHE_KEYMAP);
    ASSERT_TRUE(WaitUpdates(1));
    ASSERT_TRUE(WaitIdle());
    const std::vector<Update> u = m_listener.Updates();
    ASSERT_EQ(u.size(), 1u) << ::testing::PrintToString(m_listener.Types());
    EXPECT_EQ(u[0].type, 0u);
    EXPECT_FALSE(u[0].hasData);
    EXPECT_FALSE(Exists(m_dir.File("DVDP.Maker." + id + ".json")));
    // The failed cycle dropped its kinds: the next request starts afresh and downloads.
    Ask(SE_RCIL::RCIL_CACHE_KEYMAP);
    ASSERT_TRUE(WaitUpdates(2));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_listener.Types(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(ReadFile(m_dir.File("DVDP.Maker." + id + ".json")), m_listener.Updates()[1].bytes);
  }
}

// A download that the server never answers ends at the download time-out with an update carrying no data.
// The time-out runs on the manual clock: once the stalled request has reached the server, the clock moves
// on until the update has come (the transfer checks that clock about once a second of real time, so the
// clock moves in small steps with real pauses between them), and never before the time-out has passed.
TEST_F(RemoteDataSourceTest, StalledDownloadEndsAtTheTimeOut) {
  constexpr std::chrono::milliseconds kTimeOut(20000);
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::RemoteDownloadTimeoutMs, std::to_string(kTimeOut.count()).c_str());
  Serve("ANTENNA", "Maker", "stall", "[" + Remote("stall", 1, "v", true, false) + "]", "");
  Control("{\"cmd\":\"route\",\"path\":" + Quote(KeymapPath("stall")) +
          ",\"times\":1,\"reply\":{\"action\":\"hang\",\"hang_ms\":60000}}");
  const int since = LastRequest();
  SE_OSAL::SE_ManualClock clock;
  Ask(SE_RCIL::RCIL_CACHE_KEYMAP);
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> paths = RequestedPaths(since);
    return std::find(paths.begin(), paths.end(), KeymapPath("stall")) != paths.end();
  }));
  EXPECT_TRUE(m_listener.Updates().empty());
  ASSERT_TRUE(clock.AdvanceUntil([&] { return !m_listener.Updates().empty(); }, std::chrono::milliseconds(250),
                                 std::chrono::milliseconds(300000), std::chrono::milliseconds(10)));
  EXPECT_GE(clock.Elapsed(), kTimeOut);
  EXPECT_EQ(m_listener.Types(), std::vector<uint32_t>{0});
  ASSERT_TRUE(WaitIdle());
}

TEST_F(RemoteDataSourceTest, UnusableUrlsAndTextsStopWithoutTraffic) {
  // A list naming a key map URL without host and path: the step cannot send; the cycle ends unreported.
  Serve("SATELLITE", "Maker", "nohost", "[]", "");
  Control(
      "{\"cmd\":\"route\",\"path\":" + Quote(m_listPath) +
      R"(,"times":1,"reply":{"json":{"remotes":{"remote":[{"matchCount":1,"version":"v","tptvKeymapUrl":"nohost"}]}}}})");
  int since = LastRequest();
  Ask(SE_RCIL::RCIL_CACHE_KEYMAP);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(RequestedPaths(since), std::vector<std::string>{m_listPath});
  EXPECT_TRUE(m_listener.Updates().empty());

  // Texts that would change a file path or the service path are refused before anything starts.
  struct Case {
    const char* t;
    const char* m;
    const char* c;
  } refused[] = {{"SAT/../x", "M", "1"}, {"SAT", "..", "1"},   {"SAT", "M", "a/b"},
                 {"SAT", ".", "1"},      {"SAT", "M", "1\\2"}, {"..", "M", "1"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.t) + " " + c.m + " " + c.c);
    SE_RCIL::_REMOTE_REQUEST_PARAMS_X p = m_params;
    p.m_deviceType = c.t;
    p.m_manufacturer = c.m;
    p.m_setupCode = c.c;
    SE_Ref<ISE_SMData> out;
    EXPECT_EQ(m_source->GetRemoteControlData(SE_RCIL::RCIL_CACHE_KEYMAP, p, out.Out()), SE_RCIL_FAIL);
    EXPECT_FALSE(m_source->IsCycleRunning());
  }
  EXPECT_EQ(m_source->GetRemoteControlData(SE_RCIL::RCIL_CACHE_KEYMAP, m_params, nullptr), SE_RCIL_FAIL);
  EXPECT_EQ(m_source->InitiateDownload(0), SE_RCIL_FAIL);
  EXPECT_EQ(m_source->InitiateDownload(5), SE_RCIL_FAIL);
  // Nothing is asked for while the list URL is empty.
  std::filesystem::create_directory(m_dir.File("fresh"));
  SE_Ref<CSE_RemoteDataSource> fresh =
      SE_Ref<CSE_RemoteDataSource>::Adopt(CSE_RemoteDataSource::GetInstance(&m_listener, D(m_dir.File("fresh"))));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->InitiateDownload(1), SE_RCIL_OK);
  EXPECT_FALSE(fresh->IsCycleRunning());
  EXPECT_EQ(RequestedPaths(since).size(), 1u);
  EXPECT_FALSE(CSE_RemoteDataSource::GetInstance(nullptr, D(m_dir.Path())));
  EXPECT_FALSE(CSE_RemoteDataSource::GetInstance(&m_listener, D("")));
}

TEST_F(RemoteDataSourceTest, ConcurrentRequestsAndCleanUps) {
  Serve("SATELLITE", "Busy", "1", "[" + Remote("busy", 2, "v") + "]", Default("busydef", "v"));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 30; ++i) {
        if (t == 0 && i % 5 == 4) {
          m_source->CleanUp();
        } else if (t == 1) {
          SE_Ref<ISE_SMData> out;
          m_source->GetRemoteControlData(1 + (i % 4), m_params, out.Out());
        } else {
          m_source->InitiateDownload(1 + ((i + t) % 4));
          m_source->IsTPRUpdateRequired(D(m_dir.File("specific")));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  // Afterwards one more complete cycle brings every file.
  m_source->CleanUp();
  ASSERT_TRUE(WaitIdle());
  for (uint32_t type : {1u, 2u, 3u, 4u}) Ask(type);
  ASSERT_TRUE(WaitIdle());
  for (const char* f : {"SATELLITE.Busy.1.json", "SATELLITE.Busy.1.tpr", "Default.tpr", "Default.SATELLITE.json"})
    EXPECT_TRUE(Exists(m_dir.File(f))) << f;
}

TEST(RemoteDataSourceRules, ListRefreshTiming) {
  struct Case {
    uint32_t now;
    uint32_t listTime;
    bool due;
  } cases[] = {
      {0, 0, true},  // a young process always asks
      {299999, 299999, true},
      {300000, 0, false},  // exactly 5 minutes old is not older
      {400000, 100000, false},
      {400001, 100000, true},
      {500000, 350000, false},      // a list of 150 s is reused
      {400000, 0xfffffff0u, true},  // the tick wrapped since the list came
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.listTime));
    EXPECT_EQ(CSE_RemoteDataSource::IsListRefreshDue(c.now, c.listTime), c.due);
  }
}

TEST(RemoteDataSourceRules, UrlSplitting) {
  struct Case {
    const char* url;
    const char* host;  // null: refused
    const char* path;
  } cases[] = {
      {"http://services.tavrabox.com/raravavivuvod/rest/v1/remotes/x.json", "http://services.tavrabox.com",
       "raravavivuvod/rest/v1/remotes/x.json"},
      {"https://cdn.example.com:8443/k/Global.km.json", "https://cdn.example.com:8443", "k/Global.km.json"},
      {"http://127.0.0.1:8080/rcs/keymaps/a.json", "http://127.0.0.1:8080", "rcs/keymaps/a.json"},
      {"http://x.com.example.org/p.tpr", "http://x.com.example.org", "p.tpr"},
      {"services.tavrabox.com/a/b.json", "services.tavrabox.com", "a/b.json"},
      {"http://h.com/list.xml", "http://h.com", "list.json"},
      {"http://h.com/a/b.xml?x=1", "http://h.com", "a/b.json"},
      {"http://h.com", nullptr, nullptr},
      {"http://h.com/", nullptr, nullptr},
      {"http://", nullptr, nullptr},
      {"http:///path", nullptr, nullptr},
      {"/only/a/path", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CSE_UAL_Desc8 host("unchanged");
    CSE_UAL_Desc8 path("unchanged");
    const SE::SE_Result r = CSE_RemoteDataSource::SplitUrl(D(c.url), host, path);
    if (!c.host) {
      EXPECT_EQ(r, SE_RCIL_FAIL);
      EXPECT_EQ(Str(host), "unchanged");
      continue;
    }
    EXPECT_EQ(r, SE_RCIL_OK);
    EXPECT_EQ(Str(host), c.host);
    EXPECT_EQ(Str(path), c.path);
  }
}

TEST(RemoteDataSourceRules, ListPathAndDefaultKeyMapUrl) {
  struct Format {
    const char* tmpl;
    const char* out;  // null: refused
  } formats[] = {
      {"r/deviceType/%s/manufacturer/%s/irSetupCode/%s.json", "r/deviceType/SAT/manufacturer/A b/irSetupCode/12.json"},
      {"r/%s/%20/%d/%n/%s", "r/SAT/%20/%d/%n/A b"},  // only "%s" is filled; other "%" text stays
      {"r/%s", "r/SAT"},
      {"r/%s/%s/%s/%s", nullptr},
      {"", ""},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.tmpl);
    CSE_UAL_Desc8 out("unchanged");
    const SE::SE_Result r = CSE_RemoteDataSource::FormatListPath(D(f.tmpl), D("SAT"), D("A b"), D("12"), out);
    EXPECT_EQ(r, f.out ? SE_RCIL_OK : SE_RCIL_FAIL);
    EXPECT_EQ(Str(out), f.out ? f.out : "unchanged");
  }
  CSE_UAL_Desc8 out;
  EXPECT_EQ(CSE_RemoteDataSource::FormatListPath(D(std::string(1100, 'a') + "/%s"), D("S"), D("M"), D("C"), out),
            SE_RCIL_FAIL);
  EXPECT_EQ(CSE_RemoteDataSource::FormatListPath(D("p/%s"), D(std::string(1030, 'T')), D("M"), D("C"), out),
            SE_RCIL_FAIL);

  struct Insert {
    const char* url;
    const char* out;
  } inserts[] = {
      {"http://h/k/Global.abc.json", "http://h/k/SATELLITE.abc.json"},
      {"http://h/Global/Global.x.json", "http://h/SATELLITE.x.json"},  // from the first "Global" to the next "."
      {"http://h/k/default.json", ""},
      {"http://h/k/Global", ""},
  };
  for (const Insert& i : inserts) {
    SCOPED_TRACE(i.url);
    EXPECT_EQ(Str(CSE_RemoteDataSource::InsertDeviceType(D(i.url), D("SATELLITE"))), i.out);
  }
}

}  // namespace
