/*
 * Builds a fixed 480 x 300 settings page in code and moves its values to and from a record the
 * page does not own. createControls lays out the four groups with the first one visible, and
 * togglePickers swaps them as the segment changes. Values reach the record by two paths:
 * DidSelectRow writes a picker's row as soon as it is chosen, while typed text stays in the fields
 * until returnBtnClicked parses and checks it. The page also acts as data source for both pickers
 * and delegate for the three fields, telling them apart by address. A null record is accepted: the
 * fields then show 0 and nothing is stored.
 */
#include "Settings/NUIAdvancedSettingView.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Common/UIText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GraphicsContext.h"

namespace {

// The pickers are centred in the band between the title bar, which ends at 40, and the button bar,
// which starts at 40 + 210 = 250.
constexpr double kPickerAreaHeight = 210, kPickerTop = 40;
constexpr int32_t kNumbersAndPunctuationKeyboard = 2;
constexpr int32_t kDoneReturnKey = 9;

// The integer value of a field's text: leading digits, 0 without any (as a plain integer reading does).
int32_t IntValue(const std::string& text) {
  // "12a" gives 12 and an empty text gives 0. The clamp matters where long is wider than 32 bits:
  // there a long run of digits would otherwise change its value in the cast.
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The format must take exactly two int values, in the order low, high. A result longer than 127
// characters is cut, not overrun.
std::string Format(const char* format, int32_t a, int32_t b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void ShowAlert(const char* title, const char* format, int32_t low, int32_t high) {
  auto alert = PL::Make<PL::AlertView>(title, Format(format, low, high), nullptr, std::string("OK"),
                                       std::vector<std::string>{});
  alert->Show();
}

// Labels start hidden because they belong to groups other than the first; togglePickers reveals
// them. The caller still has to add the label to the page.
PL::Ref<PL::Label> MakeLabel(PL::Rect frame, const char* text) {
  auto l = PL::Make<PL::Label>(frame);
  l->SetText(text);
  l->SetFont(PL::Font::BoldSystem(14));
  l->SetTextColor(PL::Color::WhiteColor());
  l->SetBackgroundColor(PL::Color::Clear());
  l->SetHidden(true);
  return l;
}

}  // namespace

// ---- Record

void NUIAdvancedSettingsData::Encode(PL::KeyedArchiver& coder) const {
  // These key strings must match the ones in Decode letter for letter, including the "Strech"
  // spelling. Renaming a key on one side would lose that value.
  coder.EncodeInt32("mVideoResolution", mVideoResolution);
  coder.EncodeInt32("mDisplaySize", mDisplaySize);
  coder.EncodeInt32("mBufferTimeInMiliSec", mBufferTimeInMiliSec);
  coder.EncodeInt32("mPercentageAudioStrech", mPercentageAudioStrech);
  coder.EncodeInt32("mFrameRate", mFrameRate);
}

// The decoded numbers are taken as they come, without the range checks that returnBtnClicked
// applies to typed ones.
PL::Ref<PL::Coding> NUIAdvancedSettingsData::Decode(PL::KeyedUnarchiver& coder) {
  auto r = PL::Make<NUIAdvancedSettingsData>();
  r->mVideoResolution = coder.DecodeInt32("mVideoResolution");
  r->mDisplaySize = coder.DecodeInt32("mDisplaySize");
  r->mBufferTimeInMiliSec = coder.DecodeInt32("mBufferTimeInMiliSec");
  r->mPercentageAudioStrech = coder.DecodeInt32("mPercentageAudioStrech");
  r->mFrameRate = coder.DecodeInt32("mFrameRate");
  return r;
}

// ---- Page

NUIAdvancedSettingView::NUIAdvancedSettingView(NUIViewSwitching* protocolObject, NUIAdvancedSettingsData* data)
    : PL::View(PL::Rect(0, 20, 480, 300)), mProtocolObject(protocolObject), mData(data) {
  // The title arrays must be filled before createControls, since the pickers built there use this
  // page as their data source. The order of the titles also gives the stored row numbers their
  // meaning.
  mBackGroundImage = PL::Image::Named("Striped_Screen_Background.png");
  mButtonBar = PL::Image::Named("Black_Title_Bar.png");
  mVidResArray = {"320 x 240", "256 x 192", "224 x 176", "160 x 120", "128 x 96"};
  mDisplaySizeArray = {"Actual Size", "320 x 240", "FullScreen"};
  createControls();
}

// The controls are reference-counted and could outlive the page if something else holds them.
// Clearing these links first keeps the pickers and fields from calling back into a destroyed
// object.
NUIAdvancedSettingView::~NUIAdvancedSettingView() {
  mVidResPicker->SetDataSource(nullptr);
  mDisplaySizePicker->SetDataSource(nullptr);
  for (PL::TextField* f : {mBuffTimeTextField.Get(), mAudioStrechTextField.Get(), mFrameRateTextField.Get()})
    f->SetDelegate(nullptr);
}

void NUIAdvancedSettingView::createControls() {
  mTitleLabel = PL::Make<PL::Label>(PL::Rect(150, 5, 200, 30));
  mTitleLabel->SetText("Advanced Settings");
  mTitleLabel->SetFont(PL::Font::BoldSystem(16));
  mTitleLabel->SetTextColor(PL::Color::WhiteColor());
  mTitleLabel->SetAlignment(PL::TextAlignment::Center);
  mTitleLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mTitleLabel);
  mReturnButton = PL::Make<NUICustomButtonView>(PL::Rect(0, 5, 80, 30));
  mReturnButton->mButton()->SetImage(PL::Image::Named("80x40_return_button.png"));
  mReturnButton->mLabel()->SetText("Settings");
  mReturnButton->mLabel()->SetTextColor(PL::Color::WhiteColor());
  mReturnButton->mButton()->AddTarget(this, [this](PL::Control&) { returnBtnClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(mReturnButton);

  auto picker = [this](bool hidden) {
    // Centres the picker in its band: one 110 high would start at (210 - 110) / 2 + 40 = 90.
    const double y = (kPickerAreaHeight - PL::Picker::kHeight) / 2 + kPickerTop;
    auto p = PL::Make<PL::Picker>(PL::Rect((Frame().Width() - PL::Picker::kWidth) / 2, y, PL::Picker::kWidth, PL::Picker::kHeight));
    p->SetBackgroundColor(PL::Color::Clear());
    p->SetShowsSelectionIndicator(true);
    p->SetAutoresizingMask(PL::Autoresizing::kFlexibleWidth);
    p->SetDataSource(this);
    p->SetHidden(hidden);
    AddSubview(p);
    return p;
  };
  // Builds a hidden number field holding the record's current value. The delegate is attached
  // after the text is set, so that first value does not pass through ShouldChangeCharacters.
  auto field = [this](PL::Rect frame, int32_t value, const char* placeholder) {
    auto f = PL::Make<PL::TextField>(frame);
    f->SetText(std::to_string(value));
    f->SetPlaceholder(placeholder);
    f->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
    f->SetTextColor(PL::Color::Black());
    f->SetFont(PL::Font::System(15));
    f->SetKeyboardType(kNumbersAndPunctuationKeyboard);
    f->SetReturnKeyType(kDoneReturnKey);
    f->SetDelegate(this);
    f->SetHidden(true);
    AddSubview(f);
    return f;
  };
  mVidResPicker = picker(false);
  mBuffTimeLabel = MakeLabel(PL::Rect(10, 70, 200, 30), "Buffering Time (in MilliSec)");
  AddSubview(mBuffTimeLabel);
  mBuffTimeTextField = field(PL::Rect(10, 100, 100, 30), mData ? mData->mBufferTimeInMiliSec : 0, "####");
  mAuioStrechLabel = MakeLabel(PL::Rect(360, 70, 250, 30), "Audio % Stretch");
  AddSubview(mAuioStrechLabel);
  mAudioStrechTextField = field(PL::Rect(360, 100, 100, 30), mData ? mData->mPercentageAudioStrech : 0, "##");
  mDisplaySizePicker = picker(true);
  mFrameRateLabel = MakeLabel(PL::Rect(160, 50, 160, 40), "Frames / Second");
  AddSubview(mFrameRateLabel);
  mFrameRateTextField = field(PL::Rect(170, 90, 100, 30), mData ? mData->mFrameRate : 0, "##");

  mButtonBarControl = PL::Make<PL::View>(PL::Rect(0, 250, 480, 50));
  mButtonBarControl->SetBackgroundColor(PL::Color::Black());
  AddSubview(mButtonBarControl);
  mSegControl = PL::Make<PL::SegmentedControl>(
      std::vector<std::string>{"Video Resolution", "Buffering Time", "Display Size", "Frame Rate"}, PL::Rect(10, 255, 460, 40));
  mSegControl->SetTintColor(PL::Color::White(0.3, 1));
  // Segment 0 has to agree with the picker created visible above, because togglePickers is not run
  // while the page is being built.
  mSegControl->SetSelectedSegmentIndex(0);
  mSegControl->AddTarget(this, [this](PL::Control&) { togglePickers(); }, PL::ControlEvent::kValueChanged);
  AddSubview(mSegControl);
  // Comes after mVidResPicker is assigned, as the data source methods recognise the resolution
  // picker by that field. The display-size picker gets its row later, when togglePickers first
  // opens segment 2.
  if (mData) mVidResPicker->SelectRow(mData->mVideoResolution, 0, false);
}

// Segment 1 covers two label and field pairs, buffering and audio stretch. Hiding a field leaves
// its text alone, so unsaved typing survives a change of segment, while a picker being shown is
// set again to the stored row.
void NUIAdvancedSettingView::togglePickers() {
  const int32_t segment = mSegControl->SelectedSegmentIndex();
  mVidResPicker->SetHidden(segment != 0);
  mBuffTimeLabel->SetHidden(segment != 1);
  mBuffTimeTextField->SetHidden(segment != 1);
  mAuioStrechLabel->SetHidden(segment != 1);
  mAudioStrechTextField->SetHidden(segment != 1);
  mDisplaySizePicker->SetHidden(segment != 2);
  mFrameRateLabel->SetHidden(segment != 3);
  mFrameRateTextField->SetHidden(segment != 3);
  if (!mData) return;
  if (segment == 0) mVidResPicker->SelectRow(mData->mVideoResolution, 0, true);
  if (segment == 2) mDisplaySizePicker->SelectRow(mData->mDisplaySize, 0, true);
}

void NUIAdvancedSettingView::returnBtnClicked() {
  // Fields of hidden groups are read too, so an alert can concern a group that is not on screen.
  // With "300", an empty stretch and "4", 300 passes, the empty text counts as 0 and passes, and 4
  // is below 5, so the frame-rate alert appears and the record keeps its old values.
  const int32_t buffer = IntValue(mBuffTimeTextField->Text());
  const int32_t stretch = IntValue(mAudioStrechTextField->Text());
  const int32_t rate = IntValue(mFrameRateTextField->Text());
  if (buffer < kMinBufferTime || buffer > kMaxBufferTime) {
    ShowAlert("Check Buffering Data!", "Buffering time should be within %d and %d", kMinBufferTime, kMaxBufferTime);
    return;
  }
  if (stretch < kMinAudioStretch || stretch > kMaxAudioStretch) {
    ShowAlert("Check Audio Stretch Data!", "Percenatge audio stretch should be within %d and %d", kMinAudioStretch,
              kMaxAudioStretch);
    return;
  }
  if (rate < kMinFrameRate || rate > kMaxFrameRate) {
    ShowAlert("Check Frame Rate Data!", "Frame rate should be within %d and %d", kMinFrameRate, kMaxFrameRate);
    return;
  }
  // Tested after the ranges, so a page without a record still shows the alerts.
  if (!mData) return;
  mData->mBufferTimeInMiliSec = buffer;
  mData->mPercentageAudioStrech = stretch;
  mData->mFrameRate = rate;
}

int32_t NUIAdvancedSettingView::NumberOfRows(PL::Picker& picker, int32_t) {
  // A picker other than mVidResPicker is taken to be the display-size one; a third picker would
  // need its own case here, in TitleForRow and in DidSelectRow.
  return static_cast<int32_t>(&picker == mVidResPicker.Get() ? mVidResArray.size() : mDisplaySizeArray.size());
}

std::string NUIAdvancedSettingView::TitleForRow(PL::Picker& picker, int32_t row, int32_t) {
  const std::vector<std::string>& titles = &picker == mVidResPicker.Get() ? mVidResArray : mDisplaySizeArray;
  // The sign is tested before the cast, since a negative row would become a huge size_t. A row
  // outside the list gets an empty title.
  return row >= 0 && static_cast<size_t>(row) < titles.size() ? titles[static_cast<size_t>(row)] : std::string();
}

// Stores the row number, not the title: row 2 of the display sizes means "FullScreen". Reordering
// the arrays would change what existing records mean.
void NUIAdvancedSettingView::DidSelectRow(PL::Picker& picker, int32_t row, int32_t) {
  if (!mData) return;
  if (&picker == mVidResPicker.Get())
    mData->mVideoResolution = row;
  else
    mData->mDisplaySize = row;
}

bool NUIAdvancedSettingView::ShouldReturn(PL::TextField& field) {
  // Return just puts the keyboard away; the number is neither checked nor stored here.
  field.ResignFirstResponder();
  return true;
}

bool NUIAdvancedSettingView::ShouldChangeCharacters(PL::TextField& field, PL::TextRange range,
                                                    const std::string& replacement) {
  // An empty replacement is a deletion and must pass first, or the digit test below would refuse
  // it and typed text could not be erased.
  if (replacement.empty()) return true;
  // The length is measured before the insertion, so a buffering field with four digits takes a
  // fifth and then refuses another key. The limit does not enforce the range: 99999 fits here and
  // is caught by returnBtnClicked. A non-zero range length, meaning typing over a selection, is
  // refused.
  const size_t limit = &field == mBuffTimeTextField.Get() ? 5 : 2;
  return range.length == 0 && replacement[0] >= '0' && replacement[0] <= '9' && field.Text().size() < limit;
}

void NUIAdvancedSettingView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  context.DrawImage(rect, mBackGroundImage.Get());
  // Drawn after the background so that it lies on top; its height of 40 matches kPickerTop.
  context.DrawImage(PL::Rect(0, 0, 480, 40), mButtonBar.Get());
}
