// NUIAddTavraboxView: the add-a-device form. Stand-in until the add form lands; notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

// The add form's record of a device to add (the data of view command 5). The password is a secret: never
// logged.
class NUITavraboxAddViewData final : public PL::Object {
 public:
  std::string mTavraboxName;
  bool mIsAdminPassWord = false;  // YES: the administrator's password; NO: the guest's
  std::string mPassword;
  bool mIsConnectionTypeFinderId = false;  // YES: by finder id; NO: by address and port
  std::optional<std::string> mFinderId;    // 32 hexadecimal digits (by finder id)
  std::optional<std::string> mIPAddress;   // as typed (by address)
  uint32_t mPortNo = 0;
};

class NUIAddTavraboxView final : public PL::View {
 public:
  // initWithProtocolObject: the view manager is not retained.
  explicit NUIAddTavraboxView(NUIViewManager* protocolObject) : mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUIAddTavraboxView"; }
  // The answer to the form's add request (NO: it was not sent).
  void handleAddTavraboxResponse(bool ok) {
    mResponses.push_back(ok);
    NUIPending::Note(std::string("NUIAddTavraboxView.handleAddTavraboxResponse ") + (ok ? "1" : "0"));
  }

  NUIViewManager* mProtocolObject;
  std::vector<bool> mResponses;  // every answer told, in order
};
