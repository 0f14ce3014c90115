// The remote data container with its real data source: key maps and packages from the cache folder (written
// by the test, packages made by the fake's package writer) and downloads from the remote-definition fake
// on 127.0.0.1. The skin is wanted in most tests, as the player's property 522 set to 1 asks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Engine/EngineContext.h"
#include "HTTP/Http.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteDataContainer.h"
#include "RemoteFixtures.h"
#include "RemoteTestSupport.h"
#include "support/HttpLayer.h"
#include "support/TempDir.h"

namespace {

using namespace SE_RemoteTest;
using namespace SE_RCIL;

// Package entries holding our "Remote.json" and "Skin.json" (skin given) and a picture.
std::string PackageEntries(const std::string& remote, const std::string& skin, int pictureSize = 2000) {
  return "[{\"name\":\"Remote.json\",\"text\":" + JsonText(remote) + "},{\"name\":\"Skin.json\",\"text\":" +
         JsonText(skin) + "},{\"name\":\"btn.png\",\"size\":" + std::to_string(pictureSize) + ",\"seed\":3}]";
}

// A skin for the default package: one layout "Main" whose CHUP control is a button with its own picture.
std::string DefaultSkinJson() {
  return R"({"SMTheme":{"SMStyle":{"TextStates":[{"id":"t","State":{"type":"Normal"}}],
    "ImageList":[{"id":"dbtn","Image":"default-btn.png"}]},
    "SMLayouts":{"SMLayout":[{"id":"Main","Control":[{"id":"CHUP","type":"button","backgroundID":"dbtn"}]}]}}})";
}

class RemoteDataContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestKey();
    ASSERT_EQ(m_httpLayer.Start(m_http.Path()), SE_HTTP::SE_HTTP_OK);
    m_container.Attach(CSE_RemoteDataContainer::GetInstance(&m_listener, D8(m_dir.Path())));
    ASSERT_TRUE(m_container);
    m_params.m_deviceType = D8("CABLE");
    m_params.m_manufacturer = D8("MAKER");
    m_params.m_setupCode = D8("123");
    m_params.m_skinWanted = 1;
    SetKeys({1, 4, 7});
  }
  void TearDown() override {
    if (m_container) {
      m_container->CleanUpRemoteData();
      // Steps still queued hold the data source; they end by themselves.
      CSE_RemoteDataSource* source = m_container->DataSource();
      SE_Ref<CSE_RemoteDataSource> held(source);
      m_container.Reset();
      EXPECT_TRUE(WaitUntil([&] { return held->SE_RefCount() == 1; }));
    }
    m_httpLayer.Stop();
    SE_UAL::SE_Settings::ClearAll();
  }

  void SetKeys(const std::vector<uint8_t>& codes) {
    m_keys.Reset();
    ASSERT_GE(ISE_SMData::SE_SMNewData(m_keys.Out()), 0);
    if (!codes.empty()) {
      ASSERT_EQ(m_keys->SE_SetData(codes.data(), static_cast<uint32_t>(codes.size())), 1);
    }
  }
  SE::SE_Result Set() { return m_container->SetRemoteControlParms(m_params, m_keys.Get()); }

  // Writes a package made by the fake's writer into the cache folder.
  void Pack(const std::string& file, const std::string& entries) {
    Control("{\"cmd\":\"pack\",\"entries\":" + entries + ",\"out\":" + JsonText(m_dir.File(file)) + "}");
  }

  // Serves a remote (key map and package) and a default remote for CABLE / MAKER / code; remote and def
  // are the objects of the fake's "remote_set".
  void Serve(const std::string& code, const std::string& remote, const std::string& def) {
    const std::string reply = Control("{\"cmd\":\"remote_set\",\"device_type\":\"CABLE\",\"manufacturer\":\"MAKER\","
                                      "\"code\":" + JsonText(code) + ",\"remotes\":[" + remote + "],\"default\":" + def + "}");
    m_params.m_listUrl = SE_Test::JsonMember(reply, "list_url").c_str();
    m_params.m_setupCode = D8(code);
  }

  std::vector<uint8_t> Codes() {
    std::vector<uint8_t> out;
    for (uint16_t i = 0; i < m_container->GetCommandCount(); ++i) {
      SE_Ref<ISE_RemoteCommand> c = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByIndex(i));
      out.push_back(c->GetCode());
    }
    return out;
  }
  // The command tied to the button id of layout index, or null.
  SE_Ref<ISE_RemoteCommand> ButtonCommand(uint16_t layout, const std::string& id) {
    SE_Ref<ISE_RemoteLayout> l = SE_Ref<ISE_RemoteLayout>::Adopt(m_container->GetLayoutByIndex(layout));
    if (!l) return SE_Ref<ISE_RemoteCommand>();
    for (uint16_t i = 0; i < l->GetSkinControlCount(); ++i) {
      SE_Ref<ISE_RemoteSkinControl> c = SE_Ref<ISE_RemoteSkinControl>::Adopt(l->GetSkinControlByIndex(i));
      CSE_SMValue v;
      const CSE_UAL_Desc8* text = c->SE_GetProperty(CSE_RemoteSkinControl::kId, v) >= 0 ? static_cast<const CSE_UAL_Desc8*>(v) : nullptr;
      if (text && S(*text) == id) return SE_Ref<ISE_RemoteCommand>::Adopt(c->GetRemoteCommand());
    }
    return SE_Ref<ISE_RemoteCommand>();
  }
  std::string ButtonPicture(uint16_t layout, uint16_t index) {
    SE_Ref<ISE_RemoteLayout> l = SE_Ref<ISE_RemoteLayout>::Adopt(m_container->GetLayoutByIndex(layout));
    if (!l) return "<no layout>";
    SE_Ref<ISE_RemoteSkinControl> c = SE_Ref<ISE_RemoteSkinControl>::Adopt(l->GetSkinControlByIndex(index));
    if (!c) return "<no control>";
    SE_Ref<ISE_DrawingAsset> a = SE_Ref<ISE_DrawingAsset>::Adopt(c->GetBackgroundAsset());
    CSE_SMValue v;
    if (!a || a->SE_GetProperty(CSE_DrawingAsset::kImage, v) < 0) return "<no picture>";
    const CSE_UAL_Desc8* text = v;
    return text ? S(*text) : "<no picture>";
  }

  SE_Test::TempDir m_http;
  SE_Test::HttpLayer m_httpLayer{SE::CSE_EngineContext::Default().HttpManagerSlot()};
  SE_Test::TempDir m_dir;
  RecordingListener m_listener;
  SE_Ref<CSE_RemoteDataContainer> m_container;
  _REMOTE_REQUEST_PARAMS_X m_params;
  SE_Ref<ISE_SMData> m_keys;
};

