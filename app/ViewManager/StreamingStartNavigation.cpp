// What the streaming-start controller asks of the view manager that the header does not answer inline: the
// host-name resolution status for the engine (the life cycle tells it).
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::setHttpHostResolutionStatus() { mLifeCycle->setHttpHostResolutionStatus(); }
