// The view over the live video that the view manager still makes: the favourites strip (the streaming view,
// the views after a start or an input change, the input switch and the remote list's reload are the
// streaming controller's, Streaming/NUIStreamingController.h). Main thread only.
#include <optional>
#include <string>

#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::createFavoriteView() {
  removeSuperViewAndRelease(mFavoriteView);
  auto strip = PL::Make<NUIFavoriteView>(this, mHandles.mUserFavoriteList.Get(), true,
                                         mScreenFactory->getSizeDict("NUIFavoriteView"));
  strip->setTextForNoFavorite(UILocalizedString("FavoriteViewNoFavorite"));
  strip->hideEditButton(false);
  mFavoriteView = strip;
}