TEST_F(RemoteDataContainerTest, KeyMapFromTheCache) {
  std::vector<KmEntry> tuner(51, KmEntry{0, "", "", "", "", "", ""});
  tuner[3] = {4, "Channel Up", "General", "", "", "F_CHUP", ""};
  tuner[4] = {5, "Channel Down", "General", "", "", "F_CHDOWN", ""};
  tuner[50] = {51, "Info", "Menus", "", "", "", ""};
  const std::string device = KeyMapJson(SetTopBoxKeys());
  const std::string fallback = KeyMapJson({{1, "Default Power", "", "", "", "", ""}});
  const std::string none;
  struct Case {
    const char* what;
    uint8_t tuner;
    std::string deviceFile, defaultFile;  // empty: absent
    CSE_RemoteDataContainer::KeyMapState state;
    bool failed;
    std::vector<uint8_t> codes;
    std::string firstName;
    bool deviceFileStays, defaultFileStays;
    std::vector<uint8_t> keys = {1, 4, 7};  // the input's key codes
  } cases[] = {
      {"the set-top box's own key map", 0, device, fallback, CSE_RemoteDataContainer::KEYMAP_LOADED, false, {1, 4, 7},
       "Power", true, true},
      {"no own key map: the default", 0, none, fallback, CSE_RemoteDataContainer::KEYMAP_LOADED, false, {1},
       "Default Power", false, true},
      {"nothing cached: awaited", 0, none, none, CSE_RemoteDataContainer::KEYMAP_AWAITED, false, {}, "", false, false},
      // Code 30 has no entry at its place (the 30th) or after it: the build fails, although it made the
      // commands of the codes before it, and the default is read instead.
      {"own key map without the last key's entry in its place: the default used", 0, device, fallback,
       CSE_RemoteDataContainer::KEYMAP_LOADED, false, {1}, "Default Power", true, true, {1, 4, 7, 30}},
      {"own key map not JSON: dropped, the default used", 0, "{oops", fallback,
       CSE_RemoteDataContainer::KEYMAP_LOADED, false, {1}, "Default Power", false, true},
      {"own key map not JSON, no default: awaited", 0, "{oops", none, CSE_RemoteDataContainer::KEYMAP_AWAITED, false,
       {}, "", false, false},
      {"neither is JSON: unreadable", 0, "{oops", "[", CSE_RemoteDataContainer::KEYMAP_UNREADABLE, true, {}, "", false,
       false},
      {"a tuner reads the default only", 1, device, KeyMapJson(tuner), CSE_RemoteDataContainer::KEYMAP_LOADED, false,
       {4, 5, 51}, "Channel Up", true, true},
      {"a tuner without default: awaited", 1, device, none, CSE_RemoteDataContainer::KEYMAP_AWAITED, false, {}, "",
       true, false},
  };
  const std::string deviceFile = m_dir.File("CABLE.MAKER.123.json");
  const std::string defaultFile = m_dir.File("Default.CABLE.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_container->CleanUpRemoteData();
    std::remove(deviceFile.c_str());
    std::remove(defaultFile.c_str());
    if (!c.deviceFile.empty()) WriteFile(deviceFile, c.deviceFile);
    if (!c.defaultFile.empty()) WriteFile(defaultFile, c.defaultFile);
    SetKeys(c.keys);
    m_params.m_isTuner = c.tuner;
    ASSERT_EQ(Set(), SE_RCIL_OK);
    const SE::SE_Result r = m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP);
    EXPECT_EQ(SE::SE_Failed(r), c.failed) << std::hex << r;
    if (!c.failed) {
      EXPECT_EQ(r, SE_RCIL_OK);
    }
    EXPECT_EQ(m_container->GetKeyMapState(), c.state);
    EXPECT_EQ(Codes(), c.codes);
    if (!c.codes.empty()) {
      SE_Ref<ISE_RemoteCommand> first = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByIndex(0));
      EXPECT_EQ(S(first->GetName()), c.firstName);
    }
    EXPECT_EQ(Exists(deviceFile), c.deviceFileStays);
    EXPECT_EQ(Exists(defaultFile), c.defaultFileStays);
  }
}

