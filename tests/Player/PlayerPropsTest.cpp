// The player's properties: its own values set and read back, the rows whose owner is missing, and the
// programme-guide and favourites country checks against the device simulator's country and the
// configuration the HTTP fake serves.
#include <cstdio>

#include "Config/ConfigServiceImpl.h"
#include "MediaEngine/MediaCtrl.h"
#include "Player/GlueSupport.h"

namespace SE_PlayerTest {
namespace {

TEST(CountryList, NamesComparedWithoutRegardToCase) {
  struct Row {
    const char* list;
    const char* name;
    bool listed;
  };
  const Row rows[] = {
      {"Canada,USA", "USA", true},     {"canada,usa", "USA", true},  {"USA", "usa", true},
      {"USAX,Canada", "USA", false},   {"US", "USA", false},         {"", "USA", false},
      {"USA", "", false},              {"Canada, USA", "USA", false}, {",USA,", "USA", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " / " + row.name);
    EXPECT_EQ(CRuvuvIvizudImpl::IsNameInList(CSE_UAL_Desc8(row.list), CSE_UAL_Desc8(row.name)), row.listed);
  }
}

TEST_F(GlueFixture, OwnValuesAreKept) {
  ASSERT_EQ(StartGlueEngine(), 0);
  // Defaults.
  CSE_SMValue v;
  ASSERT_EQ(m_player->SE_GetProperty(501, v), SE::SE_PLAYER_OK);
  const CSE_UAL_Desc8* directory = v;
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(std::string(directory->Data()), m_dir.Path());
  EXPECT_EQ(Property(521), 200u);
  EXPECT_EQ(Property(524), 0u);

  struct Row {
    int32_t id;
    CSE_SMValue value;
    uint32_t number;   // expected number read back (flags and numbers)
    const char* text;  // expected 8-bit text read back, or null
  };
  const Row rows[] = {
      {506, CSE_SMValue(static_cast<uint32_t>(1)), 1, nullptr},
      {2005, CSE_SMValue(static_cast<uint32_t>(77)), 77, nullptr},
      {501, CSE_SMValue(CSE_UAL_Desc16("/remotes")), 0, "/remotes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(m_player->SE_SetProperty(row.id, row.value), SE::SE_PLAYER_OK);
    CSE_SMValue back;
    ASSERT_EQ(m_player->SE_GetProperty(row.id, back), SE::SE_PLAYER_OK);
    if (row.text) {
      const CSE_UAL_Desc8* t = back;
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(std::string(t->Data()), row.text);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(back), row.number);
    }
  }
  // Write-only settings of the player take their kind of value only.
  struct Set {
    int32_t id;
    CSE_SMValue value;
    SE::SE_Result result;
  };
  const Set sets[] = {
      {221, CSE_SMValue(static_cast<uint32_t>(1)), SE::SE_PLAYER_OK},
      {510, CSE_SMValue(static_cast<uint32_t>(0)), SE::SE_PLAYER_OK},
      {522, CSE_SMValue(static_cast<uint32_t>(1)), SE::SE_PLAYER_OK},
      {511, CSE_SMValue(CSE_UAL_Desc16("7")), SE::SE_PLAYER_OK},
      {512, CSE_SMValue(CSE_UAL_Desc16("F_CHUP,F_CHDOWN")), SE::SE_PLAYER_OK},
      {513, CSE_SMValue(CSE_UAL_Desc16("")), SE::SE_PLAYER_OK},
      {511, CSE_SMValue(static_cast<uint32_t>(7)), SE::SE_PLAYER_FAIL},
      {506, CSE_SMValue(CSE_UAL_Desc16("1")), SE::SE_PLAYER_FAIL},
      {9999, CSE_SMValue(static_cast<uint32_t>(1)), SE::SE_PLAYER_FAIL},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.id);
    EXPECT_EQ(m_player->SE_SetProperty(s.id, s.value), s.result);
  }
  // Empty IR codes leave the key names to be sent before the stream starts; both are written back as set.
  EXPECT_EQ(m_player->SE_SetProperty(511, CSE_SMValue(CSE_UAL_Desc16(""))), SE::SE_PLAYER_OK);
  EXPECT_EQ(m_player->SE_SetProperty(512, CSE_SMValue(CSE_UAL_Desc16(""))), SE::SE_PLAYER_OK);
}

TEST_F(GlueFixture, RowsWithoutTheirOwnerFail) {
  ASSERT_EQ(StartGlueEngine(), 0);
  // No stream information, no media chain, no connected device, no peer identity.
  for (int32_t id : {2008, 2009, 2010, 2011, 2014, 2015, 2003, 2004, 2012, 2013, 217, 242, 502, 231, 9999}) {
    SCOPED_TRACE(id);
    CSE_SMValue v;
    EXPECT_EQ(m_player->SE_GetProperty(id, v), SE::SE_PLAYER_FAIL);
  }
  // The media controller exists from the engine's start: the rows it owns are its to answer.
  for (int32_t id : {505, 507, 508, 515, 516, 517}) {
    SCOPED_TRACE(id);
    CSE_SMValue v;
    EXPECT_EQ(m_player->SE_GetProperty(id, v), SE::SE_PLAYER_OK);
  }
  for (int32_t id : {505, 518, 520}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m_player->SE_SetProperty(id, CSE_SMValue(static_cast<uint32_t>(500))), SE::SE_PLAYER_OK);
  }
  // Not connected: the country checks answer "not listed" with a failure.
  CSE_SMValue v;
  EXPECT_EQ(m_player->SE_GetProperty(223, v), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(v), 0u);
  EXPECT_EQ(m_player->SE_GetProperty(224, v), SE::SE_PLAYER_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(v), 1u);
}

