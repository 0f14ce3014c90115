// NUIWhatsConnectedView: the inputs overlay, one button per input of the connected device.
//
// Choosing a configured input sends 132 (the tap, as a usage event) and then 34 with a pointer to the
// chosen index (mSelectIndex); a disabled input linked to another one explains the link in an alert
// instead and sends no 34; the back button sends 35; a touch anywhere outside the overlay sends 36 (the
// overlay answers every hit test outside its bounds).
//
// Rows: input i lies at (120, 18 + 60 i, 240, 50) and chooses index i, for every input: the overlay's
// frame is the layout entry for one, two, three or four inputs ("OneInputViewRect" .. "FourInputViewRect")
// and grows by 60 points for each input after the fourth.
//
// The inputs array is the view manager's (the overlay keeps its own references to the records); the
// receiver of commands is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "Streaming/NUIInputDetails.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class NUIWhatsConnectedView : public PL::View {
 public:
  static constexpr double kRowPitch = 60;

  // initWithInputs:AndProtocolObject:
  NUIWhatsConnectedView(const std::vector<PL::Ref<NUIInputDetails>>& inputs, NUIViewSwitching* protocolObject);
  std::string ClassName() const override { return "NUIWhatsConnectedView"; }

  void createControls();
  // inputBtn1Clicked .. : the button of input index was tapped.
  void inputBtnClicked(uint32_t index);
  // Shows the linked-input alert and answers true when the input at index is a disabled input linked to
  // a valid other input with a type text.
  bool showAssociatedInputMessage(uint32_t index);
  void backBtnClicked();
  PL::View* HitTest(PL::Point p) override;
  void TouchesBegan(const PL::Touch& t) override;
  // The button view of input index (null past the inputs).
  NUICustomButtonView* InputButton(size_t index) const {
    return index < mInputButtons.size() ? mInputButtons[index].Get() : nullptr;
  }

  NUIViewSwitching* mProtocolObject;  // not retained
  std::vector<PL::Ref<NUIInputDetails>> mInputsArray;
  uint32_t mSelectIndex = 0;
  PL::Ref<NUICustomButtonView> mBackButton;
  PL::Ref<PL::Image> mBackgroundImage;
  std::vector<PL::Ref<NUICustomButtonView>> mInputButtons;
};
