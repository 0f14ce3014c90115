// Stand-ins for the Vi Vavid operations of the view manager until the Vi Vavid screens land. Each notes
// its call (PendingOperations.h).
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::initC2P2Client() { NUIPending::Note("initC2P2Client"); }
void NUIViewManager::changeAutoCopyToState() { NUIPending::Note("changeAutoCopyToState"); }
