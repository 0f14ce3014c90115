// Screen creation and teardown driven through the view manager: the arrays of media-capable devices, the
// directory modes, the home and settings screens, the Vi Vavid presentation, the streaming teardown and the
// return home (the start-up choice and the layout look-up are tested on the factory alone, NUIScreenFactoryTest).
#include <algorithm>
#include <optional>
#include <string>
#include "Account/NUIConnectView.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "ViewManager/ViewSwitching.h"
#include "Home/NUINonStreamingView.h"
#include "Settings/NUISettingsView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Remote/NUIRemoteBarView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/ViVavidScreens.h"
#include "Common/UIViewHelpers.h"
#include "app/ViVavid/AutoCopyProbe.h"
#include "app/ViewManager/EventFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Bundle.h"

namespace NUI_Test {
namespace {

// Shared base of the tests below, adding two static helpers so that tables can state device lists
// as short rows and compare results by id. Rows with the same finder id get different ids, so a
// check on ids shows which list a resulting row was taken from.
class ScreenFactoryTest : public EventTest {
 protected:
  // A device row named by its finder id's first characters.
  static PL::Ref<PL::Object> Row(const std::string& fid, bool hazel, bool onLAN, int64_t id = 0) {
    // Just these four fields are set. The finder id is what matches a LAN row to an account row,
    // while the box id serves here as a tag to recognise the row by.
    auto r = PL::Make<NUITavraBoxItem>();
    r->mBoxFinderId = fid;
    r->mIsHazel = hazel;
    r->mIsOnLAN = onLAN;
    r->mBoxId = id;
    return r;
  }
  // The ids of rows, in order.
  static std::vector<int64_t> Ids(const std::vector<PL::Ref<PL::Object>>& rows) {
    std::vector<int64_t> out;
    // The cast is unchecked, so a list passed in must hold nothing but NUITavraBoxItem objects and
    // no empty references.
    for (const auto& o : rows) out.push_back(static_cast<NUITavraBoxItem*>(o.Get())->mBoxId);
    return out;
  }
};

// Runs the three list builders on a table of LAN and account rows. The account list keeps rows
// with mIsHazel whatever their mIsOnLAN says (ids 4 and 6), the LAN list wants both flags (id 1,
// not 2 or 3), and the merged list holds LAN rows whose finder id also occurs in the account.
TEST_F(ScreenFactoryTest, ArraysOfMediaCapableDevices) {
  struct Case {
    const char* name;
    std::vector<PL::Ref<PL::Object>> all, account;
    std::vector<int64_t> tacOnly, lanOnly, merged;
  };
  // In the merged case the account order is aa, bb, cc, so LAN rows 12 (aa) and 11 (bb) come out
  // in that order. Row bb counts although its account row 22 is not Hazel; cc has no LAN row and
  // dd no account row, so both drop out. With repeated ids each account row brings in each
  // matching LAN row: two times 31 and 32 gives four entries, and 33 fails the Hazel check.
  const std::vector<Case> cases = {
      {"nothing known", {}, {}, {}, {}, {}},
      {"LAN only",
       {Row("aa", true, true, 1), Row("bb", false, true, 2), Row("cc", true, false, 3)},
       {},
       {},
       {1},
       {}},
      {"account only", {}, {Row("aa", true, false, 4), Row("bb", false, false, 5), Row("cc", true, true, 6)}, {4, 6}, {}, {}},
      {"merged in account order",
       {Row("bb", true, true, 11), Row("aa", true, true, 12), Row("dd", true, true, 13)},
       {Row("aa", true, false, 21), Row("bb", false, false, 22), Row("cc", true, false, 23)},
       {21, 23},
       {11, 12, 13},
       {12, 11}},
      {"repeated finder ids",
       {Row("aa", true, true, 31), Row("aa", true, true, 32), Row("aa", false, true, 33)},
       {Row("aa", true, false, 41), Row("aa", true, false, 42)},
       {41, 42},
       {31, 32},
       {31, 32, 31, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vm->mDirectory->mLan.mAllTavraBoxItemsArray = c.all;
    vm->mDirectory->mTACTavraBoxItemsArray = c.account;
    // Id 99 is in no expected list, so a builder that appended to the old array instead of
    // replacing it would fail in each case, including those that expect an empty result.
    vm->mDirectory->mLan.mLANAndTACHazelsArray = {Row("zz", true, true, 99)};  // stale rows go
    // The merged list is built last, after both lists it could draw on have been made from this
    // case's rows.
    vm->mDirectory->createTACOnlyHazelsArray();
    vm->mDirectory->mLan.createLANOnlyHazelsArray();
    vm->mDirectory->mLan.createLANAndTACHazelsArray();
    EXPECT_EQ(Ids(vm->mDirectory->mTACOnlyHazelsArray), c.tacOnly);
    EXPECT_EQ(Ids(vm->mDirectory->mLan.mLANOnlyHazelsArray), c.lanOnly);
    EXPECT_EQ(Ids(vm->mDirectory->mLan.mLANAndTACHazelsArray), c.merged);
    // Vi Vavid is offered when any media-capable device is known; the LAN directory is refreshed anyway.
    NUIPending::Clear();
    vm->mSession.mRecordedCalls.clear();
    // Cleared first so that the check after the call proves showViVavidButton itself set the flag,
    // even in the case where no device is known and it returns false.
    vm->mDirectory->mLan.mDoLANDiscovery = false;
    EXPECT_EQ(vm->mScreenFactory->showViVavidButton(), !c.tacOnly.empty() || !c.lanOnly.empty());
    EXPECT_TRUE(vm->mDirectory->mLan.mDoLANDiscovery);
    EXPECT_TRUE(Notes().empty());
    // The refresh is asked through the dispatcher (command 124); what it does depends on the state.
  }
}

// Each mode number picks the list the directory screen shows: 0 all LAN rows, 1 all account rows,
// 2 the merged rows, 3 the Hazel rows of the account. Other numbers make no screen, yet the old
// one is still taken down.
TEST_F(ScreenFactoryTest, DirectoryModes) {
  // Box bb is in both lists under ids 2 and 3, which tells modes 2 and 3 apart: the merged list
  // yields the LAN row 2, the account list yields row 3. Account row cc is not Hazel, so it shows
  // in mode 1 but not in mode 3.
  vm->mDirectory->mLan.mAllTavraBoxItemsArray = {Row("aa", true, true, 1), Row("bb", true, true, 2)};
  vm->mDirectory->mTACTavraBoxItemsArray = {Row("bb", true, false, 3), Row("cc", false, false, 4)};
  vm->mDirectory->createTACOnlyHazelsArray();
  vm->mDirectory->mLan.createLANOnlyHazelsArray();
  vm->mDirectory->mLan.mLANAndTACHazelsArray.clear();  // mode 2 builds it
  const struct {
    int32_t mode;
    bool made;
    std::vector<int64_t> rows;
  } cases[] = {
      {0, true, {1, 2}}, {1, true, {3, 4}}, {2, true, {2}}, {3, true, {3}}, {4, false, {}}, {-1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh old screen is put up for each mode, and the local reference keeps it alive so it can
    // be inspected after the call. The 9 matches no mode in the table, so a leftover screen could
    // not pass for a new one.
    PL::Ref<PL::View> old = PL::Make<NUIDirectoryView>(NUIDirectoryView::Rows(), static_cast<NUIViewSwitching*>(vm), nullptr, 9);
    vm->mViewController->GetView()->AddSubview(old);
    vm->mDirectoryView = old;
    vm->screenMaking()->createDirectoryViewWithMode(c.mode);
    EXPECT_EQ(old->Superview(), nullptr);
    // Before the call the field and the parent view held references too. A count of 1 means both
    // have let go and nothing else kept one.
    EXPECT_EQ(old->RetainCount(), 1);  // ours only: the old screen was released
    auto* view = dynamic_cast<NUIDirectoryView*>(vm->mDirectoryView.Get());
    // The cast gives null for an empty field, so modes 4 and -1 expect that no directory screen is
    // left in mDirectoryView.
    ASSERT_EQ(view != nullptr, c.made);
    if (!view) continue;
    EXPECT_EQ(view->mMode, c.mode);
    EXPECT_EQ(Ids(view->mTavraBoxItemsArray), c.rows);
    EXPECT_EQ(view->mProtocolObject, vm);
    // Compares pointers: the screen must share the archiver's guide data object, not hold an equal
    // copy.
    EXPECT_EQ(view->mEPGData.Get(), vm->mHandles.mDataArchiver->mEPGData.Get());
  }
}

TEST_F(ScreenFactoryTest, HomeScreenWithoutMediaCapableDevicesHidesViVavidButRefreshesTheLocalDirectory) {
  // Both values are set to the opposite of what is expected afterwards, so the checks further down
  // show a real change: launch preference 1 becomes 0 and the first-time flag is cleared.
  vm->mHandles.mDataArchiver->mSettingsViewData->mIsEPGFirstTime = true;
  vm->mHandles.mDataArchiver->mSettingsViewData->mLaunchPref = 1;
  vm->screenMaking()->createNonStreamingView();
  auto* home = dynamic_cast<NUINonStreamingView*>(vm->mNonStreamingView.Get());
  ASSERT_TRUE(home);
  EXPECT_FALSE(home->mShowViVavidButton);
  EXPECT_FALSE(vm->mDirectory->mLan.mIsViVavidBtnDisplayed);
  EXPECT_FALSE(vm->viVavidController()->mC2P2Controller);
  // The account rows were rebuilt: five placeholders without an account list.
  EXPECT_EQ(vm->mDirectory->mTACTavraBoxItemsArray.size(), 5u);
  // The first time: the guide preference falls back to the last device, and the archive says so.
  auto stored = PL::Make<NUIDataArchiver>();
  // Read through a separate archiver made after the screen, not the one vm holds, so a change kept
  // just in vm's own object is not what is being checked.
  EXPECT_EQ(stored->mSettingsViewData->mLaunchPref, 0);
  EXPECT_FALSE(stored->mSettingsViewData->mIsEPGFirstTime);
  EXPECT_FALSE(stored->mEPGData->mDoesBoxCountrySupportEpg);

  // With a media-capable device Vi Vavid is offered and its controller made once.
  NUIPending::Clear();
  // The list is filled directly instead of through its builder. One LAN row is enough, since the
  // button needs just one of the two device lists to be non-empty.
  vm->mDirectory->mLan.mLANOnlyHazelsArray = {Row("aa", true, true, 1)};
  vm->screenMaking()->createNonStreamingView();
  home = dynamic_cast<NUINonStreamingView*>(vm->mNonStreamingView.Get());
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->mShowViVavidButton);
  EXPECT_TRUE(dynamic_cast<CopyToPlayToController*>(vm->viVavidController()->mC2P2Controller.Get()));
  EXPECT_TRUE(PL::Make<NUIDataArchiver>()->mMiscData->mAssetLibraryRequired);
  // Without a player no copy-to/play-to client is had.
  EXPECT_FALSE(vm->viVavidController()->mC2P2Client);
}

TEST_F(ScreenFactoryTest, SettingsListenOnlyAndRemoteBarScreens) {
  // The settings screen is expected to take its login name and both video bit rates from the
  // archiver, so the name has to be in place before the screen is created.
  vm->mHandles.mDataArchiver->mTACLoginViewData->mTACLoginName = "someone@example.invalid";
  vm->screenMaking()->createSettingsView();
  auto* settings = dynamic_cast<NUISettingsView*>(vm->mSettingsView.Get());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->mTacLoginName, "someone@example.invalid");
  EXPECT_EQ(settings->m3GVideoBitRate, vm->mHandles.mDataArchiver->mConfigData->mHttpAVBitRate3G);
  EXPECT_EQ(settings->mWifiVideoBitrate, vm->mHandles.mDataArchiver->mConfigData->mHttpAVBitRateWifi);

  for (int32_t type : {0, 1, 3}) {
    SCOPED_TRACE(type);
    vm->mSession.mListenOnlyViewType = type;
    // Emptied on each pass so that a favourites view left from type 0 cannot carry over into types
    // 1 and 3, where the listen-only screen must have none.
    vm->mFavoriteView.Reset();
    vm->mScreenFactory->createListenOnlyView();
    auto* listen = dynamic_cast<NUIListenOnlyView*>(vm->mListenOnlyView.Get());
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->mType, type);
    EXPECT_EQ(static_cast<bool>(listen->mFavoriteView), type == 0);
    if (type == 0) {
      EXPECT_TRUE(listen->mFavoriteView->isEditButtonHidden());
    }
  }
  // The data must exist before the bar is created, because the bar is expected to hold this very
  // object, as the pointer comparison below checks.
  vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  vm->mBars->createRemoteBarViewWithTab(2);
  auto* bar = dynamic_cast<NUIRemoteBarView*>(vm->mBars->mRemoteBarView.Get());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->mTab, 2);
  EXPECT_EQ(bar->mData.Get(), vm->mRemote->mRemoteBarData.Get());
}

// Fills the overlay fields, the remote data, the counters and the flags with non-empty values,
// runs one teardown call and checks that they are cleared, while the login flag stays set.
TEST_F(ScreenFactoryTest, TeardownReleasesEveryOverlayAndTheRemoteControl) {
  vm->setMainState(EMainStateStreaming, EStreamingSubStateRemoteBar, 0);
  std::vector<PL::Ref<PL::View>> overlays;
  PL::View* root = vm->mViewController->GetView();
  // The loop goes over the addresses of the fields so that it can assign each one. The streaming
  // view must stay first, because the end of the test looks for it at overlays[0].
  for (PL::Ref<PL::View>* field : {&vm->mStreamingView, &vm->mWhatsConnectedView, &vm->mOptions->mOptionsView,
                                   &vm->mListenOnlyView, &vm->mBars->mRemoteBarView, &vm->mEPGView,
                                   &vm->mFavoriteView}) {
    *field = field == &vm->mStreamingView ? PL::Ref<PL::View>(PL::Make<NUIStreamingView>(nullptr, false)) : PL::Make<PL::View>();
    // its bar's hide timer runs
    if (auto* sv = dynamic_cast<NUIStreamingView*>(field->Get())) sv->mBarPresenter->reStartTimer();
    root->AddSubview(*field);
    // This extra reference keeps each view alive past the teardown, so its parent and its count
    // can still be read. Field, parent and this list hold one each; only this one may remain.
    overlays.push_back(*field);
  }
  vm->mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  vm->mRemote->mRemoteUIArray = {PL::Make<PL::Object>()};
  vm->mStreaming->mWhatsConnectedInputArray = {PL::Make<PL::Object>()};
  vm->mRemote->mNoOfRemotesSorted = 3;
  vm->mHandles.mMasterFavList = NewChannelList();
  vm->mOptions->mDimAVModeButtonInOptionsView = vm->mSession.mShowDPadDuringStreamStart = vm->mSession.mShowFSV =
      vm->mDirectory->mCustomIR = true;
  // Sets two flags with one mask. The teardown must clear the favourites flag alone, which shows
  // that ending a stream does not also undo the login.
  vm->setBooleanState(EBooleanStateFavoritesAvailable | EBooleanStateLoginDone, true);
  vm->stopStreamingAndDeleteStreamingViews(false, false);
  for (const auto& v : overlays) {
    EXPECT_EQ(v->Superview(), nullptr);
    EXPECT_EQ(v->RetainCount(), 1);  // ours only
  }
  EXPECT_FALSE(vm->mHandles.mSDK_RemoteControl);
  EXPECT_FALSE(vm->mRemote->mRemoteBarData);
  EXPECT_TRUE(vm->mRemote->mRemoteUIArray.empty());
  EXPECT_TRUE(vm->mStreaming->mWhatsConnectedInputArray.empty());
  EXPECT_EQ(vm->mRemote->mNoOfRemotesSorted, 0u);
  EXPECT_FALSE(vm->mHandles.mMasterFavList);
  EXPECT_FALSE(vm->mOptions->mDimAVModeButtonInOptionsView || vm->mSession.mShowDPadDuringStreamStart ||
               vm->mSession.mShowFSV || vm->mDirectory->mCustomIR);
  EXPECT_FALSE(vm->getBoolFlagValue(EBooleanStateFavoritesAvailable));
  EXPECT_TRUE(vm->getBoolFlagValue(EBooleanStateLoginDone));
  // The streaming view's bar timer was stopped before the view went.
  auto* streamingView = dynamic_cast<NUIStreamingView*>(overlays[0].Get());
  // The view still exists here because overlays holds it, which makes it possible to look at its
  // presenter after the teardown.
  ASSERT_TRUE(streamingView);
  EXPECT_FALSE(streamingView->mBarPresenter->mBarViewTimer);
}

// Goes home from streaming twice, first with a connect screen on top and then without one. The
// probe tells the two apart: the copy state is asked for just in the second pass.
TEST_F(ScreenFactoryTest, ReturnHomeSwitchesFromTheConnectScreenWhenOneIsUp) {
  AutoCopyProbe autoCopy(vm);
  for (bool connecting : {true, false}) {
    SCOPED_TRACE(connecting);
    NUIPending::Clear();
    PL::View* root = vm->mViewController->GetView();
    vm->mStreamingView = PL::Make<NUIStreamingView>(nullptr, false);
    root->AddSubview(vm->mStreamingView);
    PL::Ref<NUIConnectView> connect;
    if (connecting) {
      connect = PL::Make<NUIConnectView>("ConnectingText", vm, PL::Value());
      vm->mConnectView = connect;
      root->AddSubview(connect);
    }
    // Starts from a non-zero sub-state and transition 2, so the zeros checked after the call must
    // come from the switch home.
    vm->setMainState(EMainStateStreaming, EStreamingSubStateVideoOnly, 2);
    vm->screenMaking()->stopStreamingSwitchToNonStreamingView(6);
    EXPECT_EQ(vm->mStage->mMainState, EMainStateHome);
    EXPECT_EQ(vm->mStage->mSubState, 0);
    EXPECT_EQ(vm->mStage->mTransitionState, 0);
    EXPECT_FALSE(vm->mStreamingView);
    // A fatal check, since the next line reads through the pointer.
    ASSERT_TRUE(vm->mNonStreamingView);
    EXPECT_EQ(vm->mNonStreamingView->Superview(), root);
    // Switched in with transition 6, whose animation now runs on the root view.
    const std::vector<std::string> keys = root->GetLayer()->AnimationKeys();
    // The expected key is looked up with the same transition number 6 that was passed to the call,
    // so no animation name is written out here.
    EXPECT_NE(std::find(keys.begin(), keys.end(), UIViewTransitionFor(6, false).animationKey), keys.end());
    // Left from the connect screen (released), else from the streaming view after the copy state check.
    EXPECT_FALSE(vm->mConnectView);
    if (connecting) {
      EXPECT_EQ(connect->Superview(), nullptr);
    }
    EXPECT_EQ(autoCopy.Asked(), !connecting);
    // Takes the home screen down again, so that the second pass has to create its own and cannot
    // pass on the one left from the first.
    removeSuperViewAndRelease(vm->mNonStreamingView);
  }
}

// Shows how the album count and the access flag choose the outcome: two albums open the album list
// screen, one goes straight to that album's contents, and none or no access leads to an alert with
// nothing presented.
TEST_F(ScreenFactoryTest, ViVavidPresentation) {
  struct Case {
    const char* name;
    int32_t albums;
    bool denied;
    const char* screen;  // nib name, or null for an alert
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"two albums", 2, false, "ViVavidRootViewController", nullptr, nullptr},
      {"one album", 1, false, "AlbumContentsViewController", nullptr, nullptr},
      {"no album", 0, false, nullptr, "ViVavidViewAlertTitle", "ViVavidViewAlertNoMediaText"},
      {"no access", 0, true, nullptr, "ViVavidViewAccessTitle", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops alerts left from an earlier case, since the checks below count the visible ones and
    // expect exactly none or one.
    PL::AlertView::ClearVisible();
    auto controller = PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr);
    MediaAssetsModel* model = controller->mMediaAssetsModel();
    ASSERT_TRUE(model);
    model->setMMediaAssetsAlbumCount(c.albums);
    model->setMLocationServiceDenied(c.denied);
    // Set to 1 beforehand so that the 0 expected after the call proves a reset. It is expected in
    // all four cases, also when just an alert comes up.
    controller->setMAlbumAssetType(1);
    // The controller has to be in place before the call, because the album count and the access
    // flag set above reach the screen choice through its model.
    vm->viVavidController()->mC2P2Controller = controller;
    vm->screenMaking()->createViVavidViewController();
    EXPECT_EQ(controller->mAlbumAssetType(), 0);
    PL::ViewController* presented = vm->mViewController->PresentedViewController();
    if (c.screen) {
      auto* nav = dynamic_cast<PL::NavigationController*>(presented);
      ASSERT_TRUE(nav);
      // Presented with its bar hidden; the screen at its root shows the bar when its view loads.
      EXPECT_FALSE(nav->IsNavigationBarHidden());
      EXPECT_EQ(nav->GetBarStyle(), PL::BarStyle::BlackTranslucent);
      EXPECT_EQ(nav->PresentationStyle(), PL::ModalPresentationStyle::CurrentContext);
      ASSERT_EQ(nav->ViewControllers().size(), 1u);
      EXPECT_EQ(nav->ViewControllers()[0]->NibName(), c.screen);
      if (c.albums == 1) {
        // The model's first album (none read here), and photos chosen.
        EXPECT_EQ(controller->mSelectedAssetGroup(), nullptr);
        EXPECT_EQ(model->mCurrentSelectedAlbumType(), 0);
      }
      EXPECT_TRUE(PL::AlertView::Visible().empty());
      // Without this the screen would still be presented in the next case, and the alert cases
      // expect no presented controller at all.
      vm->mViewController->DismissModal(false);
    } else {
      EXPECT_EQ(presented, nullptr);
      const auto alerts = PL::AlertView::Visible();
      // Fatal, because alerts[0] is read next and would be out of range if no alert had come up.
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->Title(), PL::Bundle::Main().LocalizedString(c.title));
      // The no-access case gives no message in the table, so just its title is compared.
      if (c.message) {
        EXPECT_EQ(alerts[0]->Message(), PL::Bundle::Main().LocalizedString(c.message));
      }
    }
  }
}

}  // namespace
}  // namespace NUI_Test
