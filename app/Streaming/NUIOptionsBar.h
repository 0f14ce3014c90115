// NUIOptionsBar: the options overlay over the video. Stand-in until the streaming overlays land; notes each
// call (ViewManager/PendingOperations.h). Main thread only.
#pragma once

#include <string>

#include "ViewManager/PendingOperations.h"
#include "platform/ui/View.h"

class NUIOptionsBar final : public PL::View {
 public:
  std::string ClassName() const override { return "NUIOptionsBar"; }
  void dimAVModeButton(bool dim) { NUIPending::Note(std::string("NUIOptionsBar.dimAVModeButton ") + (dim ? "1" : "0")); }
};
