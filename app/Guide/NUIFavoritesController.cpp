// The favourites controller: the requests for the account's channel lists and what the user's list's answer
// does (see NUIFavoritesController.h).
//
// Each step tests the states it depends on first and otherwise does nothing. Usage is counted only while
// the settings' privacy switch is on (the analytics recorder's allowedUsageCounter() and countUsage()).
#include "Guide/NUIFavoritesController.h"

#include <optional>
#include <string>
#include <utility>

#include "Analytics/NUIAnalyticsRecorder.h"
#include "Analytics/NUIReporterCount.h"
#include "Archive/NUIDataArchiver.h"
#include "Archive/NUIEPGData.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIProperties.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Directory/NUIDirectoryController.h"
#include "Guide/NUIEPGView.h"
#include "Guide/NUIGuideController.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIOptionsBarController.h"
#include "Streaming/NUIStreamingController.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIScreenFactory.h"
#include "ViewManager/NUITPMState.h"

namespace {

// Usage counter: guide launches.
constexpr int32_t kFavoritesCounterGuideLaunch = 9;
// The listen-only overlay made after a list failure.
constexpr int32_t kListenOnlyWithoutFavorites = 3;
// Input property: the input supports favourites.
constexpr int32_t kFavoritesInputPropSupported = 4020;

}  // namespace

NUIFavoritesController::NUIFavoritesController(NUIFavoritesNavigator& navigator) : mNavigator(navigator) {}

// True means only that the session accepted the request (a result of 0 or above), not that a list
// has arrived. False also covers a missing session or missing guide data.
bool NUIFavoritesController::downloadFavList(bool userFavorites) {
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  NUIEPGData* data = archiver ? archiver->mEPGData.Get() : nullptr;
  SE::ISE_TACSession* session = mNavigator.handles().mSDK_TACSession.Get();
  if (!session || !data) return false;
  SE::_tsFavConfigInfo context;
  // The request is described by the archived guide data and not by asking the device, so that data
  // has to be up to date before the call.
  context.m_inputType = static_cast<uint32_t>(data->mInputType);
  context.m_finderId = CSE_UAL_Desc8(data->mFinderId.c_str());
  context.m_lineupId = CSE_UAL_Desc8(data->mLineUpId.c_str());
  const ETACChannelListType kind = userFavorites ? TAC_CHANNELS_FAVOURITES : TAC_CHANNELS_MASTER;
  return session->SE_GetChannels(kind, &context) >= 0;
}

// ---- The account's channel lists and the favourites strip

NUIGuideChannelLists NUIFavoritesController::channelLists() {
  // Copies both lists and the error in one hold of the monitor, so they belong together. The
  // copies keep the lists alive for the caller even if storeChannelList replaces them meanwhile.
  PL::MonitorGuard g(mNavigator.eventMonitor());
  NUIEngineHandles& handles = mNavigator.handles();
  return NUIGuideChannelLists{handles.mUserFavoriteList, handles.mMasterFavList, mNavigator.session().mTacError};
}

void NUIFavoritesController::storeChannelList(bool userFavorites, SE::ISE_TACChannelList* list) {
  NUIEngineHandles& handles = mNavigator.handles();
  SE_Ref<SE::ISE_TACChannelList> replaced;
  {
    PL::MonitorGuard g(mNavigator.eventMonitor());
    SE_Ref<SE::ISE_TACChannelList>& slot = userFavorites ? handles.mUserFavoriteList : handles.mMasterFavList;
    // The old list is only moved out here and released after the monitor is left, so that its
    // destruction never runs while the monitor is held.
    replaced = std::move(slot);
    slot = SE_Ref<SE::ISE_TACChannelList>(list);
  }
  replaced.Reset();
}

void NUIFavoritesController::dropUserFavoriteList() {
  NUIEngineHandles& handles = mNavigator.handles();
  SE_Ref<SE::ISE_TACChannelList> dropped;
  {
    // Same order as in storeChannelList: move out under the monitor, release outside it. The
    // master list is not touched.
    PL::MonitorGuard g(mNavigator.eventMonitor());
    dropped = std::move(handles.mUserFavoriteList);
  }
  dropped.Reset();
}

SE_Ref<ISE_SMPropSet> NUIFavoritesController::selectedFavoriteChannel() {
  const int32_t selected = mNavigator.streamingActions()->selectedFavIndex();
  SE::ISE_TACChannelList* list = mNavigator.handles().mUserFavoriteList.Get();
  // Without available favourites, a list or a selection the result is empty. The sign is checked
  // before the cast below, which would turn -1 into a huge index.
  if (!mNavigator.getBoolFlagValue(EBooleanStateFavoritesAvailable) || !list || selected < 0) return {};
  ISE_SMPropSet* raw = nullptr;
  if (SE::SE_Failed(list->GetAt(static_cast<uint32_t>(selected), &raw)) || !raw) return {};
  // GetAt hands over a reference of its own, and Adopt takes it without adding another; the plain
  // constructor would leave one too many.
  return SE_Ref<ISE_SMPropSet>::Adopt(raw);
}