TEST_F(RemoteDataContainerTest, SecondLoadBuildsNothingAndCleanUpForgets) {
  WriteFile(m_dir.File("CABLE.MAKER.123.json"), KeyMapJson(SetTopBoxKeys()));
  ASSERT_EQ(Set(), SE_RCIL_OK);
  ASSERT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP), SE_RCIL_OK);
  SE_Ref<ISE_RemoteCommand> before = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByIndex(0));
  // The file changes, but a second load without clean-up builds nothing.
  WriteFile(m_dir.File("CABLE.MAKER.123.json"), KeyMapJson({{1, "Other", "", "", "", "", ""}}));
  EXPECT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP), SE_RCIL_OK);
  SE_Ref<ISE_RemoteCommand> after = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByIndex(0));
  EXPECT_EQ(before.Get(), after.Get());
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{1, 4, 7}));

  m_container->CleanUpRemoteData();
  EXPECT_EQ(m_container->GetKeyMapState(), CSE_RemoteDataContainer::KEYMAP_NONE);
  EXPECT_EQ(m_container->GetCommandCount(), 0);
  EXPECT_EQ(m_container->GetCategoryCount(), 0);
  EXPECT_EQ(S(before->GetName()), "Power");  // still usable by whoever holds it
  // The parameters and the key list stay: the next load reads the new file.
  EXPECT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP), SE_RCIL_OK);
  EXPECT_EQ(Codes(), std::vector<uint8_t>{1});
  EXPECT_EQ(S(m_container->GetRemoteControlParms().m_setupCode), "123");

  // Bad arguments.
  EXPECT_EQ(m_container->SetRemoteControlParms(m_params, nullptr), SE_RCIL_FAIL);
  for (uint32_t what : {0u, 4u, 9u}) EXPECT_EQ(m_container->LoadRemoteControlData(what), SE_RCIL_FAIL) << what;
  EXPECT_EQ(CSE_RemoteDataContainer::GetInstance(nullptr, D8(m_dir.Path())), nullptr);
  EXPECT_EQ(CSE_RemoteDataContainer::GetInstance(&m_listener, D8("")), nullptr);
}

