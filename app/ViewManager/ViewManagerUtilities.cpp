// Small operations of the view manager that other parts call: the first-time guide tip.
#include <string>

#include "Archive/NUIEPGData.h"
#include "Common/NUICustomAlertView.h"
#include "Common/UIText.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/NUIViewManager.h"

// Shows the guide tip once: without the archive or its guide data, or with the flag already set,
// nothing happens. The flag is set before the alert, so a repeated call returns early.
void NUIViewManager::showFirstTimeEPGLaunchTipMessage() {
  if (!mHandles.mDataArchiver || !mHandles.mDataArchiver->mEPGData ||
      mHandles.mDataArchiver->mEPGData->mFirstTimeLaunchTipDisplayed)
    return;
  mHandles.mDataArchiver->mEPGData->mFirstTimeLaunchTipDisplayed = true;
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("FirstTimeEPGLaunchTipMesssage"), nullptr,
                                            UILocalizedString("OKText"), std::nullopt);
  // Lets addViewBelowAlerts clear this alert away if it meets it in the root view.
  alert->setMAutoDismiss(true);
  alert->show();
}
