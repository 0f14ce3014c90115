// NUIAddTavraboxView: the add-a-device form. Stand-in until the account screens land; notes each call
// (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <string>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIAddTavraboxView final : public PL::View {
 public:
  // initWithProtocolObject: the view manager is not retained.
  explicit NUIAddTavraboxView(NUIViewManager* protocolObject) : mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUIAddTavraboxView"; }
  void handleAddTavraboxResponse(bool ok) {
    NUIPending::Note(std::string("NUIAddTavraboxView.handleAddTavraboxResponse ") + (ok ? "1" : "0"));
  }

  NUIViewManager* mProtocolObject;
};
