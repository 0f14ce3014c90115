// The view manager's screen factories, the lists of media-capable devices that decide whether Vi Vavid is
// offered, the start-up screen choice, the return home after a stream, the layout look-up by view class
// and the usage-analytics operations that name the current device. Main thread only.
//
// A factory first releases the screen its field holds (off its superview, reference dropped, field
// cleared) and then makes the new one, which is left in the field.
#include <map>

#include "Account/NUIAddTavraboxView.h"
#include "Account/NUIConnectView.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryView.h"
#include "Directory/NUITavraBoxItem.h"
#include "Guide/NUIEPGRecords.h"
#include "Home/NUINonStreamingView.h"
#include "Settings/NUISettingsView.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "UAL/Data.h"
#include "ViVavid/CopyToPlayToController.h"
#include "ViVavid/ViVavidScreens.h"
#include "ViewManager/NUIViewManager.h"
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

NUITavraBoxItem* Row(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

}  // namespace

// ---- Arrays of media-capable devices

void NUIViewManager::createTACOnlyHazelsArray() {
  mDirectory->mTACOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mDirectory->mTACTavraBoxItemsArray)
    if (NUITavraBoxItem* row = Row(o); row && row->mIsHazel) mDirectory->mTACOnlyHazelsArray.push_back(o);
}

void NUIViewManager::createLANOnlyHazelsArray() {
  mDirectory->mLANOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mAllTavraBoxItemsArray)
    if (NUITavraBoxItem* row = Row(o); row && row->mIsOnLAN && row->mIsHazel)
      mDirectory->mLANOnlyHazelsArray.push_back(o);
}

void NUIViewManager::createLANAndTACHazelsArray() {
  mLANAndTACHazelsArray.clear();
  // In account order: every LAN row whose finder id is the account row's (in any case).
  for (const PL::Ref<PL::Object>& a : mDirectory->mTACTavraBoxItemsArray) {
    NUITavraBoxItem* account = Row(a);
    if (!account) continue;
    for (const PL::Ref<PL::Object>& l : mDirectory->mLANOnlyHazelsArray)
      if (NUITavraBoxItem* lan = Row(l); lan && NUITavraBoxItem::SameFinderId(lan->mBoxFinderId, account->mBoxFinderId))
        mLANAndTACHazelsArray.push_back(l);
  }
}

bool NUIViewManager::showViVavidButton() {
  const bool show = !mDirectory->mTACOnlyHazelsArray.empty() || !mDirectory->mLANOnlyHazelsArray.empty();
  mDirectory->mDoLANDiscovery = true;
  handleCommand(ERefreshLANDirectoryCmd, nullptr);
  return show;
}

// ---- Factories

void NUIViewManager::changePersistentDataForFirstTime() {
  NUISettingsViewData& settings = *mHandles.mDataArchiver->mSettingsViewData;
  if (!settings.mIsEPGFirstTime) return;
  if (settings.mLaunchPref == kLaunchPrefGuide) settings.mLaunchPref = kLaunchPrefLastDevice;
  mHandles.mDataArchiver->mEPGData->mDoesBoxCountrySupportEpg = false;
  mHandles.mDataArchiver->mEPGData->mDoesInputSupportEPG = false;
  settings.mIsEPGFirstTime = false;
  mHandles.mDataArchiver->commitAllDataToFile();
}

void NUIViewManager::createNonStreamingView() {
  removeSuperViewAndRelease(mNonStreamingView);
  changePersistentDataForFirstTime();
  mDirectory->populateDitrectoryViewArray();
  const bool viVavid = showViVavidButton();
  if (viVavid) prepareViVavidOnce();
  mNonStreamingView = PL::Make<NUINonStreamingView>(mGuide->showGuideInNonStreamingView(), viVavid, this);
  mDirectory->mIsViVavidBtnDisplayed = viVavid;
}

void NUIViewManager::createSettingsView() {
  removeSuperViewAndRelease(mSettingsView);
  changePersistentDataForFirstTime();
  NUISettingsViewData& settings = *mHandles.mDataArchiver->mSettingsViewData;
  if (!mGuide->showGuideInNonStreamingView() && settings.mLaunchPref == kLaunchPrefGuide) {
    settings.mLaunchPref = kLaunchPrefLastDevice;
    mHandles.mDataArchiver->commitAllDataToFile();
  }
  const NUIConfigServiceData& config = *mHandles.mDataArchiver->mConfigData;
  mSettingsView = PL::Make<NUISettingsView>(mHandles.mDataArchiver->mSettingsViewData,
                                            mHandles.mDataArchiver->mTACLoginViewData->mTACLoginName, config.m3gEnabled,
                                            this, config.mHttpAVBitRate3G, config.mHttpAVBitRateWifi);
}

void NUIViewManager::createAddTavraBoxView() {
  removeSuperViewAndRelease(mAddTavraBoxView);
  mAddTavraBoxView = PL::Make<NUIAddTavraboxView>(this);
}

