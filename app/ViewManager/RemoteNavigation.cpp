// What the remote controller asks of the view manager that the header does not answer inline: the streaming
// screen's remote button, whose screen class the header only names.
#include "Streaming/NUIStreamingView.h"
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::disableRemoteBtn(bool disable) {
  if (auto* streaming = dynamic_cast<NUIStreamingView*>(mStreamingView.Get())) streaming->disableRemoteBtn(disable);
}
