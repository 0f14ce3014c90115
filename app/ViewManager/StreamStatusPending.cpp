// Stand-ins for the stream-status routines of the view manager until they land. Each notes its call
// (PendingOperations.h); the information set is only looked at during the call.
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::checkIfAudioOnlyChannel(int32_t event) {
  NUIPending::Note("checkIfAudioOnlyChannel " + std::to_string(event));
}
void NUIViewManager::handleUnsupportedTBModel() { NUIPending::Note("handleUnsupportedTBModel"); }
void NUIViewManager::setStreamInfo(ISE_SMPropSet* info) {
  NUIPending::Note(std::string("setStreamInfo ") + (info ? "set" : "null"));
}
