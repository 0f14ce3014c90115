// Stand-in for sending the usage record until usage analytics land: the call is noted
// (PendingOperations.h).
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::sendAnalyticsData(bool appExit) {
  NUIPending::Note(std::string("sendAnalyticsData ") + (appExit ? "1" : "0"));
}
