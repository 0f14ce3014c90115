// The fixture of the application tests.
//
// H1: a fresh main loop on a manual clock, driven by the test's thread; settings pointing at a temporary
// documents folder and at a temporary copy of the application's resource folder (so a test may take files
// out of it); the application, defaults, alerts and analytics recorders back at their start. The engine's
// entry points are wrapped so the test sees every call the user interface makes (and with which start-up
// record); the calls still reach the real engine.
//
// H2: StartConfigFake() serves the configuration from the loopback HTTP fake; StartSim() runs the device
// simulator. The engine runs for real in the documents folder; TearDown releases what the test still holds
// and waits until the engine and its configuration service are gone. The local-network discovery the
// application starts (at home, in the photos) probes a loopback address where nothing answers, never the
// machine's own networks; a test that wants devices found sets a network of its own (LoopbackNetwork.h).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppDelegate/NUIAppDelegate.h"
#include "Base/PlayerResults.h"
#include "Config/ConfigService.h"
#include "UAL/Data.h"
#include "support/ConfigRelease.h"
#include "Engine/Engine.h"
#include "Player/Player.h"
#include "SM/BoxProps.h"
#include "TBIL/TBILLibrary.h"
#include "UAL/Settings.h"
#include "ViewManager/EngineEntry.h"
#include "ViewManager/NUIViewManager.h"
#include "fakes/PeerProcess.h"
#include "platform/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Settings.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UserDefaults.h"
#include "support/LoopbackNetwork.h"
#include "support/MadeOnce.h"
#include "support/TempDir.h"

namespace NUI_Test {

using namespace std::chrono_literals;
using SE_Platform::RunLoop;

// One call the user interface made on the engine's entry points.
struct EngineCall {
  std::string name;  // "initialize", "uninitialize", "setHttpHostResolutionStatus", "createPlayer"
  // initialize: the start-up record's fields by name; setHttpHostResolutionStatus: "status".
  std::map<std::string, std::string> fields;
};

// The key of a text of the application's string table, so that a test names what it expects (an alert, a
// label) by key whatever the wording; a text that no key or more than one key has comes back as it is.
inline std::string KeyOfText(const std::string& text) {
  static const std::map<std::string, std::string> byText = [] {
    std::map<std::string, std::string> out;
    std::map<std::string, int> seen;
    std::ifstream in(PL::Bundle::Main().Path(PL::Bundle::kStringTableName, "strings"), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> table;
    PL::ReadStringTable(content, &table);
    for (const auto& [key, value] : table) {
      out[value] = key;
      ++seen[value];
    }
    for (const auto& [value, n] : seen)
      if (n > 1) out.erase(value);
    return out;
  }();
  const auto it = byText.find(text);
  return it == byText.end() ? text : it->second;
}
inline std::vector<std::string> KeysOfTexts(std::vector<std::string> texts) {
  for (std::string& t : texts) t = KeyOfText(t);
  return texts;
}

// A loopback port that takes connections and never answers: a request sent there stays under way.
struct SilentListener {
  int fd = -1;
  uint16_t port = 0;
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
  }
  ~SilentListener() {
    if (fd >= 0) ::close(fd);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
};

class AppTest : public ::testing::Test {
 protected:
  static constexpr const char* kUniqueId = "0123456789abcdef0123456789abcdef";
  static constexpr const char* kPassword = "tavra-test";

  void SetUp() override {
    Loop().Reset();
    Loop().UseManualClock(std::chrono::system_clock::from_time_t(1700000000));
    Loop().BindToCurrentThread();
    std::filesystem::copy(SE_Test::PeerProcess::SourceDir() + "/resources", m_resources.Path(),
                          std::filesystem::copy_options::recursive);
    PL::Settings::Reset();
    PL::Settings::Update([this](PL::Settings& s) {
      s.documentsDirectory = m_docs.Path();
      s.resourceDirectory = m_resources.Path();
      s.uniqueIdentifier = kUniqueId;
      s.screenWidth = 320;
      s.screenHeight = 480;
    });
    ResetShared();
    NUIEngineEntry::Current() = Recording();
    m_quietNetwork = SE_Ref<SE_Test::LoopbackNetwork>(new SE_Test::LoopbackNetwork(kQuietNetworkAddress));
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), m_quietNetwork.Get());
  }