TEST_F(RemoteDataContainerTest, LookUps) {
  std::vector<KmEntry> keys = SetTopBoxKeys();
  keys.insert(keys.begin() + 7, {7, "Menu", "General", "m", "", "F_MENU", ""});  // a second entry for code 7
  WriteFile(m_dir.File("CABLE.MAKER.123.json"), KeyMapJson(keys));
  std::vector<uint8_t> all;
  for (uint8_t k = 1; k <= 19; ++k) all.push_back(k);
  SetKeys(all);
  ASSERT_EQ(Set(), SE_RCIL_OK);
  ASSERT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP), SE_RCIL_OK);
  ASSERT_EQ(m_container->GetCommandCount(), 19);
  EXPECT_EQ(m_container->GetCommandByIndex(19), nullptr);

  auto code = [](ISE_RemoteCommand* c) {
    SE_Ref<ISE_RemoteCommand> held = SE_Ref<ISE_RemoteCommand>::Adopt(c);
    return held ? static_cast<int>(held->GetCode()) : -1;
  };
  const uint8_t five = '5';
  EXPECT_EQ(code(m_container->GetCommandByShortCut(&five, 1)), 8);
  EXPECT_EQ(code(m_container->GetCommandByShortCut(reinterpret_cast<const uint8_t*>("m"), 1)), 7);
  EXPECT_EQ(code(m_container->GetCommandByShortCut(nullptr, 1)), -1);
  EXPECT_EQ(code(m_container->GetCommandByCode(12)), 12);
  EXPECT_EQ(code(m_container->GetCommandByCode(99)), -1);
  EXPECT_EQ(code(m_container->GetCommandByName(D8("Menu"))), 7);  // one piece of "Guide,Menu"
  EXPECT_EQ(code(m_container->GetCommandByName(D8("Guide,Menu"))), 7);
  EXPECT_EQ(code(m_container->GetCommandByName(D8("Men"))), -1);
  EXPECT_EQ(code(m_container->GetCommandByFunction(D8("F_CHUP"))), 4);
  EXPECT_EQ(code(m_container->GetCommandByFunction(D8("F_MENU"))), 7);
  EXPECT_EQ(code(m_container->GetCommandByFunction(D8("F_CH"))), -1);
  EXPECT_EQ(code(m_container->GetMenuFunctions(D8("D-PAD"))), -1);
  SE_Ref<ISE_RemoteCommand> guide = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByCode(7));
  EXPECT_EQ(S(guide->GetName()), "Guide,Menu");
  EXPECT_EQ(S(guide->GetShortCut()), "g,m");

  // Categories in order of first use; the merged command went to the last entry's category.
  std::vector<std::string> names;
  for (uint16_t i = 0; i < m_container->GetCategoryCount(); ++i) {
    SE_Ref<ISE_RemoteCategory> c = SE_Ref<ISE_RemoteCategory>::Adopt(m_container->GetCategoryByIndex(i));
    names.push_back(S(c->GetName()) + ":" + std::to_string(c->GetCommandCount()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"General:6", "Numeric Keypad:12", "Audio:1"}));
  EXPECT_EQ(m_container->GetCategoryByIndex(3), nullptr);
  // Without a skin there are no layouts.
  EXPECT_EQ(m_container->GetLayoutCount(), 0);
  EXPECT_EQ(m_container->GetLayoutByIndex(0), nullptr);
  CSE_UAL_Desc8 path;
  EXPECT_EQ(m_container->GetRemoteTprPath(path), SE_RCIL_FAIL);
}

