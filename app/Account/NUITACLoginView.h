// NUITACLoginView: the account login form: the e-mail (at most 50 characters) and the password (at most
// 20, hidden), the explanatory text with the account-creation address, and the login button.
//
// The login button stores the typed e-mail and password in the archived credentials record at once
// (through the record's fields; the archive keeps the password encrypted), then sends view command 3 when
// the e-mail differs from the archived one (ignoring case), else 2 — or shows why it cannot (an invalid
// e-mail, an empty password). Typing over a selection, or past a field's limit, is refused; deleting always
// works. The password is never logged. Layout: the class's layout entry ("ViewRect", "ButtonBarRectHeight",
// "ButtonHeight", "ButtonWidth", "LoginButtonRectX", "TitleLabelRect", "UserNameX", "PasswordX", "LabelY",
// "TextFieldY", "Width", "Height", "StaticTextLabelRect"). Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "Archive/SettingsRecords.h"
#include "Common/NUICustomButtonView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUITACLoginView final : public PL::View, public PL::TextFieldDelegate {
 public:
  static constexpr size_t kEmailLimit = 50;
  static constexpr size_t kPasswordLimit = 20;

  // initWithData:AndProtocolObject:StaticText:AndSizeDict: the credentials record and the layout entry are
  // retained, the view manager is not.
  NUITACLoginView(PL::Ref<NUITACLoginViewData> data, NUIViewSwitching* protocolObject, std::string staticText,
                  PL::Value sizeDict);
  ~NUITACLoginView() override;
  std::string ClassName() const override { return "NUITACLoginView"; }

  // The login button's action.
  void loginButtonClicked();

  // Text-field delegate.
  bool ShouldReturn(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;
  void DrawRect(PL::GraphicsContext&, PL::Rect) override {}

  PL::Ref<NUITACLoginViewData> mData;
  NUIViewSwitching* mProtocolObject;
  std::string mStaticText;
  PL::Value mSizeDict;
  PL::Ref<PL::ImageView> mBackGroundImageView;
  PL::Ref<PL::ImageView> mButtonBarImageView;
  PL::Ref<NUICustomButtonView> mLoginButtonView;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<PL::Label> mUserNameLabel;
  PL::Ref<PL::TextField> mUserNameTextField;
  PL::Ref<PL::Label> mPasswordLabel;
  PL::Ref<PL::TextField> mPasswwordTextField;
  PL::Ref<PL::ImageView> mStaticTextBackground;
  PL::Ref<PL::Label> mStaticTextLabel;
};
