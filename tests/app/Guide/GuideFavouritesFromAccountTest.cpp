// Favourites editing inside the guide with the account's own lists: the launched application's account
// session fetches the favourites and, when the add editor asks for it, the master list from the account
// fake on loopback; the edited list goes to the view manager's favourite-list update (view command 107).
#include <algorithm>

#include "Common/NUIProgressView.h"
#include "Common/UIText.h"
#include "Guide/NUIEPGView.h"
#include "app/Guide/GuideAccountFake.h"
#include "app/Guide/GuideSubViewsFixture.h"
#include "app/ViewManager/HeadlessViewManager.h"

namespace NUI_Test {
namespace {

class GuideFavouritesFromAccountTest : public HeadlessViewManagerTest {
 protected:
  void TearDown() override {
    if (NUIViewManager* vm = VM()) {
      vm->mEPGView.Reset();
      ReleaseFavoriteLists(vm);
    }
    HeadlessViewManagerTest::TearDown();
    m_account.Stop();
  }
  SE::ISE_TACChannelList* Favourites(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mUserFavoriteList.Get();
  }
  SE::ISE_TACChannelList* Master(NUIViewManager* vm) {
    PL::MonitorGuard g(vm->mMonitor);
    return vm->mHandles.mMasterFavList.Get();
  }
  GuideAccountFake m_account;
};

TEST_F(GuideFavouritesFromAccountTest, EditTheAccountsListsInsideTheGuide) {
  StartConfigFake();
  ASSERT_TRUE(m_account.Start(m_fake));
  LaunchWithFakeConfig();
  NUIViewManager* vm = VM();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(Poll([vm] { return static_cast<bool>(vm->mHandles.mSDK_TACSession); }));
  ASSERT_TRUE(GuideAccountFake::LogIn(vm));
  NUIEPGData& data = *vm->mHandles.mDataArchiver->mEPGData;
  data.mFinderId = "00112233445566778899AABBCCDDEEFF";
  data.mLineUpId = "L-1";
  data.mIsFavoriteEPG = true;
  ASSERT_TRUE(vm->favoritesController()->downloadFavList(true));
  ASSERT_TRUE(Poll([&] { return UIChannelListCount(Favourites(vm)) == 2; }));

  // Favourites editing opened directly (the container's mode 2) with the account's favourites.
  auto guide = PL::Make<NUIEPGView>(vm->guideController(), 2, &data, Favourites(vm));
  vm->mEPGView = guide;
  guide->updateRefreshedUserFavList(Favourites(vm));
  auto* list = dynamic_cast<NUIEPGEditFavDeleteView*>(guide->mEditFavDeleteView.Get());
  ASSERT_TRUE(list);
  EXPECT_EQ(CallSigns(guide->mUserFavListUIArray), (std::vector<std::string>{"KQED", "KRON"}));

  // Plus without a master list: it is asked for, with the progress text meanwhile.
  list->plusButtonClicked();
  ASSERT_TRUE(guide->mProgressView);
  EXPECT_EQ(guide->mProgressView->mMsgLabel()->Text(), UILocalizedString("EditFavGettingMasterList"));
  ASSERT_TRUE(Poll([&] { return UIChannelListCount(Master(vm)) == 3; }));
  EXPECT_NE(m_account.Requests().find("/lineup/L-1/stations.json"), std::string::npos);
  // What the account's master-list completion hands to the guide.
  guide->masterListDownloaded(Master(vm), true);
  Advance(std::chrono::seconds(2));
  auto* add = dynamic_cast<NUIEPGEditFavAddView*>(guide->mEditFavAddView.Get());
  ASSERT_TRUE(add);
  ASSERT_EQ(add->mTableView->NumberOfRows(0), 3);
  std::vector<bool> ticked;
  for (int32_t r = 0; r < 3; ++r) ticked.push_back(add->itemAt(r)->mChecked);
  EXPECT_EQ(ticked, (std::vector<bool>{true, true, false}));  // the favourites, by station id and number

  add->cellClickedAtIndex(0, false);
  add->cellClickedAtIndex(2, true);
  add->doneButtonClicked();
  Advance(std::chrono::seconds(2));
  list = dynamic_cast<NUIEPGEditFavDeleteView*>(guide->mEditFavDeleteView.Get());
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->mTableView->MoveRowByUser({0, 1}, {0, 0}));
  auto replaces = [&] {
    const std::string requests = m_account.Requests();
    size_t n = 0;
    for (size_t at = requests.find("/rozerurururer/rest/v3/member/"); at != std::string::npos;
         at = requests.find("/rozerurururer/rest/v3/member/", at + 1))
      ++n;
    return n;
  };
  const size_t before = replaces();
  list->doneButtonClicked();
  EXPECT_EQ(CallSigns(guide->mUserFavListUIArray), (std::vector<std::string>{"KTVU", "KRON"}));
  // The edited list goes to the account as one replacement of the whole list.
  EXPECT_TRUE(Poll([&] { return replaces() > before; })) << m_account.Requests();
}

}  // namespace
}  // namespace NUI_Test
