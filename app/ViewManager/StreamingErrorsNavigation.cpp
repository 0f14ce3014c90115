// What the streaming-errors controller asks of the view manager that the header does not answer inline: the
// time till play and the time the user started the stream, and the guide screen made anew.
#include <sys/time.h>

#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::recordTimeTillPlay() {
  if (NUIReporterCount* counts = mAnalytics->mReporterCount.Get())
    counts->m_TimeTillPlay = NUIAnalyticsRecorder::getTimeElapsedSince(counts->m_TimeWhenTheUserStartsStreaming);
}

void NUIViewManager::recordStreamingStartTime() {
  if (NUIReporterCount* counts = mAnalytics->mReporterCount.Get()) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    counts->m_TimeWhenTheUserStartsStreaming = static_cast<uint64_t>(static_cast<int64_t>(tv.tv_sec) * 1000 +
                                                                     tv.tv_usec / 1000);
  }
}

PL::View* NUIViewManager::replaceGuideView(int32_t mode) {
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), mode,
                                  mHandles.mDataArchiver ? mHandles.mDataArchiver->mEPGData.Get() : nullptr, nullptr);
  return mEPGView.Get();
}
