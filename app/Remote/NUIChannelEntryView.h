// The channel keypad: a number display with a clear button, twelve keys (digits, a dot between the major
// and minor parts of a digital channel number, and back), a Go button and, in two of its three modes, a
// Cancel button. It keeps the typed number within its shape (at most mMajorCount digits before the dot and
// mMinorCount after it) and hands the finished text to its owner.
//
// Display modes: 0 home-channel screen (Go sends EHomeChannelViewSetCmd (55) with the text, even empty; no
// Cancel); 1 favourite-adding screen of the guide (Go and Cancel call the superview, which implements
// NUIChannelEntryViewOwner); 2 the remote bar's keypad tab (Go sends ERemoteBarKeypadTabEnterCmd (100),
// Cancel ERemoteBarKeypadTabCancelCmd (101)). In modes 1 and 2 Go without a number shows an alert and
// sends nothing; Go with one sends it and empties the display. Go acts on touch-down, every other button
// on touch-up-inside. A text command's data is a pointer to the std::string, valid during the call.
//
// Typing (onKeyboardAction), with L the length before the key, M and m the two counts and t the recorded
// dot position (the length of the text just after its dot): a complete number (L = M + m + 1) takes only
// back; on an empty number the dot records t = 1 and a digit becomes the text; with the dot enabled a dot
// follows the last major digit by itself, and a digit after M major digits brings its dot; without the dot
// a number has at most M digits; a key that would make the minor part longer than m is undone. The clear
// button shows exactly while there is a number. The recorded dot position goes back to 0 whenever the
// number becomes empty (clear, back over the last character, Go, Cancel), so each number starts afresh.
//
// The owner (the view manager in modes 0 and 2) is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/NUICustomButtonView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

// The superview of a mode-1 keypad.
class NUIChannelEntryViewOwner {
 public:
  virtual ~NUIChannelEntryViewOwner() = default;
  virtual void enterButtonClicked(const std::string& text) = 0;
  virtual void cancelButtonClicked() = 0;
};

enum EChannelEntryDisplayMode : int32_t {
  EChannelEntryHomeChannel = 0,
  EChannelEntryGuideFavorites = 1,
  EChannelEntryRemoteBar = 2,
};

class NUIChannelEntryView : public PL::View {
 public:
  // Key tags: the digits 0-9, the dot and back.
  static constexpr int32_t kDotKey = 10;
  static constexpr int32_t kBackKey = 12;

  NUIChannelEntryView(NUIViewSwitching* protocolObject, int32_t displayMode, bool dotEnabled, uint16_t majorCount,
                      uint16_t minorCount, const std::optional<std::string>& labelText, const PL::Value& sizeDictionary);
  ~NUIChannelEntryView() override;
  std::string ClassName() const override { return "NUIChannelEntryView"; }

  // The number typed so far.
  std::string getLabelText() const;

  void createKeyBoardInView(PL::View* keyView);
  // A key with its tag (0-9, kDotKey, kBackKey); other tags do nothing.
  void onKeyboardAction(int32_t tag);
  void onClearAction();
  void onGoAction();
  void onCancelAction();

  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;
  // Touches on the keypad's background end here.
  void TouchesBegan(const PL::Touch& t) override;
  void TouchesMoved(const PL::Touch& t) override;
  void TouchesEnded(const PL::Touch& t) override;
  void TouchesCancelled(const PL::Touch& t) override;

  int32_t mCurrentDisplayMode() const { return m_mode; }
  NUIViewSwitching* mProtocolObject() const { return m_protocol; }
  uint16_t mMajorCount() const { return m_major; }
  uint16_t mMinorCount() const { return m_minor; }
  bool mDotEnabled() const { return m_dotEnabled; }
  bool mIsTransparent() const { return m_transparent; }
  uint16_t decimalIndex() const { return m_decimalIndex; }
  PL::Label* mChannelNumberLabel() const { return m_numberLabel.Get(); }
  PL::Button* mClearButton() const { return m_clearButton.Get(); }
  NUICustomButtonView* mCancelButton() const { return m_cancelButton.Get(); }
  NUICustomButtonView* mGoButton() const { return m_goButton.Get(); }
  PL::View* mKeyBoardView() const { return m_keyBoardView.Get(); }
  PL::Image* mBackgroundImage() const { return m_backgroundImage.Get(); }
  PL::Image* mLabelBgImage() const { return m_labelBgImage.Get(); }
  // The key with that tag, or null.
  NUICustomButtonView* keyWithTag(int32_t tag) const;

 private:
  void SetText(std::string text);
  PL::Ref<NUICustomButtonView> MakeActionButton(PL::Rect frame, const char* picture, const char* titleKey);

  int32_t m_mode;
  NUIViewSwitching* m_protocol;
  uint16_t m_major, m_minor;
  bool m_dotEnabled;
  bool m_transparent;
  uint16_t m_decimalIndex = 0;
  PL::Ref<PL::Label> m_numberLabel;
  PL::Ref<PL::Button> m_clearButton;
  PL::Ref<NUICustomButtonView> m_cancelButton, m_goButton;
  PL::Ref<PL::View> m_keyBoardView;
  std::vector<PL::Ref<NUICustomButtonView>> m_keys;
  PL::Ref<PL::Image> m_backgroundImage, m_labelBgImage;
};
