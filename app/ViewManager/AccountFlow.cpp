// The account and directory operations the view switches lead to (the login, the connection to a
// device row). Their flows are not built yet: each call is recorded in mRecordedCalls and does nothing
// else; without account rows there is no last connected row.
#include <string>

#include "ViewManager/NUIViewManager.h"

void NUIViewManager::doTACLogin() { mRecordedCalls.push_back("doTACLogin"); }

int32_t NUIViewManager::getLastConnectedBoxIndex() {
  mRecordedCalls.push_back("getLastConnectedBoxIndex");
  return -1;
}

void NUIViewManager::handleStartStreamingForBoxIndex(int32_t index) {
  mRecordedCalls.push_back("handleStartStreamingForBoxIndex:" + std::to_string(index));
}
