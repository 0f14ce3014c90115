/*
 * Lays out a login form from a dictionary of numbers and rectangles, then serves as the delegate
 * of the two text fields it made. While the user types, ShouldChangeCharacters accepts or refuses
 * each change. A tap on the login button ends editing, copies both texts into the shared
 * credentials record and then sends a command or shows an alert. The command has no payload: the
 * credentials travel through the record, which is therefore filled first.
 */
#include "Account/NUITACLoginView.h"

#include <algorithm>
#include <cctype>

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "ViewManager/ViewCommands.h"
#include "Common/UIViewHelpers.h"
#include "platform/ui/Application.h"

namespace {

// Keyboard kinds and return key of the platform's text fields.
constexpr int32_t kKeyboardURL = 3;
constexpr int32_t kKeyboardEmailAddress = 7;
constexpr int32_t kReturnKeyDone = 9;
// Height of the status bar while it shows.
constexpr double kStatusBarHeight = 20;

double Number(const PL::Value& dict, const char* key) {
  // A missing entry counts as 0, so an incomplete layout gives zero positions or sizes instead of
  // a failure.
  const PL::Value* v = dict.Find(key);
  return v ? v->AsReal() : 0.0;
}

PL::Rect RectOf(const PL::Value& dict, const char* entry, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(entry), alignment);
}

// Characters (not bytes) of a UTF-8 text.
size_t Characters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes look like 10xxxxxx, so counting the other bytes counts code points.
    // For bytes C3 A9 (one accented letter), C3 & C0 is C0 and counts, A9 & C0 is 80 and does not:
    // the result is 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

PL::Ref<PL::Label> WhiteLabel(PL::Rect frame, const std::string& key) {
  auto label = PL::Make<PL::Label>(frame);
  label->SetText(UILocalizedString(key));
  label->SetTextColor(PL::Color::WhiteColor());
  label->SetAlignment(PL::TextAlignment::Left);
  label->SetBackgroundColor(PL::Color::Clear());
  label->SetAdjustsFontSizeToFitWidth(true);
  return label;
}

}  // namespace

NUITACLoginView::NUITACLoginView(PL::Ref<NUITACLoginViewData> data, NUIViewSwitching* protocolObject,
                                 std::string staticText, PL::Value sizeDict)
    : PL::View(RectOf(sizeDict, "ViewRect", EControlAlignmentScale)),
      mData(std::move(data)),
      mProtocolObject(protocolObject),
      mStaticText(std::move(staticText)),
      mSizeDict(std::move(sizeDict)) {
  // The base class reads sizeDict before the member initialiser moves it away. From here on only
  // mSizeDict holds the layout.
  const PL::Value& d = mSizeDict;
  const double statusBar = PL::Application::Shared().IsStatusBarHidden() ? 0 : kStatusBarHeight;
  const PL::Rect bounds = Bounds();

  mBackGroundImageView =
      PL::Make<PL::ImageView>(PL::Rect(0, statusBar, bounds.size.width, bounds.size.height - statusBar));
  mBackGroundImageView->SetImage(PL::Image::Named("Striped_Screen_Background.png"));
  AddSubview(mBackGroundImageView);
  SetAutoresizesSubviews(true);
  SetAutoresizingMask(PL::Autoresizing::kFlexibleWidth | PL::Autoresizing::kFlexibleHeight);

  const double barHeight = Number(d, "ButtonBarRectHeight");
  mButtonBarImageView = PL::Make<PL::ImageView>(PL::Rect(0, statusBar, bounds.size.width, barHeight));
  mButtonBarImageView->SetImage(PL::Image::Named("Black_Title_Bar.png"));
  AddSubview(mButtonBarImageView);

  const double buttonHeight = Number(d, "ButtonHeight");
  // Centres the button in the bar, then lifts it by 1. With a status bar of 20, a bar height of 44
  // and a button height of 30, y is 20 + 7 - 1 = 26. Moving x by -7 and widening by 12 pushes the
  // left edge out by 7 and the right edge by 5.
  const PL::Rect loginRect(Number(d, "LoginButtonRectX") - 7, statusBar + (barHeight - buttonHeight) / 2 - 1,
                           Number(d, "ButtonWidth") + 12, buttonHeight);
  mLoginButtonView = PL::Make<NUICustomButtonView>(getAdjustedRectForControl(loginRect, EControlAlignmentRight));
  mLoginButtonView->mButton()->SetBackgroundImage(PL::Image::Named("80x40_green_button.png"));
  mLoginButtonView->mLabel()->SetText(UILocalizedString("LoginText"));
  mLoginButtonView->mLabel()->SetTextColor(PL::Color::WhiteColor());
  mLoginButtonView->mButton()->AddTarget(this, [this](PL::Control&) { loginButtonClicked(); },
                                         PL::ControlEvent::kTouchUpInside);
  AddSubview(mLoginButtonView);

  mTitleLabel = PL::Make<PL::Label>(RectOf(d, "TitleLabelRect", EControlAlignmentCenter));
  mTitleLabel->SetText(UILocalizedString("TACLoginViewTitle"));
  mTitleLabel->SetTextColor(PL::Color::WhiteColor());
  mTitleLabel->SetFont(PL::Font::BoldSystem(16));
  mTitleLabel->SetAlignment(PL::TextAlignment::Center);
  mTitleLabel->SetBackgroundColor(PL::Color::Clear());
  mTitleLabel->SetAdjustsFontSizeToFitWidth(true);
  AddSubview(mTitleLabel);

  const double width = Number(d, "Width"), height = Number(d, "Height");
  // Labels and fields share one width and height, and a label lines up with its field because both
  // use the same x entry.
  auto place = [&](const char* x, const char* y) {
    return getAdjustedRectForControl(PL::Rect(Number(d, x), Number(d, y), width, height), EControlAlignmentScale);
  };
  auto field = [this](PL::Rect frame, const std::string& text, const char* placeholder) {
    auto f = PL::Make<PL::TextField>(frame);
    f->SetBorderStyle(PL::TextField::BorderStyle::RoundedRect);
    f->SetTextColor(PL::Color::Black());
    f->SetFont(PL::Font::System(17));
    f->SetReturnKeyType(kReturnKeyDone);
    f->SetDelegate(this);
    f->SetText(text);
    f->SetPlaceholder(UILocalizedString(placeholder));
    return f;
  };
  mUserNameLabel = WhiteLabel(place("UserNameX", "LabelY"), "UserName");
  AddSubview(mUserNameLabel);
  // Prefilled from the record; without a record the field starts empty.
  mUserNameTextField = field(place("UserNameX", "TextFieldY"), mData ? mData->mTACLoginName : std::string(),
                             "UserNameTextFieldPlaceHolder");
  mUserNameTextField->SetKeyboardType(kKeyboardURL);
  AddSubview(mUserNameTextField);
  mPasswordLabel = WhiteLabel(place("PasswordX", "LabelY"), "PasswordText");
  AddSubview(mPasswordLabel);
  mPasswwordTextField = field(place("PasswordX", "TextFieldY"), mData ? mData->mTACLoginPassWord : std::string(),
                              "PasswordTextFieldPlaceHolder");
  mPasswwordTextField->SetKeyboardType(kKeyboardEmailAddress);
  mPasswwordTextField->SetSecureTextEntry(true);
  AddSubview(mPasswwordTextField);

  const PL::Rect textRect = RectOf(d, "StaticTextLabelRect", EControlAlignmentScale);
  // The picture reaches 10 beyond the text on each side, hence 20 more in width and height. It is
  // added before the label so that the text lies on top.
  mStaticTextBackground = PL::Make<PL::ImageView>(PL::Rect(textRect.origin.x - 10, textRect.origin.y - 10,
                                                           textRect.size.width + 20, textRect.size.height + 20));
  mStaticTextBackground->SetImage(PL::Image::Named("staticTextBg.png"));
  AddSubview(mStaticTextBackground);
  mStaticTextLabel = PL::Make<PL::Label>(textRect);
  mStaticTextLabel->SetText(mStaticText);
  mStaticTextLabel->SetTextColor(PL::Color::WhiteColor());
  mStaticTextLabel->SetAlignment(PL::TextAlignment::Center);
  mStaticTextLabel->SetNumberOfLines(0);
  mStaticTextLabel->SetBackgroundColor(PL::Color::Clear());
  AddSubview(mStaticTextLabel);
}

