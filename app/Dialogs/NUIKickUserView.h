// NUIKickUserView: the take-over dialog, shown when another viewer holds the device's stream.
//
// First step: yes sends 73 at once, or, when the administrator password is needed (the connection uses
// the guest account), turns into the second step with a password field; there yes sends 74 with the
// typed text (possibly empty). No sends 75 in either step. The view manager removes the dialog on any of
// the three. Main thread only.
#pragma once

#include "Dialogs/NUIPasswordDialog.h"

class NUIKickUserView : public NUIPasswordDialog {
 public:
  static constexpr double kMoveUp = 70;

  // initWithProtocolObject:AskForPassword:
  NUIKickUserView(NUIViewSwitching* protocolObject, bool askForPassword);
  std::string ClassName() const override { return "NUIKickUserView"; }

  void button1Clicked();
  void button2Clicked();

  bool mAskForAdminPassword;
  bool mIsFirstView = true;
};
