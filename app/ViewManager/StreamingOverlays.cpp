// The views over the live video that the view manager still makes: the remote-bar record (the remote
// controller's populateRemoteBarData) and the streaming bar after a refreshed remote description, and the
// favourites strip (the streaming view, the views after a start or an input change and the input switch are
// the streaming controller's, Streaming/NUIStreamingController.h). Main thread only.
#include <optional>
#include <string>

#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

namespace {

NUIStreamingView* Streaming(NUIViewManager& vm) { return dynamic_cast<NUIStreamingView*>(vm.mStreamingView.Get()); }

}  // namespace

void NUIViewManager::loadRemoteControlArray() {
  mRemote->createRemoteUIArray();
  if (NUIStreamingView* view = Streaming(*this)) view->setDefaultBtnsDisabled(false);
  mRemote->populateRemoteBarData();
  mBars->setStreamingBarItems();
}

void NUIViewManager::createFavoriteView() {
  removeSuperViewAndRelease(mFavoriteView);
  auto strip = PL::Make<NUIFavoriteView>(this, mHandles.mUserFavoriteList.Get(), true, getSizeDict("NUIFavoriteView"));
  strip->setTextForNoFavorite(UILocalizedString("FavoriteViewNoFavorite"));
  strip->hideEditButton(false);
  mFavoriteView = strip;
}
