/*
 * Runs the feedback form, made of a one-row subject table, a text field and the Cancel and Send
 * buttons. The constructor builds the views first and then fills in the text and raises the
 * keyboard. Send checks the form, blocks touches and hands the text to the command receiver, and
 * the form stays blocked until setSendStatus is called with the outcome. A tap on the subject row
 * also blocks touches, but only until a short timer fires and asks for the subject list.
 */
#include "Settings/NUIFeedbackView.h"

#include <utility>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Common/UIViewHelpers.h"
#include "Settings/SettingsScreenParts.h"
#include "ViewManager/NUIFeedbackSubjects.h"
#include "ViewManager/ViewCommands.h"

using namespace NUISettingsParts;

namespace {

constexpr const char* kSubjectCellId = "FeedbackSubjectRow";
constexpr double kMoveUp = 35;

// An empty string counts as blank too, since the search finds nothing in it: "" and " \n" are
// blank, " a" is not.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

NUIFeedbackView::NUIFeedbackView(NUIViewSwitching* protocolObject, const std::string& text,
                                 std::vector<PL::Ref<PL::Object>> subjects, int32_t selected)
    : mProtocolObject(protocolObject), mSubjects(std::move(subjects)), mSelectedSubject(selected),
      mViewDict(UIGetViewDict("NUIFeedbackView")) {
  SetFrame(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  // Must run before the text is set, because it creates mTextField.
  createView();
  mTextField->SetText(text);
  // Gives the field the focus, so the user can type without tapping it first.
  mTextField->BecomeFirstResponder();
}

NUIFeedbackView::~NUIFeedbackView() {
  // The timer's callback and the three delegate links below all point at this form, so they are
  // cut before its members go away.
  if (mTimer) mTimer->Invalidate();
  mTableView->SetDataSource(nullptr);
  mTableView->SetDelegate(nullptr);
  mTextField->SetDelegate(nullptr);
}

void NUIFeedbackView::createView() {
  auto background = PL::Make<PL::ImageView>(EntryRect(mViewDict, "ViewRect", EControlAlignmentScale));
  background->SetImage(PL::Image::Named("Striped_Screen_Background.png"));
  AddSubview(background);
  auto bar = PL::Make<PL::ImageView>(EntryRect(mViewDict, "TitleBarRect", EControlAlignmentScale));
  bar->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  AddSubview(bar);
  mCancelButton = MakeButton(EntryRect(mViewDict, "CancelButtonFrame", EControlAlignmentNone), "80x40_gray_button.png",
                             "FeedbackViewCancelBtnText", [this] { cancelBtnClicked(); });
  AddSubview(mCancelButton);
  mSendButton = MakeButton(EntryRect(mViewDict, "SendButtonFrame", EControlAlignmentRight), "80x40_green_button.png",
                           "FeedbackViewSendBtnText", [this] { sendBtnClicked(); });
  AddSubview(mSendButton);
  AddSubview(MakeTitle(EntryRect(mViewDict, "TitleLabelRect", EControlAlignmentCenter), "FeedbackViewTitleText"));

  mSubjectLabel = MakeValueLabel(EntryRect(mViewDict, "SubjectLabelRect", EControlAlignmentRight));
  mSubjectLabel->SetAdjustsFontSizeToFitWidth(true);
  // Stays null for -1, for an index past the end and for an entry of another class. The label then
  // shows the prompt to select a subject instead of a subject text.
  const NUIFeedbackSubjects* subject = nullptr;
  if (mSelectedSubject >= 0 && static_cast<size_t>(mSelectedSubject) < mSubjects.size())
    subject = dynamic_cast<const NUIFeedbackSubjects*>(mSubjects[static_cast<size_t>(mSelectedSubject)].Get());
  mSubjectLabel->SetText(subject && subject->mSubject ? *subject->mSubject
                                                      : UILocalizedString("FeedbackViewSelectSubjectText"));
  // The table's single cell is made once and kept in a member. It has to exist before ReloadData,
  // because CellForRow hands out this same cell each time.
  mSubjectCell = PL::Make<NUIHighlightedLabelControlCell>(kSubjectCellId);
  mSubjectCell->setLabelText(UILocalizedString("FeedbackViewSubjectText"), true);
  mSubjectCell->setView(mSubjectLabel);
  mSubjectCell->SetAccessoryType(PL::TableViewCell::AccessoryType::DisclosureIndicator);
  mTableView = PL::Make<PL::TableView>(EntryRect(mViewDict, "SubjectTableRect", EControlAlignmentScale),
                                       PL::TableView::Style::Grouped);
  mTableView->SetBackgroundColor(PL::Color::Clear());
  mTableView->SetRowHeight(kSubjectRowHeight);
  // One fixed row leaves nothing to scroll.
  mTableView->SetScrollEnabled(false);
  mTableView->SetDataSource(this);
  mTableView->SetDelegate(this);
  AddSubview(mTableView);
  mTableView->ReloadData();

  mTextField = PL::Make<PL::TextField>(EntryRect(mViewDict, "TextFieldRect", EControlAlignmentScale));
  mTextField->SetTextColor(PL::Color::Black());
  mTextField->SetBackgroundColor(PL::Color::WhiteColor());
  mTextField->SetFont(PL::Font::System(15));
  mTextField->SetClipsToBounds(true);
  mTextField->SetDelegate(this);
  AddSubview(mTextField);
}

void NUIFeedbackView::cancelBtnClicked() {
  // Gives up the focus before the command, while the form is certain to exist.
  mTextField->ResignFirstResponder();
  if (mProtocolObject) mProtocolObject->handleCommand(EFeedbackViewCancelCmd, nullptr);
}

void NUIFeedbackView::sendBtnClicked() {
  mTextField->ResignFirstResponder();
  // The subject is checked before the text, so a form that lacks both reports the missing subject.
  if (mSelectedSubject == -1) {
    showCustomAlert(std::nullopt, std::string("FeedbackViewSubjectNoSubject"));
    return;
  }
  // A local copy whose address goes out with the command. It is valid only during that call, so a
  // receiver that needs the text later must copy it.
  std::string text = mTextField->Text();
  if (IsBlank(text)) {
    showCustomAlert(std::nullopt, std::string("FeedbackViewNoTextMsg"));
    return;
  }
  // Touches go off before the command is sent. If the receiver answers with setSendStatus from
  // inside the call, its switching on comes last and the form stays usable.
  SetUserInteractionEnabled(false);
  if (mProtocolObject) mProtocolObject->handleCommand(EFeedbackViewSendCmd, &text);
}

// Ends the blocked state that sendBtnClicked began. The form is the alert's delegate only after a
// success, so only then does the alert's button reach customAlertViewClickedButtonAtIndex and
// leave the form.
void NUIFeedbackView::setSendStatus(bool sent) {
  SetUserInteractionEnabled(true);
  auto alert = PL::Make<NUICustomAlertView>(std::nullopt,
                                            UILocalizedString(sent ? "FeedbackViewSuccessMsg" : "FeedbackViewFailureMsg"),
                                            sent ? this : nullptr, UILocalizedString("OKText"), std::nullopt);
  alert->show();
}

// The index is ignored because the success alert is created with a single button. Leaving after a
// success uses the same command as Cancel.
void NUIFeedbackView::customAlertViewClickedButtonAtIndex(int32_t) {
  if (mProtocolObject) mProtocolObject->handleCommand(EFeedbackViewCancelCmd, nullptr);
}

int32_t NUIFeedbackView::NumberOfRows(PL::TableView&, int32_t) { return 1; }

PL::Ref<PL::TableViewCell> NUIFeedbackView::CellForRow(PL::TableView&, const PL::IndexPath&) {
  // Makes a new reference to the kept cell, so the form and the table share it.
  return PL::Ref<PL::TableViewCell>(mSubjectCell.Get());
}

double NUIFeedbackView::HeightForRow(PL::TableView&, const PL::IndexPath&) { return kSubjectRowHeight; }

void NUIFeedbackView::DidSelectRow(PL::TableView&, const PL::IndexPath&) {
  // Blocks Send, Cancel and a second tap on the row while the delay runs.
  SetUserInteractionEnabled(false);
  if (mTimer) mTimer->Invalidate();
  mTimer = PL::Timer::Scheduled(kSubjectDelaySeconds, false, [this](PL::Timer&) { timerCallBack(); });
}

void NUIFeedbackView::timerCallBack() {
  // The receiver may replace this form while it handles the command, and the extra reference keeps
  // the object alive until the method ends.
  PL::Ref<NUIFeedbackView> hold(this);
  mTimer.Reset();
  // Touches come back before the command, so the form is usable again if it stays or is shown
  // later.
  SetUserInteractionEnabled(true);
  if (mProtocolObject) mProtocolObject->handleCommand(EFeedbackViewSubjectsCmd, nullptr);
}

// Editing has ended: the keyboard has gone with it.
void NUIFeedbackView::DidEndEditing(PL::TextField&) {}

void NUIFeedbackView::setTextFieldMovedUp(bool up) {
  const PL::Rect f = Frame();
  const double d = up ? kMoveUp : -kMoveUp;
  PL::View::Animate(0.1, [this, f, d] { SetFrame(PL::Rect(f.X(), f.Y() - d, f.Width(), f.Height() + d)); });
}