  void TearDown() override {
    PL::Application::Shared().SetDelegate(nullptr);
    m_delegate.reset();
    m_vm.Reset();
    Loop().RunPending();
    PL::AlertView::ClearVisible();
    NUIEngineEntry::Current() = NUIEngineEntry::Engine();
    if (SE::SE_Engine::SE_IsRunning()) ADD_FAILURE() << "the engine is still running";
    WaitConfigReleased();
    SE_UAL::SE_Settings::Clear(SE_UAL::SE_SettingKey::ConfigServer);
    m_sim.Stop();
    m_fake.Stop();
    ResetShared();
    Loop().Reset();
    PL::Settings::Reset();
    CSE_TBIL::SE_SetDiscoveryNetwork(CSE_TBIL_Library::DefaultSlot(), nullptr);
  }

  static void ResetShared() {
    PL::Application::Shared().Reset();
    PL::UserDefaults::ResetStandard();
    PL::AnalyticsClient::Clear();
    PL::CrashReporter::Clear();
    PL::Image::SetNameHook({});
    // The picture names missing from the bundle are each test's own (the window harness reports them).
    PL::Image::ClearMissingNames();
  }

  static RunLoop& Loop() { return RunLoop::Main(); }
  static size_t Turn() { return Loop().RunPending(); }
  static void Advance(std::chrono::microseconds d) { ASSERT_TRUE(Loop().Advance(d)); }

  std::string Doc(const std::string& name) const { return m_docs.File(name); }
  std::string Resource(const std::string& name) const { return m_resources.File(name); }
  // The file's bytes (empty when it cannot be read), read through its buffer in one go: a character at a
  // time a file of a few megabytes takes a good part of a second under the sanitizers.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // ---- The engine's entry points, recorded and forwarded
  NUIEngineEntry Recording() {
    NUIEngineEntry real = NUIEngineEntry::Engine();
    NUIEngineEntry e;
    e.initialize = [this, real](const _tsConfigData& r) {
      EngineCall c{"initialize", {}};
      c.fields["flags"] = std::to_string(r.m_flags);
      c.fields["proxy.host"] = Utf8(r.m_proxy.m_host);
      c.fields["proxy.port"] = std::to_string(r.m_proxy.m_port);
      c.fields["proxy.user"] = Utf8(r.m_proxy.m_user);
      c.fields["proxy.password"] = Utf8(r.m_proxy.m_password);
      c.fields["http.dataDirectory"] = r.m_httpData.m_dataDirectory.Data();
      c.fields["http.size"] = std::to_string(r.m_httpData.m_size);
      c.fields["http.proxy.host"] = Utf8(r.m_httpData.m_proxy.m_host);
      c.fields["http.proxy.port"] = std::to_string(r.m_httpData.m_proxy.m_port);
      c.fields["config.clientId"] = r.m_configServiceData.m_clientId.Data();
      c.fields["config.appVersion"] = r.m_configServiceData.m_appVersion.Data();
      c.fields["config.deviceId"] = r.m_configServiceData.m_deviceId.Data();
      c.fields["flag"] = std::to_string(r.m_flag);
      m_filesAtStart.clear();
      for (const auto& entry : std::filesystem::directory_iterator(m_docs.Path()))
        m_filesAtStart[entry.path().filename().string()] = ReadFile(entry.path().string());
      m_calls.push_back(std::move(c));
      return real.initialize(r);
    };
    e.uninitialize = [this, real] {
      m_calls.push_back({"uninitialize", {}});
      real.uninitialize();
    };
    e.setHttpHostResolutionStatus = [this, real](uint8_t s) {
      m_calls.push_back({"setHttpHostResolutionStatus", {{"status", std::to_string(s)}}});
      return real.setHttpHostResolutionStatus(s);
    };
    e.createPlayer = [this, real](SE::ISE_RuvuvIvizud** out) {
      m_calls.push_back({"createPlayer", {}});
      return real.createPlayer(out);
    };
    return e;
  }
  static std::string Utf8(const CSE_UAL_Desc16& t) {
    std::string s;
    for (uint32_t i = 0; i < t.Length(); ++i) s.push_back(static_cast<char>(t.Data()[i]));
    return s;
  }
  size_t CallCount(const std::string& name) const {
    size_t n = 0;
    for (const EngineCall& c : m_calls) n += c.name == name;
    return n;
  }

