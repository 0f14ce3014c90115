// What the Vi Vavid controller asks of the view manager (its NUIViVavidNavigator): the interface state, the
// directory's device lists and the progress view of a discovery. The player, the settings archive, the
// usage switch, the event monitor and the local discovery's operations are answered in the header or by
// the view manager's own operations. (Vi Vavid's part of a finished local discovery is the Vi Vavid
// controller's.)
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
