// What the streaming-start controller asks of the view manager that the header does not answer inline: the
// host-name resolution status for the engine.
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::setHttpHostResolutionStatus() {
  if (mEngineEntry.setHttpHostResolutionStatus) mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);
}
