/*
 * Builds the channel keypad in its constructor and then runs it on touches. A key goes through
 * onKeyboardAction, which works out the new text from the present text, the two counts and
 * m_decimalIndex, and passes it to SetText. The number label itself holds the number, so there is
 * no second copy to keep in step. Go and Cancel report to the protocol object or the superview, by
 * mode, before the display is emptied.
 */
#include "Remote/NUIChannelEntryView.h"

#include <cstdio>

#include "Common/NUICustomAlertView.h"
#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

namespace {
PL::Rect LayoutRect(const PL::Value& dict, const char* key, int32_t alignment) {
  return UIGetRectFromDictionary(dict.Find(key), alignment);
}
}  // namespace

NUIChannelEntryView::NUIChannelEntryView(NUIViewSwitching* protocolObject, int32_t displayMode, bool dotEnabled,
                                         uint16_t majorCount, uint16_t minorCount,
                                         const std::optional<std::string>& labelText, const PL::Value& sizeDictionary)
    : m_mode(displayMode),
      m_protocol(protocolObject),
      m_major(majorCount),
      m_minor(minorCount),
      m_dotEnabled(dotEnabled),
      m_transparent(displayMode == EChannelEntryHomeChannel || displayMode == EChannelEntryRemoteBar) {
  const bool remoteBar = m_mode == EChannelEntryRemoteBar;
  SetFrame(LayoutRect(sizeDictionary, remoteBar ? "StreamingFrameBounds" : "FrameBounds", EControlAlignmentScale));
  SetBackgroundColor(PL::Color::Clear());
  m_labelBgImage = PL::Image::Named(remoteBar ? "defaultLabelBG.png" : "channelentrylabelbkgrnd.png");
  m_backgroundImage = PL::Image::Named(remoteBar ? "defualtBG.png" : "channelentrybkgrnd.png");

  // The number display and its clear button.
  const PL::Rect display = remoteBar ? getAdjustedRectForControl(PL::Rect(90, 16, 300, 40), EControlAlignmentCenter)
                                     : LayoutRect(sizeDictionary, "NumberBarBounds", EControlAlignmentCenter);
  m_numberLabel = PL::Make<PL::Label>(display);
  m_numberLabel->SetBackgroundColor(PL::Color::Clear());
  m_numberLabel->SetUserInteractionEnabled(false);
  m_numberLabel->SetAlignment(PL::TextAlignment::Center);
  m_numberLabel->SetTextColor(PL::Color::Black());
  m_numberLabel->SetFont(PL::Font::BoldSystem(34));
  // A starting text is used only in home-channel mode. It has to be set before the hidden states
  // below, which are read from the label.
  if (m_mode == EChannelEntryHomeChannel && labelText) m_numberLabel->SetText(*labelText);
  AddSubview(m_numberLabel);

  // The button is placed from the display's right edge: for a display from x 90 to 390 and y 16 to
  // 56 it covers x 367 to 387 and y 26 to 46. It is added after the label, so it lies on top.
  m_clearButton = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(display.MaxX() - 23, display.MidY() - 10, 20, 20));
  m_clearButton->SetImage(PL::Image::Named("closebutton.png"));
  m_clearButton->AddTarget(this, [this](PL::Control&) { onClearAction(); }, PL::ControlEvent::kTouchUpInside);
  m_clearButton->SetHidden(m_numberLabel->Text().empty());
  m_numberLabel->SetHidden(m_numberLabel->Text().empty());  // an empty display shows only its screen
  AddSubview(m_clearButton);

  if (m_mode == EChannelEntryGuideFavorites || remoteBar) {
    const PL::Rect frame = remoteBar ? getAdjustedRectForControl(PL::Rect(0, 229, 160, 40), EControlAlignmentCenter)
                                     : LayoutRect(sizeDictionary, "CancelButtonBounds", EControlAlignmentCenter);
    m_cancelButton = MakeActionButton(frame, "ChannelEntryCancelBtn.png", "ChannelEntryCancelBtnText");
    m_cancelButton->mButton()->AddTarget(this, [this](PL::Control&) { onCancelAction(); }, PL::ControlEvent::kTouchUpInside);
    AddSubview(m_cancelButton);
  }

  const PL::Rect goFrame = remoteBar ? getAdjustedRectForControl(PL::Rect(320, 229, 160, 40), EControlAlignmentCenter)
                                     : LayoutRect(sizeDictionary, "GoButtonBounds", EControlAlignmentCenter);
  m_goButton = MakeActionButton(goFrame, "ChannelEntryGreenButton.png", "ChannelEntryEnterBtnText");
  m_goButton->mButton()->AddTarget(this, [this](PL::Control&) { onGoAction(); }, PL::ControlEvent::kTouchDown);
  AddSubview(m_goButton);

  const PL::Rect keys = remoteBar ? getAdjustedRectForControl(PL::Rect(0, 70, 480, 160), EControlAlignmentCenter)
                                  : LayoutRect(sizeDictionary, "KeyBoardBounds", EControlAlignmentCenter);
  m_keyBoardView = PL::Make<PL::View>(keys);
  m_keyBoardView->SetBackgroundColor(PL::Color::Clear());
  createKeyBoardInView(m_keyBoardView.Get());
  AddSubview(m_keyBoardView);
}

