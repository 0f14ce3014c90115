// What the streaming-overlays controller asks of the view manager that the header does not answer inline: the
// position chosen in the user's favourite list.
#include "ViewManager/NUIViewManager.h"

int32_t& NUIViewManager::selectedFavIndex() { return mSelectedFavIndex; }
