// The view commands of the streaming overlays, remote control and device access.
//
// The handlers of this group are not built yet: each command that reaches the group is recorded (by
// number, in mRecordedCalls) and changes nothing else.
#include <string>

#include "ViewManager/NUIViewManager.h"

void NUIViewManager::handleStreamingCommand(int32_t command, void*) {
  mRecordedCalls.push_back("streamingCommand:" + std::to_string(command));
}
