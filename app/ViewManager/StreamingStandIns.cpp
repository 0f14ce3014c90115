// The operations of groups not built yet that the streaming commands, the stream status and the start's
// status and result handling call (input switch, display mode, the overlays' factories, the overlays made
// while connecting and after an input change, the
// statistics tick), in their smallest form: each records its call and arguments in mRecordedCalls. Each
// goes when its group lands.
#include <string>

#include "Common/UIViewHelpers.h"
#include "Streaming/NUIFavoriteView.h"
#include "Streaming/NUIOptionsBar.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::switchInputWithIndex(int32_t index) {
  mRecordedCalls.push_back("switchInputWithIndex:" + std::to_string(index));
}
void NUIViewManager::changeDisplayMode(int32_t mode) {
  mRecordedCalls.push_back("changeDisplayMode:" + std::to_string(mode));
}
void NUIViewManager::createOptionsView() {
  mRecordedCalls.push_back("createOptionsView");
  removeSuperViewAndRelease(mOptionsView);
  mOptionsView = PL::Make<NUIOptionsBar>();
}
void NUIViewManager::createStreamingStateViewsWhileConnectingToBox() {
  mRecordedCalls.push_back("createStreamingStateViewsWhileConnectingToBox");
}
void NUIViewManager::recreateViewsAfterInputChange() { mRecordedCalls.push_back("recreateViewsAfterInputChange"); }
