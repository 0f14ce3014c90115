// The view commands of the guide, Vi Vavid, frame sharing and logging.
//
// The handlers of this group are not built yet: each command that reaches the group is recorded (by
// number, in mRecordedCalls) and changes nothing else.
#include <string>

#include "ViewManager/NUIViewManager.h"

void NUIViewManager::handleGuideCommand(int32_t command, void*) {
  mRecordedCalls.push_back("guideCommand:" + std::to_string(command));
}
