// The views over the live video that the view manager makes and the device requests behind them: the
// streaming view for a connection, the remote-bar record (the remote controller's populateRemoteBarData) and
// the streaming bar after a start, an input change or a refreshed remote description, the favourites button
// and the audio-only overlay's kind, the favourites strip, the input switch and several IR keys at once.
// Main thread only.
#include <optional>
#include <string>

#include "Base/PlayerResults.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Player/VideoInput.h"
#include "RCIL/RemoteControl.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

NUIStreamingView* Streaming(NUIViewManager& vm) { return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get()); }

}  // namespace

void NUIViewManager::createStreamingStateViewsWhileConnectingToBox() {
  mRemote->createRemoteUIArray();
  if (NUIStreamingView* view = Streaming(*this)) view->setDefaultBtnsDisabled(false);
  mRemote->populateRemoteBarData();
  mBars->setStreamingBarItems();
  mFavorites->checkFavoriteSupportForCurrentInput();
  mFavorites->createListenOnlyViewAndStartDownloadingFavList();
}

void NUIViewManager::recreateViewsAfterInputChange() {
  mRemote->createRemoteUIArray();
  mRemote->populateRemoteBarData();
  mBars->setStreamingBarItems();
  if (NUIStreamingView* view = Streaming(*this)) view->disableButtonAndSwipeGesture(false);
  mFavorites->checkFavoriteSupportForCurrentInput();
  mFavorites->createListenOnlyViewAndStartDownloadingFavList();
}

void NUIViewManager::loadRemoteControlArray() {
  mRemote->createRemoteUIArray();
  if (NUIStreamingView* view = Streaming(*this)) view->setDefaultBtnsDisabled(false);
  mRemote->populateRemoteBarData();
  mBars->setStreamingBarItems();
}

void NUIViewManager::createFavoriteView() {
  removeSuperViewAndRelease(mFavoriteView);
  auto strip = PL::Make<NUIFavoriteView>(this, mHandles.mUserFavoriteList.Get(), true, getSizeDict("NUIFavoriteView"));
  strip->setTextForNoFavorite(UILocalizedString("FavoriteViewNoFavorite"));
  strip->hideEditButton(false);
  mFavoriteView = strip;
}

void NUIViewManager::switchInputWithIndex(int32_t index) {
  if (!mHandles.mSDK_TavraBox || index < 0) return;
  NUIStreamingView* view = Streaming(*this);
  if (view && view->mStreamingProtocol == EStreamingProtocolHttp) view->FlushForHttpStreaming(2);
  if (mHandles.mSDK_TavraBox->ChangeVideoInput(static_cast<uint32_t>(index)) != SE::SE_PLAYER_OK) return;
  mRemote->cleanRemoteUIArray();
  setBooleanState(EBooleanStateFavoritesAvailable, false);
  mStage->mTransitionState = ETransitionStateInputChange;
  mIsInputChanged = true;
  // The strip keeps a plain pointer to the list: it lets go of it before the list goes.
  if (auto* strip = dynamic_cast<NUIFavoriteView*>(mFavoriteView.Get())) strip->refreshCarousel(nullptr);
  mHandles.mUserFavoriteList.Reset();
  irOrChannelChangeRequestSent();
  if (view) {
    view->disableButtonAndSwipeGesture(true);
    view->disableRemoteBtn(true);
  }
  showAcitivityIndicator(true);
}
