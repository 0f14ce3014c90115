// What the bars controller asks of the view manager that the header does not answer inline: the interface
// state's sub-state, and the streaming screen, whose class the header only names.
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::setSubState(int32_t state) { mStage->mSubState = state; }

NUIStreamingView* NUIViewManager::streamingView() { return dynamic_cast<NUIStreamingView*>(mStreamingView.Get()); }