NUIChannelEntryView::~NUIChannelEntryView() = default;

PL::Ref<NUICustomButtonView> NUIChannelEntryView::MakeActionButton(PL::Rect frame, const char* picture, const char* titleKey) {
  PL::Ref<NUICustomButtonView> b = PL::Make<NUICustomButtonView>(frame);
  b->mButton()->SetBackgroundImage(PL::Image::Named(picture));
  b->mLabel()->SetText(UILocalizedString(titleKey));
  b->mLabel()->SetTextColor(PL::Color::WhiteColor());
  b->mLabel()->SetFont(PL::Font::System(22));
  return b;
}

// Lays the keys out from the size of keyView. The row step is a quarter of its height, but the key
// height is fixed at 36: a 480 by 160 view gives keys 160 wide, with rows at y 0, 40, 80 and 120
// and a gap of 4 between them. Each call adds twelve more keys to m_keys.
void NUIChannelEntryView::createKeyBoardInView(PL::View* keyView) {
  if (!keyView) return;
  static constexpr int32_t kTags[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {kDotKey, 0, kBackKey}};
  const double Kw = keyView->Frame().Width(), Kh = keyView->Frame().Height();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int32_t tag = kTags[r][c];
      PL::Ref<NUICustomButtonView> key = PL::Make<NUICustomButtonView>(PL::Rect(Kw * c / 3, Kh * r / 4, Kw / 3, 36));
      PL::Button* button = key->mButton();
      button->SetBackgroundColor(PL::Color::Clear());
      if (m_transparent) button->SetAlpha(0.8);
      key->mLabel()->SetBackgroundColor(PL::Color::Clear());
      key->mLabel()->SetTextColor(PL::Color::WhiteColor());
      key->mLabel()->SetFont(PL::Font::System(28));
      // The dot and back keys show their signs as pictures over their faces (their captions stay empty).
      if (tag == kDotKey) {
        button->SetBackgroundImage(PL::Image::Named("dotKey.png"));
        button->SetImage(PL::Image::Named("dotKeyGlyph.png"));
        key->mLabel()->SetHidden(true);
      } else if (tag == kBackKey) {
        button->SetBackgroundImage(PL::Image::Named("backKey.png"));
        button->SetImage(PL::Image::Named("backKeyGlyph.png"));
        key->mLabel()->SetHidden(true);
      } else {
        char digit[4];
        std::snprintf(digit, sizeof digit, "%d", tag);
        key->mLabel()->SetText(digit);
        button->SetBackgroundImage(PL::Image::Named("ChannelEntryBlackButton.png"));
      }
      key->SetTag(tag);
      button->SetTag(tag);
      button->AddTarget(this, [this, tag](PL::Control&) { onKeyboardAction(tag); }, PL::ControlEvent::kTouchUpInside);
      if (tag == kDotKey && !m_dotEnabled) {
        key->SetUserInteractionEnabled(false);
        key->SetAlpha(key->Alpha() - 0.5);
      }
      keyView->AddSubview(key);
      m_keys.push_back(key);
    }
  }
}

NUICustomButtonView* NUIChannelEntryView::keyWithTag(int32_t tag) const {
  for (const auto& k : m_keys)
    if (k->Tag() == tag) return k.Get();
  return nullptr;
}

std::string NUIChannelEntryView::getLabelText() const { return m_numberLabel->Text(); }

// Changes to the number after construction go through here, which keeps label, clear button and
// recorded dot in step. The text is moved into the label, so the later lines ask the label whether
// it is empty.
void NUIChannelEntryView::SetText(std::string text) {
  if (text.empty()) m_decimalIndex = 0;  // a new number starts without a recorded dot
  m_numberLabel->SetText(std::move(text));
  m_clearButton->SetHidden(m_numberLabel->Text().empty());
  m_numberLabel->SetHidden(m_numberLabel->Text().empty());
}

