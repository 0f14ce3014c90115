// The view commands of the account, directory, home and settings screens.
//
// The handlers of this group are not built yet: each command that reaches the group is recorded (by
// number, in mRecordedCalls) and changes nothing else.
#include <string>

#include "ViewManager/NUIViewManager.h"

void NUIViewManager::handleAccountCommand(int32_t command, void*) {
  mRecordedCalls.push_back("accountCommand:" + std::to_string(command));
}
