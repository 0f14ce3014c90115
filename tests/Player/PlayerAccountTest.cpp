// The player's account-service glue: every completion of the account session reaches the user interface
// as its own callback with the mapped result, the device that was used goes to the front of the lists
// (against the account fake), and the session is told which device and input are in use.
#include "Player/GlueSupport.h"
#include "TAC/TACHelper.h"
#include "TAC/TACSessionImpl.h"

namespace SE_PlayerTest {
namespace {

// What the user interface must see for one completion.
enum class Seen { Op, Channels, Refresh, FavUpdate };

TEST_F(GlueFixture, AccountCompletionsReachTheUserInterface) {
  ASSERT_EQ(StartGlueEngine(), 0);
  CRuvuvIvizudImpl* player = Impl();
  ASSERT_NE(player, nullptr);
  // The account session's listener is the account part: the rows call it as the session would.
  CPlayerAccount* account = &player->AccountPart();

  struct Row {
    const char* name;
    std::function<void()> call;  // the account session's listener call
    Seen seen;
    int32_t a;  // operation, list kind, refresh kind or update type
    int32_t b;  // mapped result, or the refresh status
    int32_t c;  // the refresh's final flag
  };
  using S = SE::SE_Result;
  auto request = [&](SE::ETACOperationType op, uint32_t result, uint8_t final = 1) {
    return [=] { account->OnTACRequestComplete(op, static_cast<S>(result), final, nullptr); };
  };
  SE_Ref<SE_UAL::ISE_UAL_List> devices = SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList());
  ASSERT_TRUE(devices);
  CSE_UAL_Desc8 listId("7");
  const Row rows[] = {
      {"login", request(SE::TAC_OP_LOGIN, 0xa0000), Seen::Op, 12, 0, 0},
      {"refused login", request(SE::TAC_OP_LOGIN, 0x800a0006), Seen::Op, 12, 40, 0},
      {"logout", request(SE::TAC_OP_LOGOUT, 0xa0000), Seen::Op, 13, 0, 0},
      {"device list", request(SE::TAC_OP_BOX_LIST, 0x800a0007), Seen::Op, 14, 39, 0},
      {"add a device", request(SE::TAC_OP_ADD_BOX, 0xa0000), Seen::Op, 15, 0, 0},
      {"edit a device", request(SE::TAC_OP_EDIT_BOX, 0xa0003), Seen::Op, 16, 0, 0},
      {"remove a device", request(SE::TAC_OP_REMOVE_BOX, 0x800a0011), Seen::Op, 17, 35, 0},
      {"favourites, still the held ones",
       [&] { account->OnGetChannelsComplete(nullptr, TAC_CHANNELS_FAVOURITES, 3, 1); }, Seen::Channels, 0, 0, 0},
      {"master list failed",
       [&] { account->OnGetChannelsComplete(nullptr, TAC_CHANNELS_MASTER, static_cast<S>(0x800a0014), 1); },
       Seen::Channels, 1, 38, 0},
      {"login refreshed in the background", request(SE::TAC_OP_RELOGIN_DONE, 3), Seen::Refresh, 2, 3, 1},
      {"held master list failed", request(SE::TAC_OP_MASTER_LIST_HELD, 0x800a0013, 1), Seen::Refresh, 5, 2, 1},
      {"held favourites", request(SE::TAC_OP_FAV_LISTS_HELD, 0xa0000, 0), Seen::Refresh, 4, 0, 0},
      {"held device list, not final",
       [&] { account->OnTACRequestComplete(SE::TAC_OP_BOX_LIST_HELD, 0, 0, devices.Get()); }, Seen::Refresh, 3, 0, 0},
      {"held device list", [&] { account->OnTACRequestComplete(SE::TAC_OP_BOX_LIST_HELD, 0, 1, devices.Get()); },
       Seen::Refresh, 3, 0, 1},
      {"the user's device list failed", [&] { account->OnTACBoxListComplete(nullptr, static_cast<S>(0x800a0016), 1); },
       Seen::Op, 9, 42, 0},
      {"favourite updated",
       [&] { account->OnTACFavUpdateComplete(listId, nullptr, TAC_UPDATE_EDIT, static_cast<S>(0xa0000)); },
       Seen::FavUpdate, 1, 0, 0},
      {"favourite update refused",
       [&] { account->OnTACFavUpdateComplete(listId, nullptr, TAC_UPDATE_REMOVE, static_cast<S>(0x800a0015)); },
       Seen::FavUpdate, 2, 41, 0},
  };
  size_t ops = 0, channels = 0, refreshes = 0, favs = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.call();
    switch (row.seen) {
      case Seen::Op: {
        ++ops;
        ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.ops.size() >= ops + 1; }));  // 18 came first
        const GlueRecorder::Op o = m_glue->With([&](GlueRecorder& r) { return r.ops[ops]; });
        EXPECT_EQ(o.op, row.a);
        EXPECT_EQ(o.result, row.b);
        break;
      }
      case Seen::Channels: {
        ++channels;
        ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.channels.size() >= channels; }));
        const GlueRecorder::Channels c = m_glue->With([&](GlueRecorder& r) { return r.channels[channels - 1]; });
        EXPECT_EQ(c.kind, row.a);
        EXPECT_EQ(c.result, row.b);
        break;
      }
      case Seen::Refresh: {
        ++refreshes;
        ASSERT_TRUE(m_glue->Wait([&](GlueRecorder& r) { return r.refreshes.size() >= refreshes; }));
        const GlueRecorder::Refresh f = m_glue->With([&](GlueRecorder& r) { return r.refreshes[refreshes - 1]; });
        EXPECT_EQ(f.type, row.a);
        EXPECT_EQ(f.status, row.b);
        EXPECT_EQ(f.changed, row.c);
        // The device-list refresh always hands the directory over.
        if (row.a == SE_OFFLINE_OP_DEVICE_LIST) { EXPECT_NE(f.data, nullptr); }
        break;
      }
      case Seen::FavUpdate: {
        // Reported at once, on the calling thread.
        ++favs;
        const GlueRecorder::Op u = m_glue->With([&](GlueRecorder& r) { return r.favUpdates.at(favs - 1); });
        EXPECT_EQ(u.op, row.a);
        EXPECT_EQ(u.result, row.b);
        break;
      }
    }
  }
}