TEST_F(RemoteDataContainerTest, SkinFromCachedPackages) {
  WriteFile(m_dir.File("CABLE.MAKER.123.json"), KeyMapJson(SetTopBoxKeys()));
  Pack("Default.tpr", PackageEntries(RemoteJson(), DefaultSkinJson()));
  struct Case {
    const char* what;
    uint8_t tuner;
    std::string specificSkin;  // empty: no package of the set-top box
    const char* dir;
    const char* chupPicture;  // picture of the CHUP button of layout Main
    uint16_t layouts;
  } cases[] = {
      {"the set-top box's own skin", 0, SkinJson(), "specific", "btn.png", 2},
      {"a broken own skin falls back to the default skin", 0, "{broken", "default", "default-btn.png", 1},
      {"no own package: the default skin", 0, "", "default", "default-btn.png", 1},
      {"a tuner uses the default skin", 1, SkinJson(), "default", "default-btn.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_container->CleanUpRemoteData();
    std::remove(m_dir.File("CABLE.MAKER.123.tpr").c_str());
    std::filesystem::remove_all(m_dir.File("default"));
    std::filesystem::remove_all(m_dir.File("specific"));
    if (!c.specificSkin.empty()) Pack("CABLE.MAKER.123.tpr", PackageEntries(RemoteJson(), c.specificSkin));
    std::vector<KmEntry> tuner(4, KmEntry{0, "", "", "", "", "", ""});
    tuner.push_back({4, "Channel Up", "General", "", "", "F_CHUP", ""});
    WriteFile(m_dir.File("Default.CABLE.json"), KeyMapJson(tuner));
    m_params.m_isTuner = c.tuner;
    ASSERT_EQ(Set(), SE_RCIL_OK);
    const SE::SE_Result r = m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP_AND_SKIN);
    EXPECT_EQ(r, SE_RCIL_OK) << std::hex << r;
    EXPECT_EQ(m_container->GetLayoutCount(), c.layouts);
    CSE_UAL_Desc8 path;
    EXPECT_EQ(m_container->GetRemoteTprPath(path), SE_RCIL_OK);
    EXPECT_EQ(S(path), m_dir.File(c.dir));
    // Key 004 is CHUP in the global key map of "Remote.json"; its button carries command 4.
    SE_Ref<ISE_RemoteCommand> chup = ButtonCommand(0, "CHUP");
    ASSERT_TRUE(chup);
    EXPECT_EQ(chup->GetCode(), 4);
    uint16_t chupIndex = c.layouts == 2 ? 2 : 0;
    EXPECT_EQ(ButtonPicture(0, chupIndex), c.chupPicture);
    // The skin renames the commands it has strings for: "Ch+" with shortcut "+".
    EXPECT_EQ(S(chup->GetName()), "Ch+");
    EXPECT_EQ(S(chup->GetShortCut()), "+");
    EXPECT_EQ(ReadFile(m_dir.File("default/TPRInfo")), "Default");
    EXPECT_EQ(ReadFile(m_dir.File("default/btn.png")).size(), 2000u);
  }
  // A skin that is not wanted is not loaded.
  m_container->CleanUpRemoteData();
  m_params.m_skinWanted = 0;
  m_params.m_isTuner = 0;
  ASSERT_EQ(Set(), SE_RCIL_OK);
  EXPECT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP_AND_SKIN), SE_RCIL_OK);
  EXPECT_EQ(m_container->GetLayoutCount(), 0);
  EXPECT_EQ(m_container->GetCommandCount(), 3);
  EXPECT_TRUE(m_listener.Refreshes().empty());  // loads from the cache are not reported
}

// With skins wanted, a set-top box's remote arrives by download; its layouts and buttons carry the right
// commands and pictures, and the player hears of every refresh.
TEST_F(RemoteDataContainerTest, RemoteArrivesByDownload) {
  ASSERT_TRUE(Fake().Running());
  Serve("801",
        "{\"id\":\"ui-801\",\"matchCount\":2,\"version\":\"v1\",\"keymap\":" + KeyMapJson(SetTopBoxKeys()) +
            ",\"package\":" + PackageEntries(RemoteJson(), SkinJson(), 5000) + "}",
        "{\"id\":\"ui-801d\",\"version\":\"d1\",\"keymap\":" + KeyMapJson({{1, "Default Power", "", "", "", "", ""}}) +
            ",\"package\":" + PackageEntries(RemoteJson(), DefaultSkinJson()) + "}");
  m_params.m_reportProgress = 1;
  ASSERT_EQ(Set(), SE_RCIL_OK);
  // Nothing is cached yet: the key map is awaited and the packages are asked for.
  EXPECT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP_AND_SKIN), SE_RCIL_OK);
  EXPECT_EQ(m_container->GetKeyMapState(), CSE_RemoteDataContainer::KEYMAP_AWAITED);
  EXPECT_EQ(m_container->GetCommandCount(), 0);

  // The key map arrives (no report with a skin wanted), then the default package and the set-top box's
  // package, each reported.
  ASSERT_TRUE(WaitUntil([&] { return m_listener.Refreshes().size() >= 2; }));
  ASSERT_TRUE(WaitUntil([&] { return !m_container->DataSource()->IsCycleRunning(); }));
  EXPECT_EQ(m_listener.Refreshes(), (std::vector<uint8_t>{1, 1}));
  ASSERT_FALSE(m_listener.Progress().empty());
  EXPECT_EQ(m_listener.Progress().back(), 100);
  EXPECT_EQ(m_container->GetKeyMapState(), CSE_RemoteDataContainer::KEYMAP_LOADED);
  EXPECT_EQ(Codes(), (std::vector<uint8_t>{1, 4, 7}));

  CSE_UAL_Desc8 path;
  ASSERT_EQ(m_container->GetRemoteTprPath(path), SE_RCIL_OK);
  EXPECT_EQ(S(path), m_dir.File("specific"));
  ASSERT_EQ(m_container->GetLayoutCount(), 2);
  SE_Ref<ISE_RemoteCommand> power = ButtonCommand(0, "POWER2");
  ASSERT_TRUE(power);
  EXPECT_EQ(power->GetCode(), 1);
  EXPECT_EQ(S(power->GetName()), "Power");  // renamed from the skin's display string
  EXPECT_EQ(S(power->GetShortCut()), "p");
  EXPECT_EQ(ButtonPicture(0, 0), "btn.png");
  EXPECT_FALSE(ButtonCommand(0, "GUIDE"));  // an image, not a button
  SE_Ref<ISE_RemoteCommand> guide = ButtonCommand(1, "GUIDE");
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->GetCode(), 7);
  EXPECT_EQ(S(guide->GetName()), "TV Guide");
  EXPECT_EQ(ReadFile(m_dir.File("specific/btn.png")).size(), 5000u);
  EXPECT_EQ(ReadFile(m_dir.File("specific/TPRInfo")), "CABLE.MAKER.801");
}

