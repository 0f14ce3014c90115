// CopyToPlayToErrorAlert: the one error alert of Vi Vavid's copy-to/play-to work, a part of
// CopyToPlayToController. A new alert replaces the one shown before (dismissed, and no longer calling back);
// the alert clicked is let go. Main thread only.
#pragma once

#include <string>

#include "platform/ui/AlertView.h"

class CopyToPlayToErrorAlert : public PL::AlertViewDelegate {
 public:
  CopyToPlayToErrorAlert() = default;
  // An alert still on screen no longer calls back.
  ~CopyToPlayToErrorAlert() override;
  CopyToPlayToErrorAlert(const CopyToPlayToErrorAlert&) = delete;
  CopyToPlayToErrorAlert& operator=(const CopyToPlayToErrorAlert&) = delete;

  // A one-button alert ("OKText") with the texts; replaces the one shown before.
  void showAlertWithTitle(const std::string& title, const std::string& message);
  // The alert shown (if any) goes without calling back.
  void Dismiss();
  // The alert delegate: the alert clicked is let go.
  void ClickedButtonAtIndex(PL::AlertView& alert, int32_t index) override;

  PL::Ref<PL::AlertView> mC2P2ErrorAlert;
};