void NUIViewManager::createDirectoryViewWithMode(int32_t mode) {
  removeSuperViewAndRelease(mDirectoryView);
  const std::vector<PL::Ref<PL::Object>>* rows = nullptr;
  switch (mode) {
    case 0:
      rows = &mDirectory->mLANOnlyHazelsArray;
      break;
    case 1:
      rows = &mDirectory->mTACTavraBoxItemsArray;
      break;
    case 2:
      createLANAndTACHazelsArray();
      rows = &mLANAndTACHazelsArray;
      break;
    case 3:
      rows = &mDirectory->mTACOnlyHazelsArray;
      break;
    default:
      return;
  }
  mDirectoryView = PL::Make<NUIDirectoryView>(*rows, this, mHandles.mDataArchiver->mEPGData, mode);
}

void NUIViewManager::createListenOnlyView() {
  removeSuperViewAndRelease(mListenOnlyView);
  PL::Ref<NUIFavoriteView> favourites;
  if (mListenOnlyViewType == 0) {
    createFavoriteView();
    favourites = PL::Ref<NUIFavoriteView>(dynamic_cast<NUIFavoriteView*>(mFavoriteView.Get()));
    if (favourites) favourites->hideEditButton(true);
  }
  mListenOnlyView = PL::Make<NUIListenOnlyView>(this, mListenOnlyViewType, favourites);
}

// ---- Start-up screen

void NUIViewManager::decideViewToLaunch() {
  const NUITACLoginViewData& login = *mHandles.mDataArchiver->mTACLoginViewData;
  if (!mHandles.mDataArchiver->mMiscData->mEulaAccepted)
    mViewToLaunchAtStartUp = 2;
  else if (UIIsStringValid(login.mTACLoginName) && !login.mTACLoginPassWord.empty())
    mViewToLaunchAtStartUp = 4;
  else
    mViewToLaunchAtStartUp = 3;
}

// ---- Layout entries

const PL::Value* NUIViewManager::getSizeDict(const std::string& className) const {
  static const std::map<std::string, std::string> entries = {
      {"NUIRCContainerView", "UIRemoteControlView"}, {"NUIHomeChannelView", "UIHomeChannelView"},
      {"NUIFavoriteView", "UIFavoritesView"},        {"NUIOptionsBar", "UIOptionsBarView"},
      {"NUIHelpView", "UIHelpView"},                 {"NUIChannelEntryView", "UIChannelEntryView"},
      {"NUITACLoginView", "UITACLoginView"},         {"NUIConnectView", "UIConnectView"},
  };
  const auto it = entries.find(className);
  return it == entries.end() ? nullptr : mSizeDict.Find(it->second);
}

// ---- Vi Vavid

namespace {

// Hands the media model's update calls to the view manager.
class MediaUpdateForwarder final : public MediaAssetsModelUpdateDelegate {
 public:
  explicit MediaUpdateForwarder(NUIViewManager* vm) : m_vm(vm) {}
  void mediaAssetGroupsUpdated() override { m_vm->mediaAssetGroupsUpdated(); }
  void mediaAssetsUpdatedForAssetGroup(PL::AssetsGroup* group) override { m_vm->mediaAssetsUpdatedForAssetGroup(group); }
  void mediaAssetUpdatedAtIndex(int32_t index, PL::AssetsGroup* group) override {
    m_vm->mediaAssetUpdatedAtIndex(index, group);
  }
  void updateUIToStartRefreshingAssetsLibrary() override { m_vm->updateUIToStartRefreshingAssetsLibrary(); }
  void updateUIToStopRefreshingAssetsLibrary() override { m_vm->updateUIToStopRefreshingAssetsLibrary(); }

 private:
  NUIViewManager* m_vm;
};

CopyToPlayToController* Controller(const PL::Ref<PL::Object>& o) { return dynamic_cast<CopyToPlayToController*>(o.Get()); }

}  // namespace

void NUIViewManager::prepareViVavidOnce() {
  if (mHandles.mDataArchiver->mMiscData->mAssetLibraryRequired || mViVavid->mC2P2Controller) return;
  createMediaAssetsAndC2P2Controllers();
  mViVavid->initC2P2Client();
  mHandles.mDataArchiver->mMiscData->mAssetLibraryRequired = true;
  mHandles.mDataArchiver->commitAllDataToFile();
}

void NUIViewManager::createMediaAssetsAndC2P2Controllers() {
  if (mViVavid->mC2P2Controller) return;
  PL::Ref<CopyToPlayToController> controller =
      CopyToPlayToController::initWithProtocolObject(this, mHandles.mDataArchiver.Get());
  mViVavid->mC2P2Controller = controller;
  if (MediaAssetsModel* model = controller->mMediaAssetsModel()) {
    if (!mMediaUpdateForwarder) mMediaUpdateForwarder = std::make_unique<MediaUpdateForwarder>(this);
    model->setMMediaUpdateDelegate(mMediaUpdateForwarder.get());
    model->fetchMediaAssetsForAssetType(kFetchAllAssets);
  }
}

