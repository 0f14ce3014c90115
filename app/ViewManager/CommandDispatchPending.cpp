// Stand-in for the view-command dispatcher until it lands: the command is noted (PendingOperations.h).
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::handleCommand(int32_t command, void*) {
  NUIPending::Note("handleCommand " + std::to_string(command));
}
