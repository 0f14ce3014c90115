/*
 * Builds a modal message box from a background picture, optional labels and up to three buttons,
 * and carries it from layout to dismissal. The constructor decides which parts exist; from then on
 * a null reference means the part is absent, and layout, key handling and destructor branch on
 * that. Frames are derived from the current texts, so layout runs at the end of construction and
 * again after a text change. A press goes from the platform button through its stored action to
 * Clicked, which tells the delegate and then removes the view; leaving the superview gives up the
 * place in the alert queue that show() took.
 */
#include "Common/NUICustomAlertView.h"

#include <vector>

#include "Common/UIAssert.h"
#include "Common/UIText.h"
#include "OSAL/LogWrite.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {
const char* const kBackgroundPicture = "custom_alert_view_bkgrnd.png";
const char* const kFirstButtonPicture = "custom_alert_no_button.png";
const char* const kOtherButtonPicture = "custom_alert_yes_button.png";

// Texts are measured in this font for the layout, whatever font shows them.
PL::Font MeasureFont() { return PL::Font::BoldSystem(16); }
}  // namespace

NUICustomAlertView::NUICustomAlertView(const std::optional<std::string>& title, const std::optional<std::string>& message,
                                       NUICustomAlertViewProtocol* delegate,
                                       const std::optional<std::string>& firstButtonTitle,
                                       const std::optional<std::string>& secondButtonTitle,
                                       const std::optional<std::string>& thirdButtonTitle)
    : PL::View(PL::Rect()), m_delegate(delegate) {
  SetBackgroundColor(PL::Color::Clear());
  m_backgroundView = PL::Make<PL::ImageView>(PL::Image::Named(kBackgroundPicture));
  AddSubview(m_backgroundView);

  if (UIIsStringValid(title)) {
    m_title = PL::Make<PL::Label>();
    m_title->SetText(*title);
    m_title->SetTextColor(PL::Color::WhiteColor());
    m_title->SetFont(PL::Font::BoldSystem(16));
    m_title->SetAlignment(PL::TextAlignment::Center);
    m_title->SetBackgroundColor(PL::Color::Clear());
    AddSubview(m_title);
  }
  if (UIIsStringValid(message)) {
    m_message = PL::Make<PL::Label>();
    m_message->SetText(*message);
    m_message->SetBackgroundColor(PL::Color::Clear());
    m_message->SetFont(PL::Font::System(14));
    m_message->SetTextColor(PL::Color::WhiteColor());
    m_message->SetAlignment(PL::TextAlignment::Left);
    m_message->SetNumberOfLines(0);
    AddSubview(m_message);
  }

  const bool first = UIIsStringValid(firstButtonTitle);
  if (first) m_button1 = MakeButton(*firstButtonTitle, kFirstButtonPicture, &NUICustomAlertView::button1Clicked);
  if (UIIsStringValid(secondButtonTitle))
    m_button2 = MakeButton(*secondButtonTitle, kOtherButtonPicture, &NUICustomAlertView::button2Clicked);
  if (UIIsStringValid(thirdButtonTitle))
    m_button3 = MakeButton(*thirdButtonTitle, kOtherButtonPicture, &NUICustomAlertView::button3Clicked);
  // A release build goes on with the buttons it was given, each in its own place.
  if (!first && (m_button2 || m_button3)) UIProgrammingError("\nFirst Button can't be NULL if 2nd button is not NULL");

  // Must come last: the layout reads which labels and buttons exist to choose the arrangement and
  // the height.
  reassignFrames();
}

// Leave() is called here whatever happened before, so it also runs for an alert that was never
// shown or has already left the queue.
NUICustomAlertView::~NUICustomAlertView() {
  PL::AlertQueue::Leave(*this);
  // A touch in progress may keep a button alive after the alert: it must not call back into it.
  for (NUICustomButtonView* b : {m_button1.Get(), m_button2.Get(), m_button3.Get()})
    if (b) b->mButton()->RemoveTarget(this);
}

