// The views over the live video that the view manager makes and the device requests behind them: the
// streaming view for a connection, the remote-bar record and the streaming bar after a start, an input
// change or a refreshed remote description, the favourites button and the audio-only overlay's kind, the
// favourites strip, the options bar, the display modes, the input switch and several IR keys at once.
// Main thread only.
#include <optional>
#include <string>

#include "Base/PlayerResults.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Player/VideoInput.h"
#include "RCIL/RemoteControl.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIOptionsBar.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

// The usage counter of display-mode changes.
constexpr int32_t kCounterDisplayMode = 14;

NUIStreamingView* Streaming(NUIViewManager& vm) { return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get()); }

std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

uint32_t LayoutCount(const PL::Value& dict, const char* key) {
  const PL::Value* v = dict.Find(key);
  if (!v || !v->IsNumber() || v->AsInt64() < 0) return 0;
  return static_cast<uint32_t>(v->AsInt64());
}

int32_t StartVideoMode(NUIViewManager& vm) {
  return vm.mDataArchiver && vm.mDataArchiver->mMiscData ? vm.mDataArchiver->mMiscData->mStartVideoMode
                                                         : static_cast<int32_t>(EVideoDisplayModeAuto);
}

}  // namespace

void NUIViewManager::createStreamingStateViewsWhileConnectingToBox() {
  mRemote->createRemoteUIArray();
  if (NUIStreamingView* view = Streaming(*this)) view->setDefaultBtnsDisabled(false);
  populateRemoteBarData();
  mBars->setStreamingBarItems();
  checkFavoriteSupportForCurrentInput();
  createListenOnlyViewAndStartDownloadingFavList();
}

void NUIViewManager::recreateViewsAfterInputChange() {
  mRemote->createRemoteUIArray();
  populateRemoteBarData();
  mBars->setStreamingBarItems();
  if (NUIStreamingView* view = Streaming(*this)) view->disableButtonAndSwipeGesture(false);
  checkFavoriteSupportForCurrentInput();
  createListenOnlyViewAndStartDownloadingFavList();
}

void NUIViewManager::loadRemoteControlArray() {
  mRemote->createRemoteUIArray();
  if (NUIStreamingView* view = Streaming(*this)) view->setDefaultBtnsDisabled(false);
  populateRemoteBarData();
  mBars->setStreamingBarItems();
}

void NUIViewManager::populateRemoteBarData() {
  mRemote->mRemoteBarData = PL::Make<NUIRemoteBarData>();
  mRemote->determineRmtTabVisibility();
  mRemote->createRemoteDBArray();
  mRemote->createDVRBarData();
  NUIRemoteBarData& data = *mRemote->mRemoteBarData;
  data.mRemoteArray = &mRemote->mRemoteUIArray;
  if (const PL::Value* d = getSizeDict("NUIRCContainerView")) data.mRemoteSizeDict = *d;
  mRemote->populateOSDViewVisibilityData(data.mDPadTabData.Get());

  bool dotDash = false;
  if (mSDK_TavraBox) {
    SE_Ref<SE::ISE_TB_VideoInput> input;
    if (SE::SE_Succeeded(mSDK_TavraBox->GetCurrentVideoInput(input.Out())) && input)
      dotDash = isMajorMinorSupported(input.Get());
  }
  data.mKeypadTabData->mDotDashEnabled = dotDash;
  data.mKeypadTabData->mMajorCount = LayoutCount(mControllerDict, "MaxMajorDigitCountForChannelEntry");
  data.mKeypadTabData->mMinorCount = LayoutCount(mControllerDict, "MaxMinorDigitCountForChannelEntry");
  if (const PL::Value* d = getSizeDict("NUIChannelEntryView")) data.mKeypadSizeDict = *d;
}

void NUIViewManager::createListenOnlyViewAndStartDownloadingFavList() {
  const bool listLoaded = getBoolFlagValue(EBooleanStateDeviceListLoaded);
  const bool supported = getBoolFlagValue(EBooleanStateFavoritesSupportedByInput);
  NUIStreamingView* view = Streaming(*this);
  if (listLoaded && supported) {
    if (view) {
      view->setTACLoggedIn(true);
      if (!mUserFavoriteList) view->setFavoriteButtonDimmed(true);
    }
    mDimAVModeButtonInOptionsView = true;
  } else {
    if (view) view->setTACLoggedIn(false);
    mDimAVModeButtonInOptionsView = false;
  }
  if (!listLoaded)
    mListenOnlyViewType = 2;
  else if (!supported)
    mListenOnlyViewType = 1;
}

