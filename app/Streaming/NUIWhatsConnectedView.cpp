/*
 * Builds one row per input record and turns taps on the rows, the back button and the space around
 * the overlay into commands for the receiver. The constructor picks the frame and then runs
 * createControls, which settles each row's look and whether it can be tapped from the record's
 * flags. A row's tap goes through inputBtnClicked, which lets showAssociatedInputMessage claim it
 * before a choice is sent. Row position, position in mInputsArray and the index sent are one
 * number, so the records and the buttons must keep the same order.
 */
#include "Streaming/NUIWhatsConnectedView.h"

#include "Common/NUICustomAlertView.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"

namespace {
// Replaces each "%@" of format, in order, with the next argument.
std::string FormatObjects(std::string format, const std::vector<std::string>& args) {
  // The search resumes behind the inserted text, so an argument that itself contains "%@" is not
  // filled again. Spare arguments are dropped and spare markers stay in the text.
  size_t at = 0;
  for (const std::string& a : args) {
    at = format.find("%@", at);
    if (at == std::string::npos) break;
    format.replace(at, 2, a);
    at += a.size();
  }
  return format;
}
}  // namespace

NUIWhatsConnectedView::NUIWhatsConnectedView(const std::vector<PL::Ref<NUIInputDetails>>& inputs,
                                             NUIViewSwitching* protocolObject)
    : mProtocolObject(protocolObject), mInputsArray(inputs) {
  static const char* const kFrames[] = {"OneInputViewRect", "TwoInputViewRect", "ThreeInputViewRect"};
  const size_t n = inputs.size();
  const PL::Value dict = UIGetViewDict("NUIWhatsConnectedView");
  // Two inputs take kFrames[1], "TwoInputViewRect". An empty list falls outside 1 to 3 and so
  // takes the four-input entry.
  const char* entry = n >= 1 && n <= 3 ? kFrames[n - 1] : "FourInputViewRect";
  PL::Rect frame = UIGetRectFromDictionary(dict.Find(entry), EControlAlignmentCenter);
  // Six inputs add 60 * 2 = 120 points. A row below the frame would lie outside Bounds(), where
  // HitTest answers the overlay itself and a tap counts as a touch outside.
  if (n > 4) frame.size.height += kRowPitch * static_cast<double>(n - 4);
  SetFrame(frame);
  mSelectIndex = 0;
  mBackgroundImage = PL::Image::Named("whats_connected_bkgrnd.png");
  SetBackgroundColor(PL::Color::Clear());
  SetUserInteractionEnabled(true);
  createControls();
}

