// Text fields.
//
// A field takes typed text while it is the first responder (editing). BecomeFirstResponder() asks the
// delegate whether editing may begin, then ends the editing of the field before it; ResignFirstResponder()
// asks whether it may end. Typing comes from tests or a presenter: ReplaceCharacters() asks the delegate
// whether the range (in characters) may change to the replacement, applies it and sends editing-changed;
// TypeText() inserts at the end; PressReturn() asks ShouldReturn. A tap on the field begins editing. The
// delegate is not retained. An on-screen keyboard, where the platform has one (Settings'
// onScreenKeyboardHeight above 0), comes with editing: kKeyboardWillShowNotification is posted when a field
// begins editing while none was, kKeyboardDidHideNotification when editing ends (moving from one field to
// another posts both). Without one (this platform: text is typed on a physical keyboard) neither is posted,
// and OnScreenKeyboardHeight() answers 0, so nothing moves out of a keyboard's way.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace PL {

class TextField;

struct TextRange {
  size_t location = 0;  // in characters
  size_t length = 0;
};

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool ShouldBeginEditing(TextField& field) {
    (void)field;
    return true;
  }
  virtual void DidBeginEditing(TextField& field) { (void)field; }
  virtual bool ShouldEndEditing(TextField& field) {
    (void)field;
    return true;
  }
  virtual void DidEndEditing(TextField& field) { (void)field; }
  virtual bool ShouldReturn(TextField& field) {
    (void)field;
    return true;
  }
  virtual bool ShouldChangeCharacters(TextField& field, TextRange range, const std::string& replacement) {
    (void)field, (void)range, (void)replacement;
    return true;
  }
};

class TextField : public Control {
 public:
  enum class BorderStyle { None, Line, Bezel, RoundedRect };

  static constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
  static constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";

  // The height in points of the on-screen keyboard that editing brings up; 0: none.
  static double OnScreenKeyboardHeight();

  explicit TextField(Rect frame = {});
  ~TextField() override;
  std::string ClassName() const override { return "TextField"; }

  const std::string& Text() const { return m_text; }
  // Sets the text without asking the delegate.
  void SetText(std::string t);
  const std::string& Placeholder() const { return m_placeholder; }
  void SetPlaceholder(std::string p) { m_placeholder = std::move(p); }
  const Font& GetFont() const { return m_font; }
  void SetFont(Font f) { m_font = std::move(f); }
  Color TextColor() const { return m_textColor; }
  void SetTextColor(Color c) { m_textColor = c; }
  TextAlignment Alignment() const { return m_alignment; }
  void SetAlignment(TextAlignment a) { m_alignment = a; }
  bool IsSecureTextEntry() const { return m_secure; }
  void SetSecureTextEntry(bool s) { m_secure = s; }
  BorderStyle GetBorderStyle() const { return m_border; }
  void SetBorderStyle(BorderStyle b) { m_border = b; }
  // Keyboard kinds as plain numbers, stored only.
  int32_t KeyboardType() const { return m_keyboardType; }
  void SetKeyboardType(int32_t k) { m_keyboardType = k; }
  int32_t ReturnKeyType() const { return m_returnKeyType; }
  void SetReturnKeyType(int32_t k) { m_returnKeyType = k; }
  TextFieldDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(TextFieldDelegate* d) { m_delegate = d; }
  // What a presenter shows: the text (one bullet per character when secure), or the placeholder.
  std::string DisplayText() const;

  bool IsEditing() const { return m_editing; }
  bool CanBecomeFirstResponder() const override { return true; }
  bool BecomeFirstResponder() override;
  bool ResignFirstResponder() override;

  // Typing. False when the field is not editing, the range is outside the text, or the delegate refused.
  bool ReplaceCharacters(TextRange range, const std::string& replacement);
  bool TypeText(const std::string& text);
  // Presses the return key: the delegate's ShouldReturn (true without a delegate); then edit-end-on-exit.
  bool PressReturn();

  void TouchesEnded(const Touch& t) override;

 private:
  std::string m_text;
  std::string m_placeholder;
  Font m_font = Font::System(17);
  Color m_textColor = Color::Black();
  TextAlignment m_alignment = TextAlignment::Left;
  bool m_secure = false;
  BorderStyle m_border = BorderStyle::None;
  int32_t m_keyboardType = 0;
  int32_t m_returnKeyType = 0;
  TextFieldDelegate* m_delegate = nullptr;
  bool m_editing = false;
};

}  // namespace PL
