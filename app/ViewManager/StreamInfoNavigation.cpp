// What the stream-information controller asks of the view manager that the header does not answer inline:
// the HTTP live stream's bit rate (kept by the stream-status controller); and the streaming-errors
// controller's calls of the statistics, which go to the stream-information controller.
#include "ViewManager/NUIViewManager.h"

int32_t NUIViewManager::httpStreamBitrate() const { return mStreamStatus->mHTTPStreamBitrate; }

void NUIViewManager::createStreamInfoAndRttRefreshTimer() { mStreamInfo->createStreamInfoAndRttRefreshTimer(); }

void NUIViewManager::streamInfoTimerTriggered(PL::Timer* timer) { mStreamInfo->streamInfoTimerTriggered(timer); }
