/*
 * Builds a waiting box and keeps its frame fitted to its message. Both factory functions run the
 * one constructor, whose flag picks the indicator and the number of spare lines. The constructor
 * and setMessage() size the label in whole lines and pass its height to PlaceBox(), which frames
 * the view. stopAnimation() acts on whichever indicator the constructor made.
 */
#include "Common/NUIProgressView.h"

#include <numbers>

#include "Common/UILayout.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"

namespace {
const char* const kBackgroundPicture = "custom_alert_view_bkgrnd.png";
const char* const kSpinnerPicture = "spinner.png";
constexpr double kLabelWidth = 230;

PL::Font MessageFont() { return PL::Font::BoldSystem(18); }

// The cast drops the fraction, so the extra makes room for a partly filled line: a width of 500
// gives 500 / 230 + 1 = 3.17, hence 3 lines.
int Lines(const std::string& message, int extra) {
  return static_cast<int>(PL::MeasureText(message, MessageFont()).width / kLabelWidth + extra);
}
}  // namespace

PL::Ref<NUIProgressView> NUIProgressView::initWithMessage(const std::string& message) {
  return PL::Make<NUIProgressView>(message, false);
}

PL::Ref<NUIProgressView> NUIProgressView::initWithSpinnerAndMsg(const std::string& message) {
  return PL::Make<NUIProgressView>(message, true);
}

NUIProgressView::NUIProgressView(const std::string& message, bool spinner) : PL::View(PL::Rect()) {
  SetBackgroundColor(PL::Color::Clear());
  SetAlpha(0.9);
  m_bgImage = PL::Image::Named(kBackgroundPicture);
  // Centred across the 250-wide box: (250 - 25) / 2 = 112.5.
  const PL::Rect indicatorFrame(112.5, 13, 25, 25);
  if (spinner) {
    m_img1 = PL::Image::Named(kSpinnerPicture);
    m_animImageView = PL::Make<PL::ImageView>(indicatorFrame);
    m_animImageView->SetImage(m_img1);
    PL::Ref<PL::BasicAnimation> spin = PL::Make<PL::BasicAnimation>("transform.rotation");
    spin->SetFrom(0);
    spin->SetTo(2 * std::numbers::pi);
    spin->SetDuration(3);
    spin->SetSpeed(2);
    spin->SetRepeatCount(PL::Animation::kForever);
    // stopAnimation() removes the animation by this same key.
    m_animImageView->GetLayer()->AddAnimation(spin, kSpinAnimationKey);
    AddSubview(m_animImageView);
  } else {
    m_progressIndicator = PL::Make<PL::ActivityIndicatorView>(PL::ActivityIndicatorView::Style::White);
    m_progressIndicator->SetFrame(indicatorFrame);
    m_progressIndicator->SetHidesWhenStopped(true);
    m_progressIndicator->StartAnimating();
    AddSubview(m_progressIndicator);
  }

  const int lines = Lines(message, spinner ? 2 : 1);
  const double labelHeight = MessageFont().LineHeight() * lines;
  m_msgLabel = PL::Make<PL::Label>(PL::Rect(10, 53, kLabelWidth, labelHeight));
  m_msgLabel->SetText(message);
  m_msgLabel->SetTextColor(PL::Color::WhiteColor());
  m_msgLabel->SetFont(MessageFont());
  m_msgLabel->SetAlignment(PL::TextAlignment::Center);
  m_msgLabel->SetNumberOfLines(lines);
  m_msgLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(m_msgLabel);
  // 71 is the label's top, 53, plus 18 below it.
  PlaceBox(labelHeight, 71);
}

// For a label 44 high and an extra of 71, h is 115 and y is (320 - 115) / 2 = 102.5 before the
// move to the real screen; x 115 centres 250 in 480.
void NUIProgressView::PlaceBox(double labelHeight, double extra) {
  const double h = labelHeight + extra;
  SetFrame(getAdjustedRectForControl(PL::Rect(115, (320 - h) / 2, 250, h), EControlAlignmentCenter));
}

void NUIProgressView::setMessage(const std::string& message) {
  // Both forms count one extra line here, while the constructor gives the spinner form two.
  const int lines = Lines(message, 1);
  const double labelHeight = MessageFont().LineHeight() * lines;
  m_msgLabel->SetFrame(PL::Rect(10, 45, kLabelWidth, labelHeight));
  m_msgLabel->SetNumberOfLines(lines);
  // 55 is the label's new top, 45, plus 10 below it.
  PlaceBox(labelHeight, 55);
  m_msgLabel->SetText(message);
  SetNeedsDisplay();
}

void NUIProgressView::stopAnimation() {
  // The constructor makes just one of the two indicators, so each is tested before use.
  if (m_progressIndicator) m_progressIndicator->StopAnimating();
  if (m_animImageView) m_animImageView->GetLayer()->RemoveAnimationForKey(kSpinAnimationKey);
}

void NUIProgressView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  if (m_bgImage) context.DrawImage(rect, m_bgImage.Get());
}