void NUIViewManager::createFavoriteView() {
  removeSuperViewAndRelease(mFavoriteView);
  auto strip = PL::Make<NUIFavoriteView>(this, mUserFavoriteList.Get(), true, getSizeDict("NUIFavoriteView"));
  strip->setTextForNoFavorite(UILocalizedString("FavoriteViewNoFavorite"));
  strip->hideEditButton(false);
  mFavoriteView = strip;
}

void NUIViewManager::createOptionsView() {
  NUIStreamingView* view = Streaming(*this);
  const bool hls = view && view->mStreamingProtocol == EStreamingProtocolHttp;
  const int32_t streamType = (hls ? 3 : 1) + (isConnectionModeRelay() ? 1 : 0);
  std::optional<std::string> formatLabel, formatImage;
  if (mSDK_RemoteControl) {
    SE_Ref<SE_RCIL::ISE_RemoteCommand> format =
        SE_Ref<SE_RCIL::ISE_RemoteCommand>::Adopt(mSDK_RemoteControl->GetCommandByFunction(CSE_UAL_Desc8("F_FORMAT")));
    if (format) {
      formatLabel = Text(format->GetName());
      formatImage = UIGetImageNameFromRemoteIconKey(Text(format->GetIcon()));
    }
  }
  removeSuperViewAndRelease(mOptionsView);
  const int32_t mode = StartVideoMode(*this);
  auto bar = PL::Make<NUIOptionsBar>(this, streamType, mHLSMariProfile, formatLabel, formatImage,
                                     getBoolFlagValue(EBooleanStateEncodeParamsSet), true, true, true, mode,
                                     getSizeDict("NUIOptionsBar"), view ? view->showAudioOnlyBtnInOptionsBar() : false,
                                     view ? view->showAutoModeBtnInOptionsBar() : true, view ? view->mZoomDisplay : false);
  mOptionsView = bar;
  setBooleanState(EBooleanStateZoom, mode == EVideoDisplayModeLetterbox);
  if (mDimAVModeButtonInOptionsView) bar->dimAVModeButton(true);
}

void NUIViewManager::changeDisplayMode(int32_t mode) {
  if (mode != EVideoDisplayModeZoom && mDataArchiver && mDataArchiver->mMiscData) {
    mDataArchiver->mMiscData->mStartVideoMode = mode;
    mDataArchiver->commitAllDataToFile();
  }
  if (NUIStreamingView* view = Streaming(*this)) view->setMOptionsDisplayMode(mode);
  setBooleanState(EBooleanStateZoom, !getBoolFlagValue(EBooleanStateZoom));
  if (auto* bar = dynamic_cast<NUIOptionsBar*>(mOptionsView.Get())) bar->setVideoMode(mode, true, true, true);
  if (isUsageCountingAllowed()) countUsage(kCounterDisplayMode);
}

void NUIViewManager::switchInputWithIndex(int32_t index) {
  if (!mSDK_TavraBox || index < 0) return;
  NUIStreamingView* view = Streaming(*this);
  if (view && view->mStreamingProtocol == EStreamingProtocolHttp) view->FlushForHttpStreaming(2);
  if (mSDK_TavraBox->ChangeVideoInput(static_cast<uint32_t>(index)) != SE::SE_PLAYER_OK) return;
  mRemote->cleanRemoteUIArray();
  setBooleanState(EBooleanStateFavoritesAvailable, false);
  mStage->mTransitionState = ETransitionStateInputChange;
  mIsInputChanged = true;
  // The strip keeps a plain pointer to the list: it lets go of it before the list goes.
  if (auto* strip = dynamic_cast<NUIFavoriteView*>(mFavoriteView.Get())) strip->refreshCarousel(nullptr);
  mUserFavoriteList.Reset();
  irOrChannelChangeRequestSent();
  if (view) {
    view->disableButtonAndSwipeGesture(true);
    view->disableRemoteBtn(true);
  }
  showAcitivityIndicator(true);
}
