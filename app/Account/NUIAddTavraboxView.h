// NUIAddTavraboxView: the add-a-device form. Stand-in until the account screens land; notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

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
