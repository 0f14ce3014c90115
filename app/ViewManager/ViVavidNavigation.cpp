// What the Vi Vavid controller asks of the view manager (its NUIViVavidNavigator): the interface state, the
// directory's device lists and the progress view of a discovery. The player, the settings archive, the
// usage switch, the event monitor and the local discovery's operations are answered in the header or by
// the view manager's own operations. The directory controller hands over Vi Vavid's part of a finished
// local discovery here.
#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUIViewManager.h"

int32_t NUIViewManager::mainState() const { return mStage->mMainState; }

int32_t NUIViewManager::subState() const { return mStage->mSubState; }

std::vector<PL::Ref<PL::Object>> NUIViewManager::lanAndTacHazels() {
  mDirectory->mLan.createLANAndTACHazelsArray();
  return mDirectory->mLan.mLANAndTACHazelsArray;
}

void NUIViewManager::removeProgressView() {
  if (mProgressView) mProgressView->RemoveFromSuperview();
  mProgressView.Reset();
}

// Outside Vi Vavid an automatic copy-to that waits for devices (media session kind 2, its model made, the
// last state 0 or 1) starts its discovery anew with fresh local rows; in Vi Vavid the local rows are made
// anew and a pending automatic copy-to goes on when it waits so.
void NUIViewManager::lanDirectoryForViVavid(bool inViVavid) {
  auto* controller = dynamic_cast<CopyToPlayToController*>(mViVavid->mC2P2Controller.Get());
  auto autoCopyWaiting = [&] {
    if (!controller || !mHandles.mDataArchiver->mPrevAutoCopyToData) return false;
    const int64_t last = mHandles.mDataArchiver->mPrevAutoCopyToData->mLastAutoCopyToState;
    return controller->mCurrentMediaSessionType() == 2 && (last == 0 || last == 1) &&
           controller->mModelCreationComplete();
  };
  if (!inViVavid) {
    if (autoCopyWaiting()) {
      mViVavid->mViVavidC2P2DiscoveryData = nullptr;
      mDirectory->mLan.populateLANDirectoryViewArray();
      mViVavid->handleViVavidDiscoveryWithNewList();
    }
  } else {
    mDirectory->mLan.populateLANDirectoryViewArray();
    if (mViVavid->mStartAutoCopyTo) {
      if (autoCopyWaiting()) mViVavid->handleViVavidDiscoveryWithNewList();
      mViVavid->mStartAutoCopyTo = false;
    }
  }
}
