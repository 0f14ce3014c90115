// NUIAskPasswordView: the device-password dialog, shown when a device password is missing or wrong.
//
// The user types the password and says with the switch (on at start) whether it is the administrator's
// or the guest's. Yes with an empty field does nothing; otherwise it sends 77 (switch on) or 78 (off)
// with the text. No sends 79 with the field's text. The view manager removes the dialog after any of
// them. Main thread only.
#pragma once

#include <optional>

#include "Dialogs/NUIPasswordDialog.h"
#include "platform/ui/Switch.h"

class NUIAskPasswordView : public NUIPasswordDialog {
 public:
  static constexpr double kMoveUp = 90;

  // initWithProtocolObject:
  explicit NUIAskPasswordView(NUIViewSwitching* protocolObject);
  std::string ClassName() const override { return "NUIAskPasswordView"; }

  // Replaces the title and the message; none leaves that text as it is.
  void setTitleAndMsg(const std::optional<std::string>& title, const std::optional<std::string>& message);
  void yesButtonClicked();
  void noButtonClicked();
  void switchAction() {}

  PL::Ref<PL::Switch> mPasswordTypeSwitch;
  PL::Ref<PL::Label> mPasswordTypeLabel;
};
