// The screen factory (NUIScreenFactory.h). Main thread only.
#include "ViewManager/NUIScreenFactory.h"

#include <map>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUIDirectoryView.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIFavoritesController.h"
#include "Guide/NUIGuideController.h"
#include "Home/NUINonStreamingView.h"
#include "Settings/NUISettingsView.h"
#include "ViewManager/NUITPMState.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "UAL/Data.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/MediaAssetsModel.h"
#include "ViVavid/NUIViVavidController.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViewManager/NUIViewManager.h"  // NUICompareDottedVersions
#include "ViewManager/NUIViewManagerController.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/DeviceInfo.h"

namespace {

// The launch preference that opens the guide after login, and the one that opens the last device.
constexpr int32_t kLaunchPrefGuide = 1;
constexpr int32_t kLaunchPrefLastDevice = 0;
// Media type the Vi Vavid model fetches first (photos and videos).
constexpr int32_t kFetchAllAssets = 2;

// Hands the media model's update calls to the factory.
class MediaUpdateForwarder final : public MediaAssetsModelUpdateDelegate {
 public:
  // The pointer is borrowed. The factory owns this forwarder through mMediaUpdateForwarder, so the
  // factory is still there whenever the forwarder is called.
  explicit MediaUpdateForwarder(NUIScreenFactory* factory) : m_factory(factory) {}
  void mediaAssetGroupsUpdated() override { m_factory->mediaAssetGroupsUpdated(); }
  void mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup* group) override {
    m_factory->mediaAssetsUpdatedForAssetGroup(group);
  }
  void mediaAssetUpdatedAtIndex(int32_t index, PL::AssetsGroup* group) override {
    m_factory->mediaAssetUpdatedAtIndex(index, group);
  }
  // Of the five calls passed on, only this one has an effect: the factory's other four handlers
  // have empty bodies.
  void updateUIToStartRefreshingAssetsLibrary() override { m_factory->updateUIToStartRefreshingAssetsLibrary(); }
  void updateUIToStopRefreshingAssetsLibrary() override { m_factory->updateUIToStopRefreshingAssetsLibrary(); }

 private:
  NUIScreenFactory* m_factory;
};

// The slot holds the controller as a plain PL::Object, so callers get it back by a checked cast.
// An empty slot or an object of another type gives null, which each caller tests. The result is
// not retained.
CopyToPlayToController* Controller(const PL::Ref<PL::Object>& o) {
  return dynamic_cast<CopyToPlayToController*>(o.Get());
}

}  // namespace

// Only the reference is stored. The factory is made while the view manager is still being
// constructed (its constructor body already takes the pointer), so a call through the navigator
// here would reach a half-built object.
NUIScreenFactory::NUIScreenFactory(NUIScreenFactoryNavigator& navigator) : mNavigator(navigator) {}

// Defined here rather than in the header, where MediaAssetsModelUpdateDelegate is only
// forward-declared: the unique_ptr needs the complete type to delete the forwarder.
NUIScreenFactory::~NUIScreenFactory() = default;

// ---- Factories

void NUIScreenFactory::changePersistentDataForFirstTime() {
  NUIDataArchiver& archiver = *mNavigator.handles().mDataArchiver;
  NUISettingsViewData& settings = *archiver.mSettingsViewData;
  // Both the home and the settings screen run this before they are made. The flag is cleared and
  // written below, so the work happens once and later calls leave a guide preference the user has
  // since chosen alone.
  if (!settings.mIsEPGFirstTime) return;
  if (settings.mLaunchPref == kLaunchPrefGuide) settings.mLaunchPref = kLaunchPrefLastDevice;
  archiver.mEPGData->mDoesBoxCountrySupportEpg = false;
  archiver.mEPGData->mDoesInputSupportEPG = false;
  settings.mIsEPGFirstTime = false;
  archiver.commitAllDataToFile();
}

bool NUIScreenFactory::showViVavidButton() {
  NUIDirectoryController& directory = *mNavigator.directoryController();
  // The answer is taken before the refresh command runs, so it describes the device lists as they
  // stood on entry, whatever the refresh does to them. One entry in either list is enough.
  const bool show = !directory.mTACOnlyHazelsArray.empty() || !directory.mLan.mLANOnlyHazelsArray.empty();
  directory.mLan.mDoLANDiscovery = true;
  mNavigator.handleCommand(ERefreshLANDirectoryCmd, nullptr);
  return show;
}

