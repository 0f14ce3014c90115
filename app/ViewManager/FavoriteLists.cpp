// The account's channel lists of the connected device, in the view manager: the event handler stores the
// result in mTacError under mMonitor and the user's favourite list in mUserFavoriteList on the main thread,
// then runs the completion of the guide controller, which decides what the answer does
// (Guide/NUIGuideController.cpp, with the master list's arrival and sending an edited favourite list). What that answer does on the view
// manager's screens stays here: the guide controller's navigator lets go of the list, enables the
// favourites controls of the streaming screens, takes the favourites strip away, makes the listen-only
// overlay, opens the guide with the favourites after a guide launch, or goes back home when the guide
// launch's download failed.
//
// Main thread only.
#include <cstdlib>
#include <string>
#include <vector>

#include "Archive/NUIEPGData.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGRecords.h"
#include "Guide/NUIEPGSubViews.h"
#include "Guide/NUIEPGView.h"
#include "Player/VideoInput.h"
#include "SM/Value.h"
#include "Streaming/NUIListenOnlyView.h"
#include "Streaming/NUIStreamingView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIViewManager.h"

namespace {

// Usage counter: guide launches.
constexpr int32_t kCounterGuideLaunch = 9;
// The listen-only overlay made after a list failure.
constexpr int32_t kListenOnlyWithoutFavorites = 3;

}  // namespace

void NUIViewManager::createAndLoadEPGView() {
  SE_Ref<SE::ISE_TACChannelList> list;
  {
    PL::MonitorGuard g(mMonitor);
    list = mUserFavoriteList;
  }
  removeSuperViewAndRelease(mEPGView);
  setMainState(EMainStateGuide);
  mStage->mSubState = EStreamingSubStateNone;
  auto guide = PL::Make<NUIEPGView>(mGuide.get(), 0, mDataArchiver->mEPGData.Get(), list.Get());
  mEPGView = guide;
  if (guide) {
    guide->startFavQueryWithFavList(list.Get());
    switchToView(mEPGView.Get(), connectViewToRemove(), EViewTransitionFlipFromLeft, false);
    showFirstTimeEPGLaunchTipMessage();
  }
  countUsage(kCounterGuideLaunch);
}

void NUIViewManager::enableFavoriteButton() {
  setBooleanState(EBooleanStateFavoritesAvailable, true);
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->setFavoriteButtonDimmed(false);
  mListenOnlyViewType = 0;
  mOptions->enableAVModeButton();
}

void NUIViewManager::handleFavDownloadErrForEPG() {
  logWrenErrorWithFIDAndErr("EPG: " + UILocalizedString("UserFavDownloadErrorForEPG") +
                                " (TACCategory:handleFavDownloadErrForEPG)",
                            std::string());
  showCustomAlert(std::nullopt, std::string("UserFavDownloadErrorForEPG"));
  setMainState(EMainStateHome, EStreamingSubStateNone, ETransitionStateNone);
  createNonStreamingView();
  switchToView(mNonStreamingView.Get(), &mEPGView, EViewTransitionFlipFromRight, false);
}

void NUIViewManager::createListenView() {
  removeSuperViewAndRelease(mListenOnlyView);
  mListenOnlyView = PL::Make<NUIListenOnlyView>(this, kListenOnlyWithoutFavorites, PL::Ref<NUIFavoriteView>());
}

int32_t NUIViewManager::transitionState() const { return mStage->mTransitionState; }

void NUIViewManager::dropUserFavoriteList() {
  SE_Ref<SE::ISE_TACChannelList> dropped;
  {
    PL::MonitorGuard g(mMonitor);
    dropped = std::move(mUserFavoriteList);
  }
  dropped.Reset();
}

void NUIViewManager::removeFavoriteView() { removeSuperViewAndRelease(mFavoriteView); }
