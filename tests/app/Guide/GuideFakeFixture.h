// A launched application whose configuration server is the guide fake (it names itself as the guide search
// host and serves half-hour programmes of the test's channels for a headend), with the account fake beside
// it when a test asks; the clock's time zone is UTC.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "EPG/EPGQueryFixture.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/ViewManager/HeadlessViewManager.h"
#include "support/ScopedTimeZone.h"

namespace NUI_Test {

class GuideFakeTest : public HeadlessViewManagerTest {
 protected:
  // The guide cache keeps slots of numeric headend ids only.
  static constexpr const char* kHeadend = "4711";

  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      vm->guideController()->cancelEPGQuery();
      // The engine's threads store these under a monitor (the account session's lists under the view
      // manager's, the guide's response under the guide controller's): they are taken out under it too, and
      // released outside it.
      SE_Ref<SE::ISE_TACChannelList> favourites, master;
      SE_Ref<SE::ISE_EPGResponse> response;
      {
        PL::MonitorGuard g(vm->mMonitor);
        favourites = std::move(vm->mHandles.mUserFavoriteList);
        master = std::move(vm->mHandles.mMasterFavList);
      }
      {
        PL::MonitorGuard g(vm->guideController()->mMonitor);
        response = std::move(vm->guideController()->mEPGResponse);
      }
      favourites.Reset();
      master.Reset();
      response.Reset();
      ReleaseMore(vm);
    }
    // The held favourites request fails when the account fake goes; its callback finds no list to replace.
    m_account.Stop();
    HeadlessViewManagerTest::TearDown();
  }
  // What a test's fixture lets go of besides, before the fakes stop.
  virtual void ReleaseMore(NUIViewManager*) {}

  // Launches the application with the guide fake as the configuration server and waits for the guide query
  // manager; the guide data names the headend. With account, the configuration names the account fake too
  // and the session holds its ticket: the guide's favourites request is sent and held unanswered (the test
  // gives the favourites itself).
  NUIViewManager* LaunchWithGuide(const std::vector<SE_EPGTest::Entry>& channels, bool account = false) {
    EXPECT_TRUE(m_fake.Start("guidefake.py")) << m_fake.Error();
    const std::string server = "http://127.0.0.1:" + std::to_string(m_fake.Port());
    SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ConfigServer, server.c_str());
    std::string list;
    for (const SE_EPGTest::Entry& e : channels) {
      const auto dot = e.number.find('.');
      list += (list.empty() ? "" : ",") + std::string(R"({"no":")") + e.number.substr(0, dot) + R"(","minor":)" +
              (dot == std::string::npos ? "0" : e.number.substr(dot + 1)) + R"(,"station":)" + std::to_string(e.station) + "}";
    }
    EXPECT_TRUE(SE_Test::ReplyOk(m_fake.Control(R"({"cmd":"guide_generate","headend":")" + std::string(kHeadend) +
                                                R"(","channels":[)" + list +
                                                R"(],"start":"2023-11-14T00:00:00Z","hours":72,"minutes":30})")));
    if (account) {
      EXPECT_TRUE(m_account.Start(m_fake));
      EXPECT_TRUE(m_account.HoldFavourites());
    }
    LaunchWithFakeConfig();
    NUIViewManager* vm = VM();
    if (!vm || !Poll([vm] { return static_cast<bool>(vm->guideController()->mEpgQueryManager); })) return nullptr;
    if (account &&
        (!Poll([vm] { return static_cast<bool>(vm->mHandles.mSDK_TACSession); }) || !GuideAccountFake::LogIn(vm)))
      return nullptr;
    vm->mHandles.mDataArchiver->mEPGData->mLineUpId = kHeadend;
    return vm;
  }

  SE_Test::ScopedTimeZone m_tz{"UTC"};
  GuideAccountFake m_account;
};

}  // namespace NUI_Test
