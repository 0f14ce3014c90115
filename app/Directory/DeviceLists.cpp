// The directory's lists of media-capable devices: the account's, the local network's and the two merged, each
// made anew from the rows. Main thread only.
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUITavraBoxItem.h"

namespace {

NUITavraBoxItem* DeviceRowOf(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

}  // namespace

void NUIDirectoryController::forgetDeviceLists() {
  {
    PL::MonitorGuard g(mNavigator.eventMonitor());
    mNavigator.handles().mTACDirectoryList.Reset();
    mNavigator.handles().mLANBoxDirectoryList.Reset();
  }
  mLan.mAllTavraBoxItemsArray.clear();
  mTACTavraBoxItemsArray.clear();
  mTACOnlyHazelsArray.clear();
  mLan.mLANOnlyHazelsArray.clear();
  mLan.mLANAndTACHazelsArray.clear();
}

void NUIDirectoryController::createTACOnlyHazelsArray() {
  mTACOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mTACTavraBoxItemsArray)
    if (NUITavraBoxItem* row = DeviceRowOf(o); row && row->mIsHazel) mTACOnlyHazelsArray.push_back(o);
}