NUITACLoginView::~NUITACLoginView() {
  // The fields are reference-counted and may outlive this view if something else holds them, so
  // their pointers back to it are cleared here.
  if (mUserNameTextField) mUserNameTextField->SetDelegate(nullptr);
  if (mPasswwordTextField) mPasswwordTextField->SetDelegate(nullptr);
}

bool NUITACLoginView::ShouldReturn(PL::TextField& field) {
  // Return only ends editing in this field; it neither submits the form nor moves on to the other
  // field.
  field.ResignFirstResponder();
  return true;
}

bool NUITACLoginView::ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) {
  // An empty replacement is a deletion. It passes before the limit is looked at, so a full field
  // can still be shortened.
  if (replacement.empty()) return true;
  const size_t limit = &field == mUserNameTextField.Get() ? kEmailLimit : kPasswordLimit;
  // The length is taken before the change: with 49 characters in the e-mail field a typed one is
  // accepted, with 50 it is refused.
  return Characters(field.Text()) < limit && range.length == 0;
}

void NUITACLoginView::loginButtonClicked() {
  if (mUserNameTextField->IsEditing())
    mUserNameTextField->ResignFirstResponder();
  else if (mPasswwordTextField->IsEditing())
    mPasswwordTextField->ResignFirstResponder();
  // Without a record there is nowhere to store the entry, so the tap ends here with neither
  // command nor alert.
  if (!mData) return;
  const std::string email = mUserNameTextField->Text();
  const std::string& password = mPasswwordTextField->Text();
  // Must be worked out before the record is overwritten; afterwards the two names would match
  // every time and the new-user command would never go out. A stored "ann" and a typed "ANN" are
  // the same account, "bob" is a new user.
  const bool sameAccount = UISameIgnoringCase(email, mData->mTACLoginName);
  mData->mTACLoginName = email;
  mData->mTACLoginPassWord = password;
  if (UIIsStringValid(email) && !password.empty()) {
    if (mProtocolObject) mProtocolObject->handleCommand(sameAccount ? ETACLoginViewLoginCmd : ETACLoginViewNewUserLoginCmd, nullptr);
    return;
  }
  // The e-mail is judged first, so when both entries are unusable only the e-mail message appears.
  showCustomAlert(std::nullopt, std::string(UIIsStringValid(email) ? "TACLoginViewNoPasswordMsg" : "TACLoginViewNoEmailMsg"));
}