  // ---- Peers
  void StartConfigFake() {
    ASSERT_TRUE(m_fake.Start("httpfake.py")) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
  }
  // StartConfigFake and StartSim, the two peers starting side by side (each start is an interpreter's).
  void StartConfigFakeAndSim(std::vector<std::string> extra = {}) {
    ASSERT_TRUE(m_fake.Spawn("httpfake.py")) << m_fake.Error();
    ASSERT_TRUE(m_sim.Spawn("devsim.py", SimArgs(std::move(extra)))) << m_sim.Error();
    ASSERT_TRUE(m_fake.WaitReady()) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
    ASSERT_TRUE(m_sim.WaitReady()) << m_sim.Error();
  }
  // The analytics record texts the configuration fake's collector received (the part after
  // "/analytics.gif/"), oldest first.
  std::vector<std::string> AnalyticsRecords() {
    const std::string reply = m_fake.Control(R"({"cmd":"requests","path":"/analytics"})");
    std::vector<std::string> out;
    const std::string key = "\"path\":\"/analytics.gif/";
    for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at + 1)) {
      const size_t start = at + key.size();
      out.push_back(reply.substr(start, reply.find('"', start) - start));
    }
    return out;
  }
  // The usage records among them.
  std::vector<std::string> UsageRecords() {
    std::vector<std::string> out;
    for (const std::string& r : AnalyticsRecords())
      if (r.find("table_name=tavra_business_log") != std::string::npos) out.push_back(r);
    return out;
  }
  // Configuration requests the fake has answered so far.
  int ConfigRequests() {
    const std::string reply = m_fake.Control(R"({"cmd":"requests","path":"/configservices/rest/v2/configuration"})");
    int n = 0;
    for (size_t at = reply.find("\"path\""); at != std::string::npos; at = reply.find("\"path\"", at + 1)) ++n;
    return n;
  }
  void StartSim(std::vector<std::string> extra = {}) {
    ASSERT_TRUE(m_sim.Start("devsim.py", SimArgs(std::move(extra)))) << m_sim.Error();
  }
  // The simulator's arguments: the engine's key constants, the password, then extra.
  static std::vector<std::string> SimArgs(std::vector<std::string> extra) {
    CSE_UAL_Desc8 rotation = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::KeyRotation);
    CSE_UAL_Desc8 key = SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::ClientKey);
    std::vector<std::string> args = {"--quiet", "--rotation", rotation.Data(), "--client-key", key.Data(),
                                     "--password", kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  bool SimSaw(const std::string& match, int count = 1, int ms = 30000) {
    const std::string reply = m_sim.Control(R"({"cmd":"wait","match":)" + match + R"(,"count":)" +
                                                std::to_string(count) + R"(,"timeout_ms":)" + std::to_string(ms) + "}",
                                            std::chrono::milliseconds(ms) + 20s);
    return SE_Test::ReplyOk(reply);
  }
  // A device record for the simulator.
  SE_Ref<SE::ISE_TB_BoxProps> SimRecord() {
    SE_Ref<SE::ISE_TB_BoxProps> r = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(SE::ISE_TB_BoxProps::CreateBoxProps());
    ISE_SMData* raw = nullptr;
    ISE_SMData::SE_SMNewData(&raw);
    SE_Ref<ISE_SMData> id = SE_Ref<ISE_SMData>::Adopt(raw);
    const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    id->SE_SetData(bytes, sizeof bytes);
    r->SE_SetProperty(SE::SE_BoxProp::FinderId, CSE_SMValue(id.Get()));
    r->SE_SetProperty(SE::SE_BoxProp::Address, CSE_SMValue(CSE_UAL_Desc16("127.0.0.1")));
    r->SE_SetProperty(SE::SE_BoxProp::Port, CSE_SMValue(static_cast<uint32_t>(m_sim.Port())));
    r->SE_SetProperty(SE::SE_BoxProp::ByFinderId, CSE_SMValue(static_cast<uint32_t>(0)));
    r->SE_SetProperty(SE::SE_BoxProp::Account, CSE_SMValue(CSE_UAL_Desc16("admin")));
    r->SE_SetProperty(SE::SE_BoxProp::Password, CSE_SMValue(CSE_UAL_Desc16(kPassword)));
    return r;
  }
  // Scripts the simulator's stream: the ASF fixture sent at the pace of its send times, its first 1.5 s at
  // once as a device sends them (the start's buffering then fills without waiting out the stream's own
  // time), a hundred times over, then held at its end. False when the fixture could not be made or the
  // simulator refused the script.
  bool SimStreams(const char* fixture = "h264_aac") {
    const std::string media = MediaFixture(fixture);
    return !media.empty() &&
           SE_Test::ReplyOk(m_sim.Control(R"({"cmd":"stream","script":{"file":")" + media +
                                          R"(", "pace": "sendtime", "lead_ms": 1500, "repeat": 100, "at_end": "hold"}})"));
  }
  // Path of an ASF fixture made by the ffmpeg program (made on first use in the build directory).
  static std::string MediaFixture(const char* name) {
    std::string dir;
    if (const char* b = std::getenv("SE_BUILD_DIR"); b && *b)
      dir = std::string(b) + "/asf-fixtures";
    else
      dir = std::filesystem::temp_directory_path().string() + "/se-asf-fixtures";
    return SE_Test::MadeAsfFixture(SE_Test::PeerProcess::SourceDir(), dir, name);
  }

  // ---- The application
  // Launches the application with a new delegate and (unless told not to) runs the turns that follow.
  void Launch(const PL::LaunchOptions& options = {}, bool turn = true) {
    m_delegate = std::make_unique<NUIAppDelegate>();
    PL::Application::Shared().SetDelegate(m_delegate.get());
    ASSERT_TRUE(PL::Application::Shared().Launch(options));
    if (turn) Turn();
  }
  // A view manager of the test's own (m_vm) in a key window of the main screen's size (m_window), its view
  // controller the window's root.
  void ViewManagerInKeyWindow() {
    m_window = PL::Make<PL::Window>(PL::Screen::Main().Bounds());
    m_vm = PL::Make<NUIViewManager>(m_window);
    m_window->SetRootViewController(m_vm->mViewController);
    m_window->MakeKeyAndVisible();
  }
  NUIViewManager* VM() const { return m_delegate ? m_delegate->mViewManager.Get() : m_vm.Get(); }

  // Writes an archive whose miscellany says the terms of use were accepted.
  void WriteAcceptedArchive() {
    auto archiver = PL::Make<NUIDataArchiver>();
    archiver->mMiscData->mEulaAccepted = true;
    ASSERT_TRUE(archiver->commitAllDataToFile());
  }

  // Polls pred (a state that no main-loop work announces) every 10 ms, running the main loop's ready turns
  // meanwhile, until it holds or bound passes.
  template <class P>
  static bool Poll(P pred, std::chrono::milliseconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      Loop().RunPending();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(10ms);
    }
  }
  // Waits until the player has initialised (the engine loaded its configuration) and the view manager has
  // handled that completion (it took the player's guide manager and chose its first screen). The engine
  // raises its flag before it reports the completion, so a test that changes the main state between the two
  // would see the first-screen choice overwrite it on a loaded machine.
  static bool WaitPlayerInitialised(NUIViewManager* vm, std::chrono::milliseconds bound = 60s) {
    return Poll(
        [vm] {
          auto* p = static_cast<CRuvuvIvizudImpl*>(vm->mHandles.mSDK_RuvuvIvizud.Get());
          return p && p->SE_GetFlags(SE_PlayerFlag::Initialised) != 0 && vm->guideController()->mEpgQueryManager;
        },
        bound);
  }

  static void WaitConfigReleased() { SE_Test::WaitConfigReleased(); }

  // The discovery network of every test that sets none of its own: a loopback address no test's
  // discovery responder takes (theirs are 127.x.y.10, or their own namespace's).
  static constexpr const char* kQuietNetworkAddress = "127.254.254.254";
  SE_Ref<SE_Test::LoopbackNetwork> m_quietNetwork;
  SE_Test::TempDir m_docs;
  SE_Test::TempDir m_resources;
  SE_Test::PeerProcess m_fake;
  SE_Test::PeerProcess m_sim;
  std::vector<EngineCall> m_calls;
  // The documents folder's files and their bytes when the engine was started.
  std::map<std::string, std::string> m_filesAtStart;
  std::unique_ptr<NUIAppDelegate> m_delegate;
  PL::Ref<NUIViewManager> m_vm;
  PL::Ref<PL::Window> m_window;
};

}  // namespace NUI_Test
