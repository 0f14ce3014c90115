// What the channel-overlays controller asks of the view manager that the header does not answer inline: the
// root view the boxes go onto (the selected favourite's channel record is the favourites controller's).
#include "ViewManager/NUIViewManager.h"

PL::View* NUIViewManager::overlaysRootView() {
  return mViewController && mViewController->IsViewLoaded() ? mViewController->GetView() : nullptr;
}
