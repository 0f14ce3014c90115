// Stand-in for the view switch until view switching with its transitions lands: the new view goes onto
// the root view at once, and the view being left comes off it (its field released and cleared unless it
// is to be kept). The call is noted (PendingOperations.h).
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/PendingOperations.h"

void NUIViewManager::switchToView(PL::View* view, PL::Ref<PL::View>* fromView, int32_t transition,
                                  bool retainPrevView) {
  NUIPending::Note("switchToView " + std::string(view ? view->ClassName() : "none") + " " +
                   std::to_string(transition) + " " + (retainPrevView ? "1" : "0"));
  if (fromView && *fromView && fromView->Get() != view) {
    (*fromView)->RemoveFromSuperview();
    if (!retainPrevView) fromView->Reset();
  }
  PL::View* root = mViewController && mViewController->IsViewLoaded() ? mViewController->GetView() : nullptr;
  if (view && root && view->Superview() != root) root->AddSubview(PL::Ref<PL::View>(view));
}