void NUIScreenFactory::createNonStreamingView() {
  NUIScreens& screens = mNavigator.screens();
  removeSuperViewAndRelease(screens.mNonStreamingView);
  changePersistentDataForFirstTime();
  // Comes before showViVavidButton, which reads the directory's device lists and then asks for a
  // LAN refresh.
  mNavigator.directoryController()->populateDitrectoryViewArray();
  const bool viVavid = showViVavidButton();
  // Runs on every home screen that offers Vi Vavid, but prepareViVavidOnce returns at once when
  // its work was already done.
  if (viVavid) prepareViVavidOnce();
  screens.mNonStreamingView = PL::Make<NUINonStreamingView>(mNavigator.guideController()->showGuideInNonStreamingView(),
                                                            viVavid, mNavigator.viewSwitching());
  // Records the value the new screen was built with, so the LAN side knows whether the home screen
  // on display has the button.
  mNavigator.directoryController()->mLan.mIsViVavidBtnDisplayed = viVavid;
}

void NUIScreenFactory::createSettingsView() {
  NUIScreens& screens = mNavigator.screens();
  removeSuperViewAndRelease(screens.mSettingsView);
  changePersistentDataForFirstTime();
  NUIDataArchiver& archiver = *mNavigator.handles().mDataArchiver;
  NUISettingsViewData& settings = *archiver.mSettingsViewData;
  // A guide launch preference cannot stand while the home screen does not offer the guide. It goes
  // from 1 to 0 and is saved before the settings screen is built from the same data. Unlike the
  // first-time step above, this check is made on every call.
  if (!mNavigator.guideController()->showGuideInNonStreamingView() && settings.mLaunchPref == kLaunchPrefGuide) {
    settings.mLaunchPref = kLaunchPrefLastDevice;
    archiver.commitAllDataToFile();
  }
  const NUIConfigServiceData& config = *archiver.mConfigData;
  screens.mSettingsView =
      PL::Make<NUISettingsView>(archiver.mSettingsViewData, archiver.mTACLoginViewData->mTACLoginName,
                                config.m3gEnabled, mNavigator.viewSwitching(), config.mHttpAVBitRate3G,
                                config.mHttpAVBitRateWifi);
}

void NUIScreenFactory::createAddTavraBoxView() {
  NUIScreens& screens = mNavigator.screens();
  removeSuperViewAndRelease(screens.mAddTavraBoxView);
  screens.mAddTavraBoxView = PL::Make<NUIAddTavraboxView>(mNavigator.viewSwitching());
}

void NUIScreenFactory::createDirectoryViewWithMode(int32_t mode) {
  NUIScreens& screens = mNavigator.screens();
  // The old screen goes before the mode is looked at, so an unknown mode, say 4, returns with the
  // slot empty rather than with the previous directory still in it.
  removeSuperViewAndRelease(screens.mDirectoryView);
  NUIDirectoryController& directory = *mNavigator.directoryController();
  // Modes 0, 1 and 3 copy the directory's list. The device objects are shared, but later additions
  // to or removals from that list do not change the rows handed to the screen.
  std::vector<PL::Ref<PL::Object>> rows;
  switch (mode) {
    case 0:
      rows = directory.mLan.mLANOnlyHazelsArray;
      break;
    case 1:
      rows = directory.mTACTavraBoxItemsArray;
      break;
    case 2:
      rows = mNavigator.lanAndTacHazels();
      break;
    case 3:
      rows = directory.mTACOnlyHazelsArray;
      break;
    default:
      return;
  }
  screens.mDirectoryView = PL::Make<NUIDirectoryView>(std::move(rows), mNavigator.viewSwitching(),
                                                      mNavigator.handles().mDataArchiver->mEPGData, mode);
}

void NUIScreenFactory::createListenOnlyView() {
  NUIScreens& screens = mNavigator.screens();
  removeSuperViewAndRelease(screens.mListenOnlyView);
  PL::Ref<NUIFavoriteView> favourites;
  const int32_t type = mNavigator.session().mListenOnlyViewType;
  if (type == 0) {
    mNavigator.favoritesActions()->createFavoriteView();
    // createFavoriteView leaves its result in the shared slot, so it is read back from there. If
    // the slot is empty or holds another kind of view, the cast gives null and the listen-only
    // screen is made without a strip, as it is for every type other than 0.
    favourites = PL::Ref<NUIFavoriteView>(dynamic_cast<NUIFavoriteView*>(screens.mFavoriteView.Get()));
    if (favourites) favourites->hideEditButton(true);
  }
  screens.mListenOnlyView = PL::Make<NUIListenOnlyView>(mNavigator.viewSwitching(), type, favourites);
}

