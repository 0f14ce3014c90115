/*
 * Keeps hold of one alert at a time and cuts it off from its delegate before replacing or
 * dismissing it, so a late callback cannot reach a destroyed object or disturb the next alert.
 */
#include "ViVavid/CopyToPlayToErrorAlert.h"

#include <vector>

#include "Common/UIText.h"

CopyToPlayToErrorAlert::~CopyToPlayToErrorAlert() {
  if (mC2P2ErrorAlert) mC2P2ErrorAlert->SetDelegate(nullptr);
}

void CopyToPlayToErrorAlert::showAlertWithTitle(const std::string& title, const std::string& message) {
  if (mC2P2ErrorAlert) {
    mC2P2ErrorAlert->SetDelegate(nullptr);
    if (mC2P2ErrorAlert->IsVisible()) mC2P2ErrorAlert->Dismiss(0);
  }
  mC2P2ErrorAlert =
      PL::Make<PL::AlertView>(title, message, this, UILocalizedString("OKText"), std::vector<std::string>{});
  mC2P2ErrorAlert->Show();
}

void CopyToPlayToErrorAlert::Dismiss() {
  if (!mC2P2ErrorAlert) return;
  mC2P2ErrorAlert->SetDelegate(nullptr);
  if (mC2P2ErrorAlert->IsVisible()) mC2P2ErrorAlert->Dismiss(0);
  mC2P2ErrorAlert.Reset();
}

void CopyToPlayToErrorAlert::ClickedButtonAtIndex(PL::AlertView& alert, int32_t) {
  // The comparison keeps a click on another alert from letting go of the one held now.
  if (&alert == mC2P2ErrorAlert.Get()) mC2P2ErrorAlert.Reset();
}
