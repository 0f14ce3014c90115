// Stand-in for copying the configuration service's values into the archive until that lands: the call is
// noted (PendingOperations.h).
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::updateConfigData() { NUIPending::Note("updateConfigData"); }