// The button starts with an empty rectangle and gets its real size from reassignFrames(). The
// target is a plain pointer to this alert and does not keep it alive, which is why the destructor
// has to remove it.
PL::Ref<NUICustomButtonView> NUICustomAlertView::MakeButton(const std::string& title, const char* picture,
                                                            void (NUICustomAlertView::*action)()) {
  PL::Ref<NUICustomButtonView> b = PL::Make<NUICustomButtonView>(PL::Rect());
  // pressOnlyButton() sends this same event, so a key press and a touch run the same action;
  // change both together.
  b->mButton()->AddTarget(this, [this, action](PL::Control&) { (this->*action)(); }, PL::ControlEvent::kTouchUpInside);
  b->mButton()->SetBackgroundImage(PL::Image::Named(picture));
  b->mLabel()->SetText(title);
  b->mLabel()->SetTextColor(PL::Color::WhiteColor());
  b->SetBackgroundColor(PL::Color::Clear());
  b->SetExclusiveTouch(true);
  AddSubview(b);
  return b;
}

// y is the running top edge of the next part. With a line height of 20, a title 250 wide and a
// message 700 wide: the title takes 1 line and y becomes 40, the message takes 4 lines (80 high)
// and y becomes 125, and two buttons at 125 give an alert 185 high.
void NUICustomAlertView::reassignFrames() {
  const PL::Font font = MeasureFont();
  const double lineHeight = font.LineHeight();
  double y = 25;
  if (m_title) {
    // The cast cuts off the fraction: a width of 250 gives 1.83, so 1 line, and a width of exactly
    // 300 already gives 2.
    const int lines = static_cast<int>(PL::MeasureText(m_title->Text(), font).width / kWidth + 1);
    m_title->SetFrame(PL::Rect(8, 15, 278, lineHeight * lines));
    y = lineHeight * lines + 20;
  }
  if (m_message) {
    // One line more than the title's formula gives for the same width, so even a short message
    // reserves two: 100 / 300 + 2 is 2.33, cut to 2.
    const int lines = static_cast<int>(PL::MeasureText(m_message->Text(), font).width / kWidth + 2);
    m_message->SetFrame(PL::Rect(10, y, 280, lineHeight * lines));
    y += lineHeight * lines + 5;
  } else {
    y += 10;
  }

  double height;
  // The highest button present picks the arrangement, and a missing lower one leaves its place
  // empty. The checks on the lower buttons are needed because a release build goes on without a
  // first button.
  if (m_button3) {
    if (m_button1) m_button1->setFrame(PL::Rect(10, y, 275, kButtonHeight));
    if (m_button2) m_button2->setFrame(PL::Rect(10, y + 50, 275, kButtonHeight));
    // With y at 125 the rows start at 125, 175 and 225, 5 points apart; the last ends at 270 and
    // the height of 290 leaves 20 below it.
    m_button3->setFrame(PL::Rect(10, y + 100, 275, kButtonHeight));
    height = y + 165;
  } else if (m_button2) {
    if (m_button1) m_button1->setFrame(PL::Rect(7, y, 137.5, kButtonHeight));
    // The left button ends at 144.5, so the gap is 5 points, and this one ends at 287, the same
    // right edge as a single button has.
    m_button2->setFrame(PL::Rect(149.5, y, 137.5, kButtonHeight));
    height = y + 60;
  } else if (m_button1) {
    m_button1->setFrame(PL::Rect(7, y, 280, kButtonHeight));
    height = y + 60;
  } else {
    height = y + 10;
  }

  // The screen's bounds are portrait; the alert is centred on the landscape screen.
  const PL::Rect screen = PL::Screen::Main().Bounds();
  // Height and width are swapped because the bounds are portrait: for 320 by 480 and an alert 185
  // high, x is (480 - 300) / 2 = 90 and y is (320 - 185) / 2 = 67.5.
  m_viewFrame = PL::Rect((screen.Height() - kWidth) / 2, (screen.Width() - height) / 2, kWidth, height);
  SetFrame(m_viewFrame);
  m_backgroundView->SetFrame(PL::Rect(0, 0, kWidth, height));
}