void NUIWhatsConnectedView::createControls() {
  mBackButton = PL::Make<NUICustomButtonView>(PL::Rect(5, 10, 100, 50));
  mBackButton->mButton()->SetBackgroundImage(PL::Image::Named("80x40_gray_button.png"));
  mBackButton->mLabel()->SetText(UILocalizedString("WhatsConnectedBack"));
  mBackButton->mLabel()->SetTextColor(PL::Color::WhiteColor());
  mBackButton->mButton()->AddTarget(this, [this](PL::Control&) { backBtnClicked(); },
                                    PL::ControlEvent::kTouchUpInside);
  AddSubview(mBackButton.Get());

  for (size_t i = 0; i < mInputsArray.size(); ++i) {
    const NUIInputDetails& input = *mInputsArray[i];
    auto b = PL::Make<NUICustomButtonView>(PL::Rect(120, 18 + kRowPitch * static_cast<double>(i), 240, 50));
    PL::Button* button = b->mButton();
    button->SetBackgroundImage(
        PL::Image::Named(input.mIsHighlighted ? "whats_connected_active_device.png" : "whats_connected_button.png"));
    button->SetBackgroundImage(PL::Image::Named("whats_connected_button_highlight.png"), PL::ControlState::kHighlighted);
    const uint32_t index = static_cast<uint32_t>(i);
    button->AddTarget(this, [this, index](PL::Control&) { inputBtnClicked(index); }, PL::ControlEvent::kTouchUpInside);
    PL::Label* label = b->mLabel();
    label->SetNumberOfLines(1);
    label->SetAdjustsFontSizeToFitWidth(false);
    label->SetTextColor(PL::Color::WhiteColor());
    PL::Rect lf = label->Frame();
    label->SetFrame(PL::Rect(lf.X() + 35, lf.Y(), lf.Width() - 40, lf.Height()));

    // One valid text is enough. The other becomes empty but the space between them stays, so a
    // brand alone ends with a space.
    if (UIIsStringValid(input.mInputBrand) || UIIsStringValid(input.mInputContext)) {
      const std::string name = UIIsStringValid(input.mInputBrand) ? input.mInputBrand : std::string();
      const std::string context = UIIsStringValid(input.mInputContext) ? input.mInputContext : std::string();
      label->SetText(name + " " + context);
    } else {
      label->SetText(UILocalizedString("WhatsConnectedUnknownInput"));
    }

    // mConfigured is tested first, so a configured record keeps its name and colours even when it
    // is disabled too. A record that is neither configured nor disabled with a link is greyed and
    // takes no taps; a linked one stays tappable so that its tap can bring up the alert.
    if (input.mConfigured) {
      button->SetTitleColor(PL::Color::WhiteColor());
      button->SetUserInteractionEnabled(true);
    } else if (!(input.mDisabled && input.mAssociatedIndex >= 0)) {
      label->SetTextColor(PL::Color::White(0.5, 1));
      button->SetUserInteractionEnabled(false);
    } else {
      label->SetText(UILocalizedString("WhatsConnectedHDMIDisabledInput"));
      button->SetTitleColor(PL::Color::WhiteColor());
      button->SetBackgroundImage(nullptr, PL::ControlState::kHighlighted);
      button->SetUserInteractionEnabled(true);
    }
    AddSubview(b.Get());
    mInputButtons.push_back(b);
  }
}

void NUIWhatsConnectedView::inputBtnClicked(uint32_t index) {
  // The number in the event counts from one: index 0 is logged as "Input btn 1". The command
  // carries the address of this local string, so it is valid only during the call.
  std::string event = "Tapped:Input btn " + std::to_string(index + 1) + " (NUIWhatsConnectedView)";
  if (mProtocolObject) mProtocolObject->handleCommand(ELogEventCmd, &event);
  if (showAssociatedInputMessage(index)) return;
  mSelectIndex = index;
  // The receiver gets a pointer to the member; the next choice overwrites the value behind it.
  if (mProtocolObject) mProtocolObject->handleCommand(EWhatsConnectedViewSelectInputCmd, &mSelectIndex);
}

bool NUIWhatsConnectedView::showAssociatedInputMessage(uint32_t index) {
  if (index >= mInputsArray.size()) return false;
  const NUIInputDetails& input = *mInputsArray[index];
  if (input.mAssociatedIndex < 0 || static_cast<size_t>(input.mAssociatedIndex) >= mInputsArray.size()) return false;
  if (!input.mDisabled) return false;
  const NUIInputDetails& linked = *mInputsArray[static_cast<size_t>(input.mAssociatedIndex)];
  if (linked.mInputType.empty()) return false;
  const std::string message =
      FormatObjects(UILocalizedString("HDMIInputLinkedMessage"), {linked.mInputType, linked.mInputType});
  auto alert = PL::Make<NUICustomAlertView>(UILocalizedString("HDMIInputLinkedTitle"), message, nullptr,
                                            UILocalizedString("OKText"), std::nullopt);
  alert->show();
  return true;
}

void NUIWhatsConnectedView::backBtnClicked() {
  if (mProtocolObject) mProtocolObject->handleCommand(EWhatsConnectedViewBackCmd, nullptr);
}

// Claiming points outside the bounds makes the overlay the target of those touches, so that
// TouchesBegan can report them. It checks the position again because touches on the overlay's own
// background reach it as well.
PL::View* NUIWhatsConnectedView::HitTest(PL::Point p) {
  if (!Bounds().Contains(p)) return this;
  return PL::View::HitTest(p);
}

void NUIWhatsConnectedView::TouchesBegan(const PL::Touch& t) {
  if (!Bounds().Contains(t.LocationIn(this)) && mProtocolObject) {
    mProtocolObject->handleCommand(EWhatsConnectedViewTouchOutsideCmd, nullptr);
  }
}
