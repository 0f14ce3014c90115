// The network type the usage-analytics fields and the streaming start use: Wi-Fi unless the reachability
// flags of the route-check address can be read and show a cellular route. The call is recorded in
// mRecordedCalls.
#include "ViewManager/NUIViewManager.h"
#include "platform/ui/Settings.h"

bool NUIViewManager::isCurrentConnectionTypeWifi() {
  mRecordedCalls.push_back("isCurrentConnectionTypeWifi");
  const std::optional<PL::Reachability::Flags> flags =
      PL::Reachability::FlagsForAddress(PL::Settings::Current().routeCheckAddress);
  return !(flags && flags->cellular);
}
