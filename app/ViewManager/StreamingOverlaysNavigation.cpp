// What the streaming-overlays controller asks of the view manager that the header does not answer inline:
// the slots of the overlays the view manager's other groups make and tear down too, the user's favourite list
// and the position chosen in it.
#include "ViewManager/NUIViewManager.h"

NUIViewFieldAddress NUIViewManager::streamingViewField() { return &mStreamingView; }

PL::Ref<PL::View>& NUIViewManager::whatsConnectedView() { return mWhatsConnectedView; }

PL::Ref<PL::View>& NUIViewManager::favoriteView() { return mFavoriteView; }

PL::Ref<PL::View>& NUIViewManager::listenOnlyView() { return mListenOnlyView; }

PL::Ref<PL::View>& NUIViewManager::guideScreen() { return mEPGView; }

SE::ISE_TACChannelList* NUIViewManager::userFavoriteList() { return mUserFavoriteList.Get(); }

int32_t& NUIViewManager::selectedFavIndex() { return mSelectedFavIndex; }
