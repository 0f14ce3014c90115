// The view manager's side of the guide and the favourites: what it answers as the guide controller's and the
// favourites controller's navigator about what it shares with other features: the guide screen's slot and
// whether the guide is on show and the transition state (the usage counters are the analytics recorder's).
// The guide's queries, command table, favourites editing, the archived guide data of the connected device
// and input, leaving the guide screen, a chosen programme and whether the home screen offers the guide are
// the guide controller's (Guide/NUIGuideController.cpp); the requests for the account's channel lists, what
// the user's list's answer does, and reading, storing and letting go of the lists are the favourites
// controller's (Guide/NUIFavoritesController.cpp); the load-only connection that reads a device's
// configuration without streaming, its refused password and its failure are the directory controller's
// (Directory/NUIDirectoryController.cpp).
//
// Everything here runs on the main thread. The event handler stores the last list request's result in the
// session's mTacError under mMonitor on the engine's thread; the lists are in mHandles (mUserFavoriteList,
// mMasterFavList), which the favourites controller reads and writes under mMonitor (eventMonitor()).
#include "Guide/NUIEPGView.h"
#include "TAC/TACSession.h"
#include "ViewManager/NUIViewManager.h"

// ---- The guide screen

NUIEPGView* NUIViewManager::guideView() { return dynamic_cast<NUIEPGView*>(mEPGView.Get()); }

bool NUIViewManager::isGuideOnScreen() const {
  const int32_t main = mStage->mMainState;
  return mEPGView && (main == EMainStateGuide || (main == EMainStateStreaming && mStage->mSubState == EStreamingSubStateGuide));
}

// ---- The transition state

int32_t NUIViewManager::transitionState() const { return mStage->mTransitionState; }
