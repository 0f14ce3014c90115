// What the channel-overlays controller asks of the view manager that the header does not answer inline: the
// root view the boxes go onto, and the selected favourite's channel record from the user's favourite list.
#include "ViewManager/NUIViewManager.h"

PL::View* NUIViewManager::overlaysRootView() {
  return mViewController && mViewController->IsViewLoaded() ? mViewController->GetView() : nullptr;
}

SE_Ref<ISE_SMPropSet> NUIViewManager::selectedFavoriteChannel() {
  const int32_t selected = mStreaming->mSelectedFavIndex;
  if (!getBoolFlagValue(EBooleanStateFavoritesAvailable) || !mHandles.mUserFavoriteList || selected < 0)
    return {};
  ISE_SMPropSet* raw = nullptr;
  if (SE::SE_Failed(mHandles.mUserFavoriteList->GetAt(static_cast<uint32_t>(selected), &raw)) || !raw)
    return {};
  return SE_Ref<ISE_SMPropSet>::Adopt(raw);
}
