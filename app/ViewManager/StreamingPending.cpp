// Stand-ins for the streaming operations of the view manager until the streaming screens land. Each notes
// its call (PendingOperations.h); the status drain empties its queue as every drain does.
#include "Streaming/NUIFavoriteView.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"
#include "ViewManager/SDKEvents.h"

namespace {
std::string WithResult(const char* op, int32_t r) { return std::string(op) + " " + std::to_string(r); }
}  // namespace

void NUIViewManager::handleTbilStatusChange() {
  for (;;) {
    PL::Ref<PL::Object> record;
    {
      PL::MonitorGuard g(mMonitor);
      if (mStatusQueue.empty()) return;
      record = std::move(mStatusQueue.front());
      mStatusQueue.erase(mStatusQueue.begin());
    }
    NUIPending::Note(WithResult("handleTbilStatusChange", static_cast<NUISDKStatusChangeEvent*>(record.Get())->mEvent));
  }
}
void NUIViewManager::handleMapleEvents(int32_t code) { NUIPending::Note(WithResult("handleMapleEvents", code)); }
void NUIViewManager::handleConnectionLost() {
  NUIPending::Note("handleConnectionLost");
  mRecordedCalls.push_back("handleConnectionLost");
}
void NUIViewManager::handleGotKicked() { NUIPending::Note("handleGotKicked"); }
void NUIViewManager::checkForMinFW() { NUIPending::Note("checkForMinFW"); }
void NUIViewManager::handleStartCompletedWithError(int32_t r) {
  NUIPending::Note(WithResult("handleStartCompletedWithError", r));
}
void NUIViewManager::handleStopCompletedWithError(int32_t r) {
  NUIPending::Note(WithResult("handleStopCompletedWithError", r));
}
void NUIViewManager::handleChannelChangeCompletedWithError(int32_t r) {
  NUIPending::Note(WithResult("handleChannelChangeCompletedWithError", r));
}
void NUIViewManager::handleInputChangeCompletedWithError(int32_t r) {
  NUIPending::Note(WithResult("handleInputChangeCompletedWithError", r));
}
void NUIViewManager::loadRemoteControlArray() { NUIPending::Note("loadRemoteControlArray"); }
void NUIViewManager::stopStreaming(bool keepDevice, bool appExit) {
  NUIPending::Note(std::string("stopStreaming ") + (keepDevice ? "1" : "0") + " " + (appExit ? "1" : "0"));
  mRecordedCalls.push_back(std::string("stopStreaming:") + (keepDevice ? "YES" : "NO") + " WithAppExit:" +
                           (appExit ? "YES" : "NO"));
}
void NUIViewManager::createFavoriteView() {
  mRecordedCalls.push_back("createFavoriteView");
  if (mFavoriteView) mFavoriteView->RemoveFromSuperview();
  mFavoriteView = PL::Make<NUIFavoriteView>();
}
