/*
 * Builds a settings form at construction and then screens what is typed into it. The constructor
 * loads a layout dictionary into mViewDict, and createView looks up each control's rectangle there
 * by key. The form is the text field's delegate, so edits are put to ShouldChangeCharacters and
 * the return key to ShouldReturn. Typed text stays in the field; nothing here copies it to mData.
 */
#include "Streaming/NUIAppleHttpStreamSettingsView.h"

#include <cctype>

#include "Common/UILayout.h"
#include "platform/ui/Image.h"

namespace {
constexpr int32_t kKeyboardNumbersAndPunctuation = 2;
constexpr int32_t kReturnKeyDone = 9;

PL::Rect RectOf(const PL::Value& dict, const char* key, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(key), alignment);
}
}  // namespace

NUIAppleHttpStreamSettingsView::NUIAppleHttpStreamSettingsView(NUIViewSwitching* protocolObj,
                                                               NUIHttpStreamingData* data)
    : mProtocolObj(protocolObj), mData(data) {
  // Must come before SetFrame and createView, which both take their rectangles from this
  // dictionary.
  mViewDict = UIGetViewDict("NUIAppleHttpStreamSettingsView");
  SetFrame(RectOf(mViewDict, "ViewRect", EControlAlignmentScale));
  createView();
}

// Subviews are added back to front: the background and title bar go in first so that the button,
// labels and field lie over them. Runs once, from the constructor; another call would add a second
// set of subviews on top of the first.
void NUIAppleHttpStreamSettingsView::createView() {
  auto background = PL::Make<PL::ImageView>(RectOf(mViewDict, "BackgroundViewRect", EControlAlignmentScale));
  background->SetImage(PL::Image::Named("Striped_Screen_Background.png"));
  AddSubview(background.Get());
  auto titleBar = PL::Make<PL::ImageView>(RectOf(mViewDict, "TitleBarRect", EControlAlignmentScale));
  titleBar->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  AddSubview(titleBar.Get());

  mReturnButton = PL::Make<NUICustomButtonView>(RectOf(mViewDict, "ReturnBtnRect", EControlAlignmentScale));
  mReturnButton->mButton()->SetBackgroundImage(PL::Image::Named("80x40_return_button.png"));
  mReturnButton->mLabel()->SetText("Settings");
  mReturnButton->mLabel()->SetTextColor(PL::Color::WhiteColor());
  mReturnButton->mButton()->AddTarget(
      this, [this](PL::Control&) { returnBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mReturnButton.Get());

  mTitleLabel = PL::Make<PL::Label>(RectOf(mViewDict, "TitleLabelRect", EControlAlignmentCenter));
  mTitleLabel->SetText("Change config version");
  mTitleLabel->SetTextColor(PL::Color::WhiteColor());
  mTitleLabel->SetBackgroundColor(PL::Color::Clear());
  mTitleLabel->SetAlignment(PL::TextAlignment::Center);
  mTitleLabel->SetNumberOfLines(0);
  mTitleLabel->SetFont(PL::Font::BoldSystem(16));
  AddSubview(mTitleLabel.Get());

  mBitRateLabel = PL::Make<PL::Label>(RectOf(mViewDict, "BitRateLabelRect", EControlAlignmentScale));
  mBitRateLabel->SetText("Config Version:");
  mBitRateLabel->SetBackgroundColor(PL::Color::Clear());
  mBitRateLabel->SetTextColor(PL::Color::WhiteColor());
  mBitRateLabel->SetFont(PL::Font::BoldSystem(14));
  AddSubview(mBitRateLabel.Get());

  mBitRateTextField = PL::Make<PL::TextField>(RectOf(mViewDict, "BitRateTextFieldRect", EControlAlignmentScale));
  mBitRateTextField->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
  mBitRateTextField->SetTextColor(PL::Color::Black());
  mBitRateTextField->SetFont(PL::Font::System(15));
  // This keyboard also offers punctuation, so ShouldChangeCharacters still has to refuse
  // everything but digits and dots.
  mBitRateTextField->SetKeyboardType(kKeyboardNumbersAndPunctuation);
  mBitRateTextField->SetReturnKeyType(kReturnKeyDone);
  mBitRateTextField->SetDelegate(this);
  AddSubview(mBitRateTextField.Get());
}

bool NUIAppleHttpStreamSettingsView::ShouldReturn(PL::TextField& field) {
  field.ResignFirstResponder();
  return true;
}

// Judges only the inserted text, not the result, so "1.2.3" can be typed into the bit rate field.
// Text that would replace a selection is refused (range.length must be 0); the selection has to be
// deleted first.
bool NUIAppleHttpStreamSettingsView::ShouldChangeCharacters(PL::TextField& field, PL::TextRange range,
                                                            const std::string& replacement) {
  if (replacement.empty()) return true;  // a deletion
  auto all = [&](bool dotToo) {
    // The cast matters because std::isdigit is undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed.
    for (char c : replacement)
      if (!std::isdigit(static_cast<unsigned char>(c)) && !(dotToo && c == '.')) return false;
    return true;
  };
  if (&field == mBitRateTextField.Get()) return range.length == 0 && all(true);
  // Any other field takes digits only. The length is tested before the insertion: with 2
  // characters present a third digit is accepted, with 3 a fourth is refused.
  return all(false) && range.length == 0 && field.Text().size() <= 2;
}