// Legacy rendering (518) and split buffers (520) written while the player has no media controller yet (the
// user interface writes 520 right after Start, which may come before the engine thread has made the
// controller): accepted, and the controller gets them when it is made; written later, at once.
TEST_F(GlueFixture, RenderingSettingsWrittenBeforeTheMediaControllerReachIt) {
  ASSERT_EQ(StartGlueEngine([&] {
              ASSERT_FALSE(Impl()->SE_GetMediaCtrl()) << "the controller is made by the initialisation";
              EXPECT_EQ(m_player->SE_SetProperty(518, CSE_SMValue(static_cast<uint32_t>(1))), SE::SE_PLAYER_OK);
              EXPECT_EQ(m_player->SE_SetProperty(520, CSE_SMValue(static_cast<uint32_t>(1))), SE::SE_PLAYER_OK);
            }),
            0);
  SE_Ref<SE::ISE_MediaCtrl> ctrl = Impl()->SE_GetMediaCtrl();
  ASSERT_TRUE(ctrl);
  auto* media = static_cast<CSE_MediaCtrl*>(ctrl.Get());
  EXPECT_EQ(media->LegacyRendering(), 1u);
  EXPECT_EQ(media->UseSplitBuffer(), 1u);
  EXPECT_EQ(m_player->SE_SetProperty(520, CSE_SMValue(static_cast<uint32_t>(0))), SE::SE_PLAYER_OK);
  EXPECT_EQ(media->UseSplitBuffer(), 0u);
  EXPECT_EQ(media->LegacyRendering(), 1u);
}

// While connected, rows owned by the device session and ids the player does not know reach their owners.
TEST_F(GlueFixture, ForwardedRowsWhileConnected) {
  StartSim();
  ASSERT_EQ(StartGlueEngine(), 0);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  SE_Ref<SE::ISE_Tavrabox> box = StartBoxPastTunerPause(record.Get(), SE::_SStartParams::kConnectOnly);
  ASSERT_TRUE(m_glue->WaitOp(1, 0));
  struct Row {
    int32_t id;
    const char* owner;
  };
  const Row rows[] = {{2007, "device session"}, {2022, "device session"}, {502, "device session"},
                      {231, "connected-device facade"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.id) + " " + row.owner);
    CSE_SMValue v;
    EXPECT_EQ(m_player->SE_GetProperty(row.id, v), SE::SE_PLAYER_OK);
    EXPECT_NE(v.Type(), CSE_SMValue::SE_TYPE_EMPTY);
  }
  // The facade's country is the simulator's (1).
  CSE_SMValue country;
  ASSERT_EQ(m_player->SE_GetProperty(231, country), SE::SE_PLAYER_OK);
  EXPECT_EQ(static_cast<uint32_t>(country), 1u);
  // 2005 is kept by the player as well as set on the device session.
  ASSERT_EQ(m_player->SE_SetProperty(2005, CSE_SMValue(static_cast<uint32_t>(5))), SE::SE_PLAYER_OK);
  EXPECT_EQ(Property(2005), 5u);
  box.Reset();
  StopAndWaitClosed();
}

// The simulator's device is in country 1 ("USA").
TEST_F(GlueFixture, CountryChecksOfTheConnectedDevice) {
  struct Row {
    const char* name;
    const char* epgList;         // null: the configuration has no such resource
    const char* favDisabledList;
    uint32_t guide;
    SE::SE_Result guideResult;
    uint32_t favourites;
    SE::SE_Result favResult;
  };
  const Row rows[] = {
      {"listed in other letter case", "canada,usa", "usa", 1, SE::SE_PLAYER_OK, 0, SE::SE_PLAYER_OK},
      {"not listed", "Canada,Mexico", "Canada", 0, SE::SE_PLAYER_OK, 1, SE::SE_PLAYER_OK},
      {"empty lists", "", "", 0, SE::SE_PLAYER_OK, 1, SE::SE_PLAYER_OK},
      {"no lists in the configuration", nullptr, nullptr, 0, SE::SE_PLAYER_FAIL, 1, SE::SE_PLAYER_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Control("fake", R"({"cmd":"config_set","reset":true})");
    // The configuration cached by the previous row would answer first.
    std::remove((m_dir.Path() + "/" + CSE_ConfigService::kCacheFileName).c_str());
    if (row.epgList) ConfigResource("channel", "epg-country-list", row.epgList);
    if (row.favDisabledList) ConfigResource("channel", "favorite-disabled-country-list", row.favDisabledList);
    if (!m_sim.Running()) StartSim();
    ASSERT_EQ(StartGlueEngine(), 0);
    SE_Ref<SE::ISE_TB_BoxProps> record = Record();
    SE_Ref<SE::ISE_Tavrabox> box = StartBoxPastTunerPause(record.Get(), SE::_SStartParams::kConnectOnly);
    ASSERT_TRUE(m_glue->WaitOp(1, 0));
    CSE_SMValue v;
    EXPECT_EQ(m_player->SE_GetProperty(223, v), row.guideResult);
    EXPECT_EQ(static_cast<uint32_t>(v), row.guide);
    EXPECT_EQ(m_player->SE_GetProperty(224, v), row.favResult);
    EXPECT_EQ(static_cast<uint32_t>(v), row.favourites);
    // A device-session row passes through while connected.
    EXPECT_EQ(m_player->SE_GetProperty(502, v), SE::SE_PLAYER_OK);
    box.Reset();
    m_player->Stop(0);
    m_glue->WaitOp(2, 0);
    m_player.Reset();
    SE::SE_Engine::SE_Uninitialize();
    m_engine = false;
    WaitConfigReleased();
  }
}

}  // namespace
}  // namespace SE_PlayerTest