// The account fake's member with three devices, the simulator's last.
class AccountDevicesFixture : public GlueFixture {
 protected:
  void SetUp() override {
    GlueFixture::SetUp();
    StartAccountService();
    // The service keeps the password as an "E1:" value under the client key.
    uint8_t key[16];
    SE_UAL::SE_Settings::GetClientKey(key);
    const CSE_UAL_Desc16 wide(kPassword);
    CSE_UAL_Desc8 encoded;
    ASSERT_TRUE(ISE_TAC_Helper::SMEncodeString(key, wide.Data(), wide.Length(), encoded));
    const std::string password = encoded.Data();
    auto box = [&](int id, const char* name, const char* finder) {
      return std::string(R"({"memberTavraBoxId":)") + std::to_string(id) + R"(,"displayName":")" + name +
             R"(","username":"admin","adminPassword":")" + password +
             R"(","isOwner":"true","tavrabox":{"wanIpAddress":"192.0.2.9","remoteViewingPort":5201,"finderId":")" + finder + R"("}})";
    };
    const std::string cmd = R"({"cmd":"boxes_set","boxes":[)" + box(31, "Den", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA") +
                            "," + box(32, "Loft", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB") + "," +
                            box(33, "Sim", "00112233445566778899AABBCCDDEEFF") + "]}";
    const std::string reply = m_account.Control(cmd);
    ASSERT_TRUE(SE_Test::ReplyOk(reply)) << reply;
  }
};

