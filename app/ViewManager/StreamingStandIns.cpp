// The statistics tick, which the stream status calls, in its smallest form until the stream statistics
// land: it records its call in mRecordedCalls.
#include <string>

#include "ViewManager/NUIViewManager.h"

void NUIViewManager::streamInfoTimerTriggered(PL::Timer*) { mRecordedCalls.push_back("streamInfoTimerTriggered:"); }
