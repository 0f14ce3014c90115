// Stand-ins for the streaming operations of other groups until they land (the remote-control description's
// load and the favourites strip). Each notes its call (PendingOperations.h).
#include "Streaming/NUIFavoriteView.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::loadRemoteControlArray() { NUIPending::Note("loadRemoteControlArray"); }
void NUIViewManager::createFavoriteView() {
  mRecordedCalls.push_back("createFavoriteView");
  if (mFavoriteView) mFavoriteView->RemoveFromSuperview();
  mFavoriteView = PL::Make<NUIFavoriteView>();
}
