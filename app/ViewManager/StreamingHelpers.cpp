// Streaming helpers the view switches use.
#include "ViewManager/NUIViewManager.h"

// High quality is offered when the stream mode found for the device is 1.
bool NUIViewManager::checkIsHQSupported() {
  mRecordedCalls.push_back("checkIsHQSupported");
  return mPossibleStreamMode == 1;
}
