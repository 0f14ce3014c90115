// The directory's lists of media-capable devices: the account's, the local network's and the two merged, each
// made anew from the rows. Main thread only.
#include "Directory/NUIDirectoryController.h"
#include "Directory/NUITavraBoxItem.h"

namespace {

NUITavraBoxItem* DeviceRowOf(const PL::Ref<PL::Object>& o) { return dynamic_cast<NUITavraBoxItem*>(o.Get()); }

}  // namespace

void NUIDirectoryController::createTACOnlyHazelsArray() {
  mTACOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mTACTavraBoxItemsArray)
    if (NUITavraBoxItem* row = DeviceRowOf(o); row && row->mIsHazel) mTACOnlyHazelsArray.push_back(o);
}

void NUIDirectoryController::createLANOnlyHazelsArray() {
  mLANOnlyHazelsArray.clear();
  for (const PL::Ref<PL::Object>& o : mAllTavraBoxItemsArray)
    if (NUITavraBoxItem* row = DeviceRowOf(o); row && row->mIsOnLAN && row->mIsHazel) mLANOnlyHazelsArray.push_back(o);
}

void NUIDirectoryController::createLANAndTACHazelsArray() {
  mLANAndTACHazelsArray.clear();
  // In account order: every LAN row whose finder id is the account row's (in any case).
  for (const PL::Ref<PL::Object>& a : mTACTavraBoxItemsArray) {
    NUITavraBoxItem* account = DeviceRowOf(a);
    if (!account) continue;
    for (const PL::Ref<PL::Object>& l : mLANOnlyHazelsArray)
      if (NUITavraBoxItem* lan = DeviceRowOf(l);
          lan && NUITavraBoxItem::SameFinderId(lan->mBoxFinderId, account->mBoxFinderId))
        mLANAndTACHazelsArray.push_back(l);
  }
}