TEST_F(RemoteDataContainerTest, DownloadReportsWithoutSkin) {
  ASSERT_TRUE(Fake().Running());
  m_params.m_skinWanted = 0;
  struct Case {
    const char* what;
    const char* code;
    std::string reply;  // reply description of the key map
    std::vector<uint8_t> refreshes;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> keys = {1, 4, 7};  // the input's key codes
  } cases[] = {
      {"a key map arriving is reported", "811", "", {1}, {1, 4, 7}},
      {"a failed download is reported as 0", "812", R"(,"reply":{"status":500})", {0}, {}},
      // Its last key has no entry at its place or after it: the build fails and is reported as 0, while
      // the commands of the keys before it stay.
      {"a key map without the last key's entry in its place is reported as 0", "813", "", {0}, {1, 4, 7},
       {1, 4, 7, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_container->CleanUpRemoteData();
    m_listener.Clear();
    Serve(c.code,
          std::string("{\"id\":\"ui-") + c.code + "\",\"matchCount\":1,\"version\":\"v\",\"keymap\":" +
              KeyMapJson(SetTopBoxKeys()) + c.reply + "}",
          "{\"id\":\"ui-" + std::string(c.code) + "d\",\"version\":\"d\"}");
    SetKeys(c.keys);
    ASSERT_EQ(Set(), SE_RCIL_OK);
    EXPECT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP), SE_RCIL_OK);
    ASSERT_TRUE(WaitUntil([&] { return !m_listener.Refreshes().empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return !m_container->DataSource()->IsCycleRunning(); }));
    EXPECT_EQ(m_listener.Refreshes(), c.refreshes);
    EXPECT_EQ(Codes(), c.codes);
  }
}

// Look-ups from one thread while another loads and cleans up; bounded in rounds.
TEST_F(RemoteDataContainerTest, LookUpsWhileLoadingAndCleaningUp) {
  WriteFile(m_dir.File("CABLE.MAKER.123.json"), KeyMapJson(SetTopBoxKeys()));
  Pack("Default.tpr", PackageEntries(RemoteJson(), DefaultSkinJson()));
  Pack("CABLE.MAKER.123.tpr", PackageEntries(RemoteJson(), SkinJson()));
  ASSERT_EQ(Set(), SE_RCIL_OK);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      SE_Ref<ISE_RemoteCommand> c = SE_Ref<ISE_RemoteCommand>::Adopt(m_container->GetCommandByFunction(D8("F_CHUP")));
      if (c) (void)c->GetName();
      SE_Ref<ISE_RemoteLayout> l = SE_Ref<ISE_RemoteLayout>::Adopt(m_container->GetLayoutByIndex(0));
      if (l && l->GetSkinControlCount() > 0) {
        SE_Ref<ISE_RemoteSkinControl> s = SE_Ref<ISE_RemoteSkinControl>::Adopt(l->GetSkinControlByIndex(0));
        SE_Ref<ISE_RemoteCommand> tied = SE_Ref<ISE_RemoteCommand>::Adopt(s->GetRemoteCommand());
        if (tied) (void)tied->GetShortCut();
      }
    }
  });
  for (int round = 0; round < 30; ++round) {
    EXPECT_EQ(m_container->LoadRemoteControlData(RCIL_LOAD_KEYMAP_AND_SKIN), SE_RCIL_OK);
    m_container->CleanUpRemoteData();
  }
  done.store(true);
  reader.join();
}

}  // namespace