// ---- Start-up screen

void NUIScreenFactory::decideViewToLaunch() {
  const NUIDataArchiver& archiver = *mNavigator.handles().mDataArchiver;
  const NUITACLoginViewData& login = *archiver.mTACLoginViewData;
  // The terms come first, so saved credentials cannot skip them. With the terms accepted, a valid
  // name and a non-empty password give 4 (automatic login); a name with an empty password gives 3
  // (login form). Only the step is stored here; doNextStepAfterLoadView acts on it.
  if (!archiver.mMiscData->mEulaAccepted)
    mNavigator.session().mViewToLaunchAtStartUp = 2;
  else if (UIIsStringValid(login.mTACLoginName) && !login.mTACLoginPassWord.empty())
    mNavigator.session().mViewToLaunchAtStartUp = 4;
  else
    mNavigator.session().mViewToLaunchAtStartUp = 3;
}

// ---- Layout entries

const PL::Value* NUIScreenFactory::getSizeDict(const std::string& className) const {
  // The layout names cannot be derived by dropping the leading N: NUIRCContainerView maps to
  // UIRemoteControlView and NUIFavoriteView to UIFavoritesView. A new view class with a layout
  // entry needs its own row.
  static const std::map<std::string, std::string> entries = {
      {"NUIRCContainerView", "UIRemoteControlView"}, {"NUIHomeChannelView", "UIHomeChannelView"},
      {"NUIFavoriteView", "UIFavoritesView"},        {"NUIOptionsBar", "UIOptionsBarView"},
      {"NUIHelpView", "UIHelpView"},                 {"NUIChannelEntryView", "UIChannelEntryView"},
      {"NUITACLoginView", "UITACLoginView"},         {"NUIConnectView", "UIConnectView"},
  };
  const auto it = entries.find(className);
  // Null has two causes: the class is not in the table, or the layout list lacks the mapped entry.
  return it == entries.end() ? nullptr : mNavigator.session().mSizeDict.Find(it->second);
}

// ---- Vi Vavid

void NUIScreenFactory::prepareViVavidOnce() {
  NUIDataArchiver& archiver = *mNavigator.handles().mDataArchiver;
  NUIViVavidController& viVavid = *mNavigator.viVavidController();
  // The archive flag lasts across launches, the controller only for this run. Once the flag is
  // saved, a later launch returns here without a controller, which then has to come from a direct
  // call to createMediaAssetsAndC2P2Controllers.
  if (archiver.mMiscData->mAssetLibraryRequired || viVavid.mC2P2Controller) return;
  createMediaAssetsAndC2P2Controllers();
  viVavid.initC2P2Client();
  archiver.mMiscData->mAssetLibraryRequired = true;
  archiver.commitAllDataToFile();
}

void NUIScreenFactory::createMediaAssetsAndC2P2Controllers() {
  NUIViVavidController& viVavid = *mNavigator.viVavidController();
  // Makes repeated calls harmless: the existing controller and its model stay, and no second fetch
  // starts.
  if (viVavid.mC2P2Controller) return;
  PL::Ref<CopyToPlayToController> controller =
      CopyToPlayToController::initWithProtocolObject(mNavigator.viewSwitching(),
                                                     mNavigator.handles().mDataArchiver.Get());
  // The slot is filled before the fetch below, because updateUIToStartRefreshingAssetsLibrary
  // looks the controller up there and would ignore an update that arrived while it was empty.
  viVavid.mC2P2Controller = controller;
  if (MediaAssetsModel* model = controller->mMediaAssetsModel()) {
    if (!mMediaUpdateForwarder) mMediaUpdateForwarder = std::make_unique<MediaUpdateForwarder>(this);
    // The model gets a bare pointer while the factory keeps ownership. Set before the fetch so
    // that no update is missed.
    model->setMMediaUpdateDelegate(mMediaUpdateForwarder.get());
    model->fetchMediaAssetsForAssetType(kFetchAllAssets);
  }
}

