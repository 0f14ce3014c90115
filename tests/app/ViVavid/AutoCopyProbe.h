// A copy-to/play-to controller with auto copy-to on and waiting (state 0) that sends its view commands
// nowhere, for tests that follow a road reaching changeAutoCopyToState: asking it for auto copy-to makes
// its session type 2, which Asked() reports (and resets for the next case).
#pragma once

#include <string>
#include <vector>

#include "ViVavid/CopyToPlayToController.h"
#include "ViewManager/NUIViewManager.h"

namespace NUI_Test {

class AutoCopyProbe {
 public:
  explicit AutoCopyProbe(NUIViewManager* vm)
      : m_controller(PL::Make<CopyToPlayToController>(nullptr, nullptr, nullptr)) {
    m_controller->setMAutoCopyState(0);
    vm->viVavidController()->mC2P2Controller = m_controller;
  }
  bool Asked() {
    const bool asked = m_controller->mCurrentMediaSessionType() == 2;
    m_controller->setMCurrentMediaSessionType(0);
    return asked;
  }
  // The notes, followed by "auto copy-to asked" when it was.
  std::vector<std::string> With(std::vector<std::string> notes) {
    if (Asked()) notes.push_back("auto copy-to asked");
    return notes;
  }

 private:
  PL::Ref<CopyToPlayToController> m_controller;
};

}  // namespace NUI_Test
