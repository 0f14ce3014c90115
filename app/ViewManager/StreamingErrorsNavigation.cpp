// What the streaming-errors controller asks of the view manager that the header does not answer inline: the
// guide screen made anew.
#include "Common/UIViewHelpers.h"
#include "Guide/NUIEPGView.h"
#include "ViewManager/NUIViewManager.h"

PL::View* NUIViewManager::replaceGuideView(int32_t mode) {
  removeSuperViewAndRelease(mEPGView);
  mEPGView = PL::Make<NUIEPGView>(mGuide.get(), mode,
                                  mHandles.mDataArchiver ? mHandles.mDataArchiver->mEPGData.Get() : nullptr, nullptr);
  return mEPGView.Get();
}
