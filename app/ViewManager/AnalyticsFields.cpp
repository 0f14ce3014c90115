// The network type the usage-analytics fields report. Until the reachability flags are read here the
// connection counts as Wi-Fi; the call is recorded in mRecordedCalls.
#include "ViewManager/NUIViewManager.h"

bool NUIViewManager::isCurrentConnectionTypeWifi() {
  mRecordedCalls.push_back("isCurrentConnectionTypeWifi");
  return true;
}