void NUIFavoritesController::createFavoriteView() {
  PL::Ref<PL::View>& slot = mNavigator.screens().mFavoriteView;
  // The old strip is taken off the screen before the slot is filled again. The new one is built
  // from the list held now; a later list reaches it through refreshCarousel.
  removeSuperViewAndRelease(slot);
  auto strip = PL::Make<NUIFavoriteView>(&mNavigator.commandTarget(), mNavigator.handles().mUserFavoriteList.Get(),
                                         true, mNavigator.screenMaking()->getSizeDict("NUIFavoriteView"));
  strip->setTextForNoFavorite(UILocalizedString("FavoriteViewNoFavorite"));
  strip->hideEditButton(false);
  slot = strip;
}

// ---- The user's favourite list

bool NUIFavoritesController::isFavoriteSupported() {
  // Doubt counts as support: with no device, or an input that cannot be read, the answer is true.
  // An input that was read but lacks the property, or has it as 0, gives false.
  SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get();
  if (!device) return true;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(device->GetCurrentVideoInput(input.Out())) || !input) return true;
  return UIPropNumber(input.Get(), kFavoritesInputPropSupported).value_or(0) != 0;
}

void NUIFavoritesController::getUserFavouriteListCompletedForList() {
  // Acts on a finished request according to where the user is now. Outside these four main states,
  // or on an input without favourites, the answer is ignored.
  const int32_t main = mNavigator.mainState();
  if (main != EMainStateStreaming && main != EMainStateConnecting && main != EMainStateGuideConfigLoad &&
      main != EMainStateGuide)
    return;
  if (!isFavoriteSupported()) return;
  // An error hides a list that may still be stored from before, so an old list is not taken for a
  // successful answer.
  const SE_Ref<SE::ISE_TACChannelList> list = [&] {
    const NUIGuideChannelLists lists = channelLists();
    return lists.error != 0 ? SE_Ref<SE::ISE_TACChannelList>() : lists.favourites;
  }();
  if (!list) {
    handleFavoriteListError();
    return;
  }
  // Tells a guide launch waiting for this list from a list that arrives at another time. Both
  // launch cases below return early and leave the favourites button and the usage status alone.
  const bool launching = mNavigator.transitionState() == ETransitionStateGuideFavoritesDownload;
  NUIEPGView* guide = mNavigator.guideView();
  if (main == EMainStateGuideConfigLoad && launching) {
    createAndLoadEPGView();
    return;
  }
  if (main == EMainStateGuide && launching) {
    if (guide && mNavigator.isGuideOnScreen()) {
      // The first call sets up the favourites query; the second also refreshes the favourites
      // editor if that is the sub-view in front.
      guide->startFavQueryWithFavList(list.Get());
      guide->updateRefreshedUserFavList(list.Get());
    }
    return;
  }
  // With the guide open over the video there is no return: the guide queries again and the
  // streaming controls are brought up to date as well.
  if (main == EMainStateStreaming && mNavigator.subState() == EStreamingSubStateGuide && guide &&
      mNavigator.isGuideOnScreen())
    guide->startFavQueryWithFavList(list.Get());
  mNavigator.setBooleanState(EBooleanStateGuideSupported, mNavigator.guideActions()->isEPGSupported());
  setFavoriteStatus();
}

void NUIFavoritesController::setFavoriteStatus() {
  const SE_Ref<SE::ISE_TACChannelList> list = channelLists().favourites;
  uint32_t count = 0;
  // Only a missing list or a failed count stops here. An empty list still enables the button.
  if (!list || SE::SE_Failed(list->GetCount(count))) return;
  enableFavoriteButton();
  // Records whether there is at least one favourite: 0 gives false, 3 gives true. Nothing is
  // recorded after a change of input or while usage may not be counted.
  if (NUIReporterCount* counter = mNavigator.usageRecording()->allowedUsageCounter();
      counter && !mNavigator.session().mIsInputChanged)
    counter->mUserFavoriteStatus = count >= 1;
}