void NUICustomAlertView::show() {
  PL::Window* window = PL::Window::KeyWindow();
  PL::ViewController* root = window ? window->RootViewController() : nullptr;
  // Returning before Join() keeps an alert that is not on the view tree from holding a place in
  // the queue.
  if (!root) {
    SE_OSAL::SE_LogWrite("custom alert not shown: no root view");
    return;
  }
  root->GetView()->AddSubview(this);
  PL::AlertQueue::Join(*this);
}

// The superview test tells removal from adding; without it the alert would also give up its place
// when it is put into the root view.
void NUICustomAlertView::DidMoveToSuperview() {
  // Out of the tree: the alert has left the screen (or given up its turn).
  if (!Superview()) PL::AlertQueue::Leave(*this);
}

// An absent text leaves its label alone. A given one is set without the constructor's validity
// check, and the label keeps its place in the layout even when the text is empty. No label is
// created here.
void NUICustomAlertView::changeTitleAndMsg(const std::optional<std::string>& title, const std::optional<std::string>& message) {
  if (title && m_title) m_title->SetText(*title);
  if (message && m_message) m_message->SetText(*message);
  if (title || message) reassignFrames();
}

void NUICustomAlertView::button1Clicked() { Clicked(0); }
void NUICustomAlertView::button2Clicked() { Clicked(1); }
void NUICustomAlertView::button3Clicked() { Clicked(2); }

// The delegate is told while the alert is still in the tree and the queue, so an alert it shows
// from the callback lines up behind this one and has its turn after the removal below. The
// delegate must still be alive at the press, or the alert must have been created without one.
void NUICustomAlertView::Clicked(int32_t index) {
  PL::Ref<NUICustomAlertView> hold(this);  // removal may end the alert
  if (m_delegate) m_delegate->customAlertViewClickedButtonAtIndex(index);
  RemoveFromSuperview();
}

// Returns whether a press was sent: false with no button, with several, or with a disabled one.
// The event goes through the button's own action, so the index is that of its place; an alert with
// only a second button reports 1.
bool NUICustomAlertView::pressOnlyButton() {
  std::vector<NUICustomButtonView*> buttons;
  for (NUICustomButtonView* b : {m_button1.Get(), m_button2.Get(), m_button3.Get()})
    if (b) buttons.push_back(b);
  if (buttons.size() != 1 || !buttons[0]->mButton() || !buttons[0]->mButton()->IsEnabled()) return false;
  PL::Ref<NUICustomAlertView> hold(this);  // the press takes the alert away
  buttons[0]->mButton()->SendActions(PL::ControlEvent::kTouchUpInside);
  return true;
}

// Returning the alert itself for outside points is what makes it modal, as its own touch handlers
// do nothing. A hidden alert waiting for its turn must return null here, or it would swallow
// touches meant for the visible one.
PL::View* NUICustomAlertView::HitTest(PL::Point p) {
  if (PointInside(p)) return PL::View::HitTest(p);
  // Outside: the alert takes the touch, unless it takes none at all now.
  if (IsHidden() || !IsUserInteractionEnabled() || Alpha() < 0.01) return nullptr;
  return this;
}

// These overrides matter although they are empty: without them the base class's touch handling
// would run instead.
void NUICustomAlertView::TouchesBegan(const PL::Touch&) {}
void NUICustomAlertView::TouchesMoved(const PL::Touch&) {}
void NUICustomAlertView::TouchesEnded(const PL::Touch&) {}
void NUICustomAlertView::TouchesCancelled(const PL::Touch&) {}