void NUIScreenFactory::createViVavidViewController() {
  // Held by a counted reference, so the controller stays alive while the screens are built, even
  // if the slot changes.
  PL::Ref<CopyToPlayToController> controller(Controller(mNavigator.viVavidController()->mC2P2Controller));
  if (!controller || !controller->mMediaAssetsModel()) return;
  MediaAssetsModel& model = *controller->mMediaAssetsModel();
  controller->setMAlbumAssetType(0);
  PL::Ref<PL::ViewController> screen;
  const int32_t albums = model.mMediaAssetsAlbumCount();
  // The album count picks the first screen: 3 albums open the album list, 1 goes straight to that
  // album's contents, and 0 shows an alert and presents nothing.
  if (albums >= 2) {
    auto root = PL::Make<ViVavidRootViewController>("ViVavidRootViewController");
    root->setMC2P2Controller(controller);
    screen = root;
  } else if (albums == 1) {
    auto album = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
    const std::vector<PL::Ref<PL::AssetsGroup>> groups = model.mAssetGroups();
    // The count and the group list come from separate calls, so the list is checked again: front()
    // on an empty vector is undefined, and an empty reference is passed instead.
    controller->setMSelectedAssetGroup(groups.empty() ? PL::Ref<PL::AssetsGroup>() : groups.front());
    model.setMCurrentSelectedAlbumType(0);
    album->setMC2P2Controller(controller);
    screen = album;
  } else {
    const PL::Bundle& bundle = PL::Bundle::Main();
    std::string title, message;
    if (model.mLocationServiceDenied()) {
      title = "ViVavidViewAccessTitle";
      // Version 6.0 itself compares equal (0) and takes the first text, as later versions do;
      // older ones take the second.
      message = NUICompareDottedVersions(PL::DeviceInfo::SystemVersion(), "6.0") >= 0
                    ? "ViVavidViewAccessDeniediOS6Text"
                    : "ViVavidViewAccessDeniedText";
    } else {
      title = "ViVavidViewAlertTitle";
      message = "ViVavidViewAlertNoMediaText";
    }
    // Title and message have held string keys until now; the bundle turns them into the displayed
    // text here.
    auto alert = PL::Make<PL::AlertView>(bundle.LocalizedString(title), bundle.LocalizedString(message), nullptr,
                                         bundle.LocalizedString("OKText"), std::vector<std::string>());
    alert->Show();
    // Leaves before the navigation controller is made, so the alert is not logged as a Vi Vavid
    // page view.
    return;
  }
  auto navigation = PL::Make<PL::NavigationController>(screen);
  PL::AnalyticsClient::LogPageViews("ViVavid");
  navigation->SetBarStyle(PL::BarStyle::BlackTranslucent);
  navigation->SetNavigationBarHidden(true, false);
  // The root is null until the view manager has made it; nothing is presented in that case.
  if (NUIViewManagerController* root = mNavigator.rootViewController())
    root->PresentModal(navigation, true, PL::ModalTransitionStyle::CrossDissolve,
                       PL::ModalPresentationStyle::CurrentContext);
}

void NUIScreenFactory::updateUIToStartRefreshingAssetsLibrary() {
  if (CopyToPlayToController* controller = Controller(mNavigator.viVavidController()->mC2P2Controller))
    controller->handleCurrentSessionForMediaRefreshEvent();
}

// ---- Back home after a stream

void NUIScreenFactory::stopStreamingSwitchToNonStreamingView(int32_t transition) {
  // Must come before the state change: the teardown reads the current sub-state to decide whether
  // to keep the box properties (it does during a quality switch), and the next line passes None.
  // The two false arguments mean the device is let go and the application is not exiting, so guide
  // queries resume.
  mNavigator.stopStreamingAndDeleteStreamingViews(false, false);
  mNavigator.setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  // Fills the home slot that both switches below read.
  createNonStreamingView();
  NUIScreens& screens = mNavigator.screens();
  // The teardown stops the connect screen's animation but leaves the screen in its slot. If there
  // is one, it is the view to switch away from.
  if (screens.mConnectView) {
    removeSuperViewAndRelease(screens.mStreamingView);
    screens.mConnectView->stopAnimation();
    mNavigator.switchToView(screens.mNonStreamingView.Get(), mNavigator.connectViewToRemove(), transition, false);
  } else {
    mNavigator.viVavidController()->changeAutoCopyToState();
    // The slot member is a reference, so this is the address of the view manager's own field, and
    // a change made through it is seen there.
    mNavigator.switchToView(screens.mNonStreamingView.Get(), &screens.mStreamingView, transition, false);
  }
}
