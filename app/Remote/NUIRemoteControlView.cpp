/*
 * Turns a list of remote keys into carousel buttons and taps on them into commands. The
 * constructor makes the carousel first, then one of two fill methods, chosen by isTuner, adds an
 * item per matching entry and finally calls initializeCarousel. The tag given to each item is what
 * ties a tap back to its key: onCarouselButtonAction reads it from the button and passes it on.
 */
#include "Remote/NUIRemoteControlView.h"

#include "Common/UILayout.h"
#include "Common/UIText.h"
#include "Remote/NUIRemoteItems.h"
#include "platform/ui/Image.h"

NUIRemoteControlView::NUIRemoteControlView(const std::vector<PL::Ref<PL::Object>>& remoteArray, bool isTuner,
                                           NUIViewSwitching* protocolObject, const PL::Value& sizeDictionary)
    : PL::View(UIGetRectFromDictionary(sizeDictionary.Find("FrameBounds"), EControlAlignmentScale)),
      m_remoteArray(remoteArray),
      m_protocol(protocolObject),
      m_isTuner(isTuner) {
  SetBackgroundColor(PL::Color::Clear());
  // The carousel is placed in this view's own coordinates, so it takes the frame's size but starts
  // at 0,0.
  const PL::Rect bounds(0, 0, Frame().Width(), Frame().Height());
  m_carousel = PL::Make<NUICarouselView>(bounds, this, true, false);
  AddSubview(m_carousel);
  if (m_isTuner)
    initRemoteForTuner();
  else
    initRemoteButtonsForIrDevice();
}

NUIRemoteControlView::~NUIRemoteControlView() {
  if (m_carousel) m_carousel->RemoveFromSuperview();
}

void NUIRemoteControlView::setButtonDetailsForTunerRemote(const PL::Object* object, int32_t tag) {
  const auto* item = dynamic_cast<const NUITunerRemoteItem*>(object);
  if (!item) return;
  NCarouselItem c;
  c.itemTitle = item->mCommandName();
  c.itemImage = PL::Image::Named(item->mImageName());
  c.itemTag = tag;
  m_carousel->addItem(c);
}

void NUIRemoteControlView::initRemoteForTuner() {
  for (const auto& object : m_remoteArray) {
    const auto* item = dynamic_cast<const NUITunerRemoteItem*>(object.Get());
    if (item) setButtonDetailsForTunerRemote(item, item->mCommandType());
  }
  // Called once, after the loop has added all the items.
  m_carousel->initializeCarousel();
}

void NUIRemoteControlView::setButtonDetailsForIrRemote(const PL::Object* object, int32_t index) {
  const auto* item = dynamic_cast<const NUIIrRemoteItem*>(object);
  if (!item) return;
  SE_RCIL::ISE_RemoteCommand* command = item->mRemoteCommand();
  NCarouselItem c;
  // The tag is the position in m_remoteArray, not the count of buttons. If entry 1 of three is of
  // another kind, the buttons are tagged 0 and 2 and still point at their own entries.
  c.itemTag = index;
  if (UIIsStringValid(item->mCommandName())) {
    c.itemTitle = *item->mCommandName();
  } else if (command) {
    const CSE_UAL_Desc8 name = command->GetName();
    // Built from pointer and length, so no terminating zero is needed; a null pointer gives an
    // empty title.
    c.itemTitle = name.Data() ? std::string(name.Data(), name.Length()) : std::string();
  }
  if (UIIsStringValid(item->mImageName())) {
    c.itemImage = PL::Image::Named(*item->mImageName());
  } else if (command) {
    const CSE_UAL_Desc8& icon = command->GetIcon();
    const std::string key = icon.Data() ? std::string(icon.Data(), icon.Length()) : std::string();
    // Find's result is checked, so an icon key without a picture falls back to the unknown
    // picture.
    c.itemImage = PL::Image::Find(UIGetImageNameFromRemoteIconKey(key));
    if (!c.itemImage) c.itemImage = PL::Image::Named(kUnknownPicture);
  }
  m_carousel->addItem(c);
}

void NUIRemoteControlView::initRemoteButtonsForIrDevice() {
  for (size_t i = 0; i < m_remoteArray.size(); ++i) setButtonDetailsForIrRemote(m_remoteArray[i].Get(), static_cast<int32_t>(i));
  m_carousel->initializeCarousel();
  // Tests the list itself, not the number of buttons made: a list holding only entries of another
  // kind shows an empty carousel without the text.
  if (!m_remoteArray.empty()) return;
  const PL::Rect c = m_carousel->Frame();
  // A band 50 high, centred vertically, with 10 points free on each side. For a carousel of 300 by
  // 200 at 0,0 this gives x 10, y 75 and width 280.
  m_noRemoteLabel = PL::Make<PL::Label>(PL::Rect(c.X() + 10, c.Y() + (c.Height() - 50) / 2, c.Width() - 20, 50));
  m_noRemoteLabel->SetBackgroundColor(PL::Color::Clear());
  m_noRemoteLabel->SetTextColor(PL::Color::WhiteColor());
  m_noRemoteLabel->SetFont(PL::Font::BoldSystem(20));
  m_noRemoteLabel->SetAlignment(PL::TextAlignment::Center);
  m_noRemoteLabel->SetNumberOfLines(2);
  m_noRemoteLabel->SetText(UILocalizedString("RemoteViewNoRemoteText"));
  AddSubview(m_noRemoteLabel);
}

void NUIRemoteControlView::onCarouselButtonAction(PL::Button* button) {
  if (!button || !m_protocol) return;
  // The command gets the address of this local, which is valid only during the call; a receiver
  // that needs the value later must copy it.
  int32_t data = button->Tag();
  m_protocol->handleCommand(m_isTuner ? ERemoteBarTunerButtonCmd : ERemoteBarIrButtonCmd, &data);
}
