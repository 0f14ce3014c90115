// NUIAddTavraboxView: the form that adds a device to the account.
// This is the screen as far as the view manager drives it; its own layout and controls come with the
// screen's group. Main thread only.
#pragma once

#include <string>
#include <vector>
#include "platform/ui/View.h"

class NUIViewManager;

class NUIAddTavraboxView final : public PL::View {
 public:
  // initWithProtocolObject:
  explicit NUIAddTavraboxView(NUIViewManager* protocolObject) : mProtocolObject(protocolObject) {}
  std::string ClassName() const override { return "NUIAddTavraboxView"; }

  // The answer to the form's add request (NO: it was not sent).
  void handleAddTavraboxResponse(bool sent) { mResponses.push_back(sent); }

  NUIViewManager* mProtocolObject;
  std::vector<bool> mResponses;  // every answer told, in order
};