void NUIFavoritesController::handleFavoriteListError() {
  // A failure during a guide launch has its own way out and returns before the stored list is
  // dropped. What follows is for failures while the guide is not being launched.
  const bool launching = mNavigator.transitionState() == ETransitionStateGuideFavoritesDownload;
  if (mNavigator.mainState() == EMainStateGuideConfigLoad && launching) {
    mNavigator.directoryActions()->handleLoadConfigError();
    return;
  }
  if (mNavigator.mainState() == EMainStateGuide && launching) {
    handleFavDownloadErrForEPG();
    return;
  }
  // The list goes first, then the strip that was built from it, so that the steps below no longer
  // find favourites.
  dropUserFavoriteList();
  removeFavoriteView();
  if (mNavigator.mainState() == EMainStateStreaming && mNavigator.subState() == EStreamingSubStateGuide &&
      mNavigator.isGuideOnScreen()) {
    // The guide over the video is closed, since it was waiting for favourites that did not come;
    // the sub-state changes before the view is taken away.
    mNavigator.setSubState(EStreamingSubStateVideoOnly);
    mNavigator.removeStreamingSubView(&mNavigator.screens().mEPGView, EViewTransitionStreamingFade, false);
  }
  mNavigator.usageRecording()->deviceUsageLog()->logWrenErrorWithFIDAndErr(
      "EPG: " + UILocalizedString("FavoriteDownloadFailureMsg") + " (TACCategory:handleFavoriteListError)",
      std::string());
  showCustomAlert(std::nullopt, std::string("FavoriteDownloadFailureMsg"));
  if (NUIStreamingView* streaming = mNavigator.streamingView()) streaming->setFavoriteButtonDimmed(true);
  // Fills the place of the strip removed above with the overlay for missing favourites.
  createListenView();
  if (NUIOptionsBarController* options = mNavigator.optionsBarController()) options->enableAVModeButton();
  if (NUIReporterCount* counter = mNavigator.usageRecording()->allowedUsageCounter();
      counter && !mNavigator.session().mIsInputChanged)
    counter->mUserFavoriteStatus = false;
}

// ---- What the answer does on the screens

void NUIFavoritesController::createAndLoadEPGView() {
  // This local reference keeps the list alive for the whole method, even if the stored one is
  // replaced in between.
  const SE_Ref<SE::ISE_TACChannelList> list = channelLists().favourites;
  PL::Ref<PL::View>& slot = mNavigator.screens().mEPGView;
  removeSuperViewAndRelease(slot);
  mNavigator.setMainState(EMainStateGuide);
  mNavigator.setSubState(EStreamingSubStateNone);
  NUIDataArchiver* archiver = mNavigator.handles().mDataArchiver.Get();
  auto guide = PL::Make<NUIEPGView>(mNavigator.guideController(), 0, archiver ? archiver->mEPGData.Get() : nullptr,
                                    list.Get());
  slot = guide;
  if (guide) {
    // Only schedules the query on a short timer, so the switch to the guide below is already under
    // way when the query runs.
    guide->startFavQueryWithFavList(list.Get());
    mNavigator.switchToView(slot.Get(), mNavigator.connectViewLeaving(), EViewTransitionFlipFromLeft, false);
    mNavigator.showFirstTimeEPGLaunchTipMessage();
  }
  mNavigator.usageRecording()->countUsage(kFavoritesCounterGuideLaunch);
}

void NUIFavoritesController::handleFavDownloadErrForEPG() {
  mNavigator.usageRecording()->deviceUsageLog()->logWrenErrorWithFIDAndErr(
      "EPG: " + UILocalizedString("UserFavDownloadErrorForEPG") + " (TACCategory:handleFavDownloadErrForEPG)",
      std::string());
  showCustomAlert(std::nullopt, std::string("UserFavDownloadErrorForEPG"));
  // Returns to the home screen: the states first, then the home view, then the flip. The view has
  // to be made before switchToView, which reads it from its slot.
  mNavigator.setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  mNavigator.screenMaking()->createNonStreamingView();
  mNavigator.switchToView(mNavigator.screens().mNonStreamingView.Get(), &mNavigator.screens().mEPGView,
                          EViewTransitionFlipFromRight, false);
}

void NUIFavoritesController::enableFavoriteButton() {
  // This flag is also what lets selectedFavoriteChannel return a channel.
  mNavigator.setBooleanState(EBooleanStateFavoritesAvailable, true);
  if (NUIStreamingView* streaming = mNavigator.streamingView()) streaming->setFavoriteButtonDimmed(false);
  // Clears the 1 or 2 that createListenOnlyViewAndStartDownloadingFavList may have left, as
  // neither reason holds once a list is there.
  mNavigator.session().mListenOnlyViewType = 0;
  if (NUIOptionsBarController* options = mNavigator.optionsBarController()) options->enableAVModeButton();
}

