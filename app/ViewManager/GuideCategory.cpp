// The view manager's side of the guide and the favourites: what it answers as the guide controller's and the
// favourites controller's navigator about what it shares with other features: the guide screen's slot and
// whether the guide is on show, the account's channel lists (with the last list request's result) and
// storing and letting go of the lists and the transition state (the usage counters are the analytics
// recorder's).
// The guide's queries, command table, favourites editing, the archived guide data of the connected device
// and input, leaving the guide screen, a chosen programme and whether the home screen offers the guide are
// the guide controller's (Guide/NUIGuideController.cpp); the requests for the account's channel lists and
// what the user's list's answer does are the favourites controller's (Guide/NUIFavoritesController.cpp); the
// load-only connection that reads a device's configuration without streaming, its refused password and its
// failure are the directory controller's (Directory/NUIDirectoryController.cpp).
//
// Everything here runs on the main thread. The event handler stores the result in the session's mTacError
// under mMonitor on the engine's thread and the lists in mUserFavoriteList and mMasterFavList on the main
// thread; the controllers get them together under mMonitor (channelLists()).
#include <utility>

#include "Guide/NUIEPGView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIViewManager.h"

// ---- The guide screen

NUIEPGView* NUIViewManager::guideView() { return dynamic_cast<NUIEPGView*>(mEPGView.Get()); }

bool NUIViewManager::isGuideOnScreen() const {
  const int32_t main = mStage->mMainState;
  return mEPGView && (main == EMainStateGuide || (main == EMainStateStreaming && mStage->mSubState == EStreamingSubStateGuide));
}

NUIGuideChannelLists NUIViewManager::channelLists() {
  PL::MonitorGuard g(mMonitor);
  return NUIGuideChannelLists{mHandles.mUserFavoriteList, mHandles.mMasterFavList, mSession.mTacError};
}

// ---- The account's channel lists and the transition state

int32_t NUIViewManager::transitionState() const { return mStage->mTransitionState; }

void NUIViewManager::storeChannelList(bool userFavorites, SE::ISE_TACChannelList* list) {
  PL::MonitorGuard g(mMonitor);
  (userFavorites ? mHandles.mUserFavoriteList : mHandles.mMasterFavList) = SE_Ref<SE::ISE_TACChannelList>(list);
}

void NUIViewManager::dropUserFavoriteList() {
  SE_Ref<SE::ISE_TACChannelList> dropped;
  {
    PL::MonitorGuard g(mMonitor);
    dropped = std::move(mHandles.mUserFavoriteList);
  }
  dropped.Reset();
}
