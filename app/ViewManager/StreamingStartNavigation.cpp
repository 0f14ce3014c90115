// What the streaming-start controller asks of the view manager that the header does not answer inline: the
// host-name resolution status for the engine, and the connection calls of the directory's and the streaming
// errors' navigators, which the view manager hands to the controller.
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::connectToSpecifiedbox(SE::ISE_TB_BoxProps* box) { mStreamingStart->connectToSpecifiedbox(box); }

void NUIViewManager::connectToSpecifiedboxWithCustomIr(SE::ISE_TB_BoxProps* box, bool createStreamingView) {
  mStreamingStart->connectToSpecifiedboxWithCustomIr(box, createStreamingView);
}

void NUIViewManager::startStreamWithNewConnectionMode() { mStreamingStart->startStreamWithNewConnectionMode(); }

void NUIViewManager::setHttpHostResolutionStatus() {
  if (mEngineEntry.setHttpHostResolutionStatus) mEngineEntry.setHttpHostResolutionStatus(m_bNetworkReachable ? 1 : 0);
}