void NUIFavoritesController::createListenView() {
  PL::Ref<PL::View>& slot = mNavigator.screens().mListenOnlyView;
  // Replaces an earlier overlay. The new one gets an empty strip reference and is only put in its
  // slot here, not shown.
  removeSuperViewAndRelease(slot);
  slot = PL::Make<NUIListenOnlyView>(&mNavigator.commandTarget(), kListenOnlyWithoutFavorites,
                                     PL::Ref<NUIFavoriteView>());
}

void NUIFavoritesController::removeFavoriteView() { removeSuperViewAndRelease(mNavigator.screens().mFavoriteView); }

// ---- The favourites on the streaming screens

void NUIFavoritesController::checkFavoriteSupportForCurrentInput() {
  // Without a device the input counts as supporting favourites. With one, in contrast to
  // isFavoriteSupported, an input or property that cannot be read counts as not supporting them.
  bool supported = true;
  if (SE::ISE_Tavrabox* device = mNavigator.handles().mSDK_TavraBox.Get()) {
    SE_Ref<SE::ISE_TB_VideoInput> input;
    int32_t v = 0;
    supported = SE::SE_Succeeded(device->GetCurrentVideoInput(input.Out())) && input &&
                UIReadNumber(input.Get(), kFavoritesInputPropSupported, v) && v != 0;
  }
  mNavigator.setBooleanState(EBooleanStateFavoritesSupportedByInput, supported);
}

void NUIFavoritesController::createListenOnlyViewAndStartDownloadingFavList() {
  // Sets up the buttons and the view type for the list to come; the request itself is made by
  // downloadFavList. Favourites need both the loaded device list and an input that supports them.
  const bool listLoaded = mNavigator.getBoolFlagValue(EBooleanStateDeviceListLoaded);
  const bool supported = mNavigator.getBoolFlagValue(EBooleanStateFavoritesSupportedByInput);
  NUIStreamingView* view = mNavigator.streamingView();
  NUIOptionsBarController* options = mNavigator.optionsBarController();
  if (listLoaded && supported) {
    if (view) {
      view->setTACLoggedIn(true);
      // Dimmed only until a list arrives; enableFavoriteButton then lifts it. A list already
      // stored leaves the button as it is.
      if (!channelLists().favourites) view->setFavoriteButtonDimmed(true);
    }
    if (options) options->mDimAVModeButtonInOptionsView = true;
  } else {
    if (view) view->setTACLoggedIn(false);
    if (options) options->mDimAVModeButtonInOptionsView = false;
  }
  // A device list that is not loaded outranks an unsupported input: if both apply the type is 2.
  // If neither applies the earlier value stays.
  if (!listLoaded)
    mNavigator.session().mListenOnlyViewType = 2;
  else if (!supported)
    mNavigator.session().mListenOnlyViewType = 1;
}

// ---- Offline refreshes

void NUIFavoritesController::offlineModeFavListRefresh(SE::ISE_TACChannelList* list) {
  // A null list leaves the stored one in place instead of clearing it.
  if (!list) return;
  storeChannelList(true, list);
  auto* favourites = dynamic_cast<NUIFavoriteView*>(mNavigator.screens().mFavoriteView.Get());
  // The strip in front is refreshed directly. In other cases the guide, if there is one, gets the
  // new list through refreshFavList.
  if (mNavigator.subState() == EStreamingSubStateFavorites && favourites)
    favourites->refreshCarousel(channelLists().favourites.Get());
  else
    refreshFavList();
}

void NUIFavoritesController::offlineModeMasterListRefresh(SE::ISE_TACChannelList* list) {
  if (!list) return;
  storeChannelList(false, list);
  const int32_t main = mNavigator.mainState(), sub = mNavigator.subState();
  // Over the video, both the guide and the favourites editing use the same container, so both need
  // the new master list.
  const bool guideOverVideo = sub == EStreamingSubStateGuide || sub == EStreamingSubStateGuideFavoritesEditing;
  if (main == EMainStateGuide || (main == EMainStateStreaming && guideOverVideo))
    if (NUIEPGView* guide = mNavigator.guideView())
      guide->handleMasterListRefreshEvent(channelLists().master.Get());
}

void NUIFavoritesController::refreshFavList() {
  const int32_t main = mNavigator.mainState(), sub = mNavigator.subState();
  NUIEPGView* guide = mNavigator.guideView();
  if (!guide) return;
  // The guide proper may query again with the new list. In the favourites editing sub-state only
  // the list is handed over, and no query is started.
  if (main == EMainStateGuide || (main == EMainStateStreaming && sub == EStreamingSubStateGuide))
    guide->handleUserFavListRefreshEvent(channelLists().favourites.Get());
  else if (main == EMainStateStreaming && sub == EStreamingSubStateGuideFavoritesEditing)
    guide->updateRefreshedUserFavList(channelLists().favourites.Get());
}
