// What the take-over and device-password dialogs share: the picture background, the title and message,
// the password field's typing rule and the move out of the keyboard's way.
//
// Typing rule of the password field: a deletion is always allowed; an insertion only while the field holds
// at most 15 characters and only when it replaces no selection, so the text stops at 16 characters and a
// paste over a selection is refused. While the field is edited with an on-screen keyboard up (a platform
// that has one, PL::TextField::OnScreenKeyboardHeight) the dialog sits mMoveUpDistance points higher and as
// much taller (a 0.1 s animation each way); typed on a physical keyboard, nothing moves. Touches outside the
// dialog are taken and do nothing. Return presses the first button and Escape the second. The dialog draws
// its background picture into its bounds (drawRect). Laid over a view, it joins the alert line (platform/ui
// AlertQueue): one alert or dialog is on screen at a time, over a dimmed screen. Main thread only.
#pragma once

#include <string>

#include "Common/NUICustomButtonView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class NUIPasswordDialog : public PL::View, public PL::TextFieldDelegate, public PL::AlertKeys {
 public:
  static constexpr size_t kMaxPasswordCharacters = 16;

  // Whether the password field may change range of current to replacement (the rule above).
  static bool PasswordChangeAllowed(const std::string& current, PL::TextRange range, const std::string& replacement);

  void setViewMoveUp(bool up);
  PL::View* HitTest(PL::Point p) override;
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  // The keys (Return, Escape): the first button (yes, enter, disconnect) is the default, the second (no,
  // cancel) the cancel button; each pressed as a click on it.
  bool PressDefaultButton() override;
  bool PressCancelButton() override;

  bool ShouldReturn(PL::TextField& field) override;
  void DidBeginEditing(PL::TextField& field) override;
  void DidEndEditing(PL::TextField& field) override;
  bool ShouldChangeCharacters(PL::TextField& field, PL::TextRange range, const std::string& replacement) override;

  NUIViewSwitching* mProtocolObject;  // not retained
  PL::Ref<PL::Label> mTextView;
  PL::Ref<PL::Label> mTitle;
  PL::Ref<NUICustomButtonView> mButton1, mButton2;
  PL::Ref<PL::TextField> mPasswordtextField;
  PL::Ref<PL::Image> mBackgroundImage;

 protected:
  NUIPasswordDialog(NUIViewSwitching* protocolObject, double moveUpDistance);
  ~NUIPasswordDialog() override;
  // The title, message, password field and button of the table's make.
  void MakeTitle(const std::string& key);
  void MakeMessage(PL::Rect frame, const std::string& key);
  void MakePasswordField(PL::Rect frame);
  PL::Ref<NUICustomButtonView> MakeButton(PL::Rect frame, const char* picture, const std::string& key);
  // Ends editing of the password field when it is being edited.
  void EndPasswordEditing();
  void Send(int32_t command, NUICommandData data);
  void DidMoveToSuperview() override;

 private:
  double mMoveUpDistance;
  bool mMovedUp = false;  // moved up for the keyboard (and to move down when editing ends)
};