void NUIViewManager::createViVavidViewController() {
  PL::Ref<CopyToPlayToController> controller(Controller(mViVavid->mC2P2Controller));
  if (!controller || !controller->mMediaAssetsModel()) return;
  MediaAssetsModel& model = *controller->mMediaAssetsModel();
  controller->setMAlbumAssetType(0);
  PL::Ref<PL::ViewController> screen;
  const int32_t albums = model.mMediaAssetsAlbumCount();
  if (albums >= 2) {
    auto root = PL::Make<ViVavidRootViewController>("ViVavidRootViewController");
    root->setMC2P2Controller(controller);
    screen = root;
  } else if (albums == 1) {
    auto album = PL::Make<AlbumContentsViewController>("AlbumContentsViewController");
    const std::vector<PL::Ref<PL::AssetsGroup>> groups = model.mAssetGroups();
    controller->setMSelectedAssetGroup(groups.empty() ? PL::Ref<PL::AssetsGroup>() : groups.front());
    model.setMCurrentSelectedAlbumType(0);
    album->setMC2P2Controller(controller);
    screen = album;
  } else {
    const PL::Bundle& bundle = PL::Bundle::Main();
    std::string title, message;
    if (model.mLocationServiceDenied()) {
      title = "ViVavidViewAccessTitle";
      message = NUICompareDottedVersions(PL::DeviceInfo::SystemVersion(), "6.0") >= 0 ? "ViVavidViewAccessDeniediOS6Text"
                                                                                      : "ViVavidViewAccessDeniedText";
    } else {
      title = "ViVavidViewAlertTitle";
      message = "ViVavidViewAlertNoMediaText";
    }
    auto alert = PL::Make<PL::AlertView>(bundle.LocalizedString(title), bundle.LocalizedString(message), nullptr,
                                         bundle.LocalizedString("OKText"), std::vector<std::string>());
    alert->Show();
    return;
  }
  auto navigation = PL::Make<PL::NavigationController>(screen);
  PL::AnalyticsClient::LogPageViews("ViVavid");
  navigation->SetBarStyle(PL::BarStyle::BlackTranslucent);
  navigation->SetNavigationBarHidden(true, false);
  if (mViewController)
    mViewController->PresentModal(navigation, true, PL::ModalTransitionStyle::CrossDissolve,
                                  PL::ModalPresentationStyle::CurrentContext);
}

void NUIViewManager::updateUIToStartRefreshingAssetsLibrary() {
  if (CopyToPlayToController* controller = Controller(mViVavid->mC2P2Controller))
    controller->handleCurrentSessionForMediaRefreshEvent();
}

// ---- Back home after a stream

void NUIViewManager::stopStreamingSwitchToNonStreamingView(int32_t transition) {
  stopStreamingAndDeleteStreamingViews(false, false);
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  createNonStreamingView();
  if (mConnectView) {
    removeSuperViewAndRelease(mStreamingView);
    mConnectView->stopAnimation();
    switchToView(mNonStreamingView.Get(), connectViewToRemove(), transition, false);
  } else {
    mViVavid->changeAutoCopyToState();
    switchToView(mNonStreamingView.Get(), &mStreamingView, transition, false);
  }
}

// ---- Usage analytics naming the current device

std::optional<std::string> NUIViewManager::getCurrBoxFinderId() {
  SE_Ref<SE::ISE_TB_BoxListEnum> list;
  {
    PL::MonitorGuard g(mMonitor);
    list = mHandles.mTACDirectoryList;
  }
  if (!list) return std::nullopt;
  const int32_t index = mDirectory->getLastConnectedBoxIndex();
  if (index < 0) return std::nullopt;
  SE::ISE_TB_BoxProps* raw = nullptr;
  if (SE::SE_Failed(list->GetAt(static_cast<uint32_t>(index), &raw)) || !raw) return std::nullopt;
  SE_Ref<SE::ISE_TB_BoxProps> box = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(raw);
  CSE_SMValue value;
  if (SE::SE_Failed(box->SE_GetProperty(SE::SE_BoxProp::FinderId, value))) return std::nullopt;
  return UIFinderIdText(value.GetData());
}

void NUIViewManager::logWrenEventWithFIDAndMsg(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p);
}

void NUIViewManager::logWrenErrorWithFIDAndErr(const std::string& error, const std::string& exception) {
  PL::AnalyticsClient::LogError(error, getCurrBoxFinderId().value_or(std::string()), exception);
}

void NUIViewManager::startTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::LogEvent(event, p, true);
}

void NUIViewManager::endTimedWrenEvent(const std::string& event) {
  const std::optional<std::string> fid = getCurrBoxFinderId();
  PL::AnalyticsClient::Parameters p;
  if (fid) p["FID"] = *fid;
  PL::AnalyticsClient::EndTimedEvent(event, p);
}