// Opening the device that is third in the account list tells the account service that it was used and
// moves it to the front of the account list and of the directory.
TEST_F(AccountDevicesFixture, UsedDeviceMovesToTheFrontOfTheLists) {
  StartSim();
  ASSERT_EQ(StartGlueEngine(), 0);
  ASSERT_TRUE(Login());
  ASSERT_EQ(m_player->GetTavraboxDirectory(0x4, nullptr, 0, 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return !r.directories.empty(); }));
  const std::vector<std::string> before = {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kSimDevice};
  ASSERT_EQ(m_glue->With([](GlueRecorder& r) { return r.directories[0]; }), before);
  SE::ISE_TB_BoxListEnum* directory = m_glue->With([](GlueRecorder& r) { return r.directoryLists[0]; });

  ASSERT_EQ(m_player->SE_SetProperty(221, CSE_SMValue(static_cast<uint32_t>(1))), SE::SE_PLAYER_OK);
  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  SE_Ref<SE::ISE_Tavrabox> box = StartBoxPastTunerPause(record.Get(), SE::_SStartParams::kConnectOnly);
  ASSERT_TRUE(m_glue->WaitOp(1, 0));
  // The account service hears of the device as an edit of its entry.
  const std::string seen = m_account.Control(
      R"({"cmd":"wait_requests","path":"/rozerurururer/rest/v1/member/m1001/device/tavrabox/binding/33","count":1,)"
      R"("timeout_ms":15000})");
  EXPECT_NE(seen.find("\"POST\""), std::string::npos) << seen;
  // The directory the user interface holds has it first now.
  const std::vector<std::string> after = {kSimDevice, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};
  EXPECT_TRUE(SE_Test::WaitUntil([&] { return FinderIds(directory) == after; }, 30s)) << FinderIds(directory)[0];
  // So does the account list: the directory as the lists hold it now (0x1, of the account half 0x4) has the
  // same order.
  ASSERT_EQ(m_player->GetTavraboxDirectory(0x5, nullptr, 0, 0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->Wait([](GlueRecorder& r) { return r.directories.size() == 2; }));
  std::vector<std::string> rebuilt = m_glue->With([](GlueRecorder& r) { return r.directories[1]; });
  EXPECT_EQ(rebuilt, after);
  box.Reset();
  StopAndWaitClosed();
}

// The account session learns the device, line-up and input in use once the input has loaded, and forgets
// them when the session closes.
TEST_F(GlueFixture, AccountSessionToldOfTheDeviceInUse) {
  StartSim();
  ASSERT_EQ(StartGlueEngine(), 0);
  SE_Ref<SE::ISE_TACSession> account = Account();
  auto* session = CSE_TACSessionHandle::SessionOf(account.Get());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(std::string(session->FinderId().Data() ? session->FinderId().Data() : ""), "");

  SE_Ref<SE::ISE_TB_BoxProps> record = Record();
  SE_Ref<SE::ISE_Tavrabox> box = StartBoxPastTunerPause(record.Get(), SE::_SStartParams::kConnectOnly);
  ASSERT_TRUE(m_glue->WaitOp(1, 0));
  auto text = [](const CSE_UAL_Desc8& t) { return std::string(t.Data() ? t.Data() : ""); };
  // Told one value after the other (the line-up first, the country last): waited for until the last is in.
  ASSERT_TRUE(SE_Test::WaitUntil(
      [&] { return text(session->LineupId()) == "LINEUP1" && text(session->CountryCode()) == "1"; }, 30s))
      << text(session->LineupId()) << " / " << text(session->CountryCode());
  EXPECT_EQ(text(session->FinderId()), kSimDevice);
  EXPECT_EQ(text(session->CountryCode()), "1");
  EXPECT_NE(text(session->InputTypeName()), "");

  box.Reset();
  ASSERT_EQ(m_player->Stop(0), SE::SE_PLAYER_OK);
  ASSERT_TRUE(m_glue->WaitOp(2, 0));
  EXPECT_TRUE(SE_Test::WaitUntil([&] { return text(session->FinderId()).empty(); }, 30s)) << text(session->FinderId());
  EXPECT_EQ(text(session->LineupId()), "");
}

}  // namespace
}  // namespace SE_PlayerTest
