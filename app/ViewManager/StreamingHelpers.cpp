// Helpers of the streaming control that other groups of the view manager ask: how the connected device's
// current input is driven.
#include "Player/VideoInput.h"
#include "ViewManager/NUIViewManager.h"

bool NUIViewManager::isCurrentDeviceUsesIrBlast() {
  if (!mSDK_TavraBox) return false;
  SE_Ref<SE::ISE_TB_VideoInput> input;
  if (SE::SE_Failed(mSDK_TavraBox->GetCurrentVideoInput(input.Out())) || !input) return false;
  return input->SE_IsTuner() == 0;
}