// Works out the new text from the one before the key. With M = 2, m = 1 and dots on, 5 gives "5",
// 7 gives "57." with the dot recorded at 3, and 1 gives "57.1", whose length 4 = M + m + 1 lets in
// nothing but back. With an early dot, the keys 5, dot, 3 give "5.3" with the dot recorded at 2,
// and a further digit is undone.
void NUIChannelEntryView::onKeyboardAction(int32_t tag) {
  const bool back = tag == kBackKey, dot = tag == kDotKey;
  if (!back && !dot && (tag < 0 || tag > 9)) return;
  const std::string before = getLabelText();
  const int32_t L = static_cast<int32_t>(PL::CharacterCount(before));
  const int32_t M = m_major, m = m_minor;
  if (L == M + m + 1 && !back) return;  // the number is complete
  const std::string d(1, static_cast<char>('0' + (back || dot ? 0 : tag)));

  // An empty number is settled here, so the code below can count on L being at least 1. Back has
  // nothing to remove. SetText with a digit leaves a recorded dot alone, since it resets it only
  // for empty text.
  if (L == 0) {
    if (dot) m_decimalIndex = 1;
    else if (!back) SetText(d);
    return;
  }
  const bool hasDot = before.find('.') != std::string::npos;
  std::string text = before;
  if (back) {
    // The character count is turned into a byte offset so that a last character of several bytes
    // is removed whole.
    text.erase(PL::ByteOffsetOfCharacter(text, static_cast<size_t>(L - 1)));
  } else if (dot) {
    if (!hasDot) {
      text += ".";
      m_decimalIndex = static_cast<uint16_t>(L + 1);
    }
  } else if (L == M - 1 && m_dotEnabled) {
    // This digit fills the last major place, so the dot is added at once. If a dot was typed
    // earlier, the digit belongs to the minor part instead.
    if (hasDot) {
      text += d;
    } else {
      text += d + ".";
      m_decimalIndex = static_cast<uint16_t>(L + 2);
    }
  } else if (L != M || hasDot) {
    text += d;
  } else if (m_dotEnabled) {
    // Reached at exactly M characters with no dot, for instance after back has taken the dot from
    // "57.": typing 1 then gives "57.1" in one step. With dots off the text stays as it was.
    text += "." + d;
    m_decimalIndex = static_cast<uint16_t>(L + 1);
  }
  // The minor part was full already.
  const int32_t t = m_decimalIndex;
  // L is the length before the key, so L - t is the number of minor digits already there. For
  // "5.3" that is 3 - 2 = 1, equal to m = 1, and the added digit is dropped. A dot recorded by
  // this same key gives a negative difference, so it is never undone.
  if (t != 0 && L - t == m && !back) text = before;
  SetText(std::move(text));
}

void NUIChannelEntryView::onClearAction() { SetText(std::string()); }

void NUIChannelEntryView::onGoAction() {
  // The receiver may release this view during the call; the extra reference keeps the members
  // valid for the SetText at the end.
  PL::Ref<NUIChannelEntryView> hold(this);
  std::string text = getLabelText();
  if (m_mode == EChannelEntryHomeChannel) {
    if (m_protocol) m_protocol->handleCommand(EHomeChannelViewSetCmd, &text);
    return;
  }
  if (m_mode != EChannelEntryGuideFavorites && m_mode != EChannelEntryRemoteBar) return;
  if (text.empty()) {
    PL::Ref<NUICustomAlertView> alert;
    if (m_mode == EChannelEntryRemoteBar)
      alert = PL::Make<NUICustomAlertView>(UILocalizedString("InvalidInputAlertTitleForDefaultEntry"),
                                           UILocalizedString("InvalidInputAlertMsgForDefaultEntry"), nullptr,
                                           UILocalizedString("InvalidInputAlertFirstBtnTitleDefaultEntry"), std::nullopt);
    else
      alert = PL::Make<NUICustomAlertView>(std::nullopt, UILocalizedString("InvlidChannelNumber"), nullptr,
                                           UILocalizedString("OKText"), std::nullopt);
    alert->show();
    return;
  }
  if (m_mode == EChannelEntryRemoteBar) {
    if (m_protocol) m_protocol->handleCommand(ERemoteBarKeypadTabEnterCmd, &text);
  } else if (auto* owner = dynamic_cast<NUIChannelEntryViewOwner*>(Superview())) {
    owner->enterButtonClicked(text);
  }
  // Runs after the report, so getLabelText still returns the number during the call. The display
  // is emptied even when there was no receiver to tell.
  SetText(std::string());
}

void NUIChannelEntryView::onCancelAction() {
  PL::Ref<NUIChannelEntryView> hold(this);
  if (m_mode == EChannelEntryRemoteBar) {
    if (m_protocol) m_protocol->handleCommand(ERemoteBarKeypadTabCancelCmd, nullptr);
  } else if (m_mode == EChannelEntryGuideFavorites) {
    if (auto* owner = dynamic_cast<NUIChannelEntryViewOwner*>(Superview())) owner->cancelButtonClicked();
  } else {
    return;
  }
  SetText(std::string());
}

void NUIChannelEntryView::DrawRect(PL::GraphicsContext& context, PL::Rect rect) {
  // On the home-channel page the keys lie on the page itself: the Go button shares the keys' first row, and
  // a panel in the strip left of it ran through that row.
  if (m_mode != EChannelEntryHomeChannel && m_backgroundImage) {
    context.DrawImage(rect, m_backgroundImage.Get());
  }
  // Drawn here and not by the label, so the screen stays visible while the label is hidden. The
  // label is a direct subview, so its frame is already in this view's coordinates.
  if (m_labelBgImage) context.DrawImage(m_numberLabel->Frame(), m_labelBgImage.Get());
}

void NUIChannelEntryView::TouchesBegan(const PL::Touch&) {}
void NUIChannelEntryView::TouchesMoved(const PL::Touch&) {}
void NUIChannelEntryView::TouchesEnded(const PL::Touch&) {}
void NUIChannelEntryView::TouchesCancelled(const PL::Touch&) {}
