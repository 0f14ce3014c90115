/*
 * Builds the bar once in its constructor and from then on works by touch alone. HitTest decides
 * whether the bar gets a touch; TouchesBegan then starts a drag or reports a touch outside,
 * TouchesMoved shifts the centre, and TouchesEnded stores the height that the constructor reads
 * next time. m_moveView links these handlers: while it is false, moves and releases do nothing.
 * Key taps go separately through btnClicked, which sends the button's tag as the slot.
 */
#include "Remote/NUIDVRBarView.h"

#include "Common/UILayout.h"
#include "OSAL/LogWrite.h"
#include "platform/ui/UserDefaults.h"

PL::Ref<NUIDVRBarView> NUIDVRBarView::Create(NUIViewSwitching* protocolObject,
                                             const std::vector<PL::Ref<NUIDVRBarBtnItem>>& items) {
  if (items.size() != kButtonCount) {
    SE_OSAL::SE_LogWrite("NUIDVRBarView No of buttons is not 6 (%zu): no DVR bar", items.size());
    return {};
  }
  return PL::Make<NUIDVRBarView>(Token{}, protocolObject, items);
}

// The fixed 40 points end up to the right of the last key. With width 470 and 6 keys the gap is
// (470 - 40 - 360) / 7 = 10, so the keys start at 10, 80 and so on to 360, and 50 points stay free
// after the last. Below 400 points six keys get a negative gap and overlap.
double NUIDVRBarView::KeyGap(double backgroundWidth, size_t keyCount) {
  const double n = static_cast<double>(keyCount);
  return (backgroundWidth - 40 - 60 * n) / (n + 1);
}

NUIDVRBarView::NUIDVRBarView(Token, NUIViewSwitching* protocolObject, std::vector<PL::Ref<NUIDVRBarBtnItem>> items)
    : m_protocol(protocolObject), m_items(std::move(items)) {
  m_viewDict = UIGetViewDict("NUIDVRBarView");
  const PL::Rect frame = UIGetRectFromDictionary(m_viewDict.Find("ViewRect"), EControlAlignmentCenter);
  SetFrame(frame);
  double y = PL::UserDefaults::Standard().Double(kViewCenterYKey);
  if (y == 0) y = frame.Width() / 2;
  SetCenter(PL::Point{frame.X() + frame.Width() / 2 + 20, y});
  SetBackgroundColor(PL::Color::Clear());
  // Must come after SetFrame and the loading of m_viewDict, since it reads both.
  createButtonsAndSlider();
}

void NUIDVRBarView::createButtonsAndSlider() {
  const PL::Rect frame = Frame();
  m_bgView = PL::Make<PL::ImageView>(PL::Rect(0, 0, frame.Width(), frame.Height()));
  m_bgView->SetImage(PL::Image::Named("DVRTabBG.png"));
  AddSubview(m_bgView);
  m_gripView = PL::Make<PL::ImageView>(UIGetRectFromDictionary(m_viewDict.Find("GripViewRect"), EControlAlignmentNone));
  m_gripView->SetImage(PL::Image::Named("DVRTabGrip.png"));
  AddSubview(m_gripView);

  const PL::Rect bg = m_bgView->Frame();
  const double gap = KeyGap(bg.Width(), m_items.size());
  for (size_t i = 0; i < m_items.size(); ++i) {
    const NUIDVRBarBtnItem* item = m_items[i].Get();
    const double x = bg.X() + gap + static_cast<double>(i) * (gap + 60);
    PL::Ref<PL::Button> button = PL::Make<PL::Button>(PL::Button::Type::Custom, PL::Rect(x, 8, 60, 60));
    if (item && !item->mImageName().empty()) button->SetImage(PL::Image::Named(item->mImageName()));
    button->SetTag(static_cast<int32_t>(i));
    button->AddTarget(this, [this](PL::Control& sender) { btnClicked(static_cast<PL::Button*>(&sender)); },
                      PL::ControlEvent::kTouchUpInside);
    PL::Ref<PL::Label> label = PL::Make<PL::Label>(PL::Rect(x - 5, 60, 70, 15));
    label->SetAlignment(PL::TextAlignment::Center);
    label->SetTextColor(PL::Color::WhiteColor());
    label->SetFont(PL::Font::System(10));
    label->SetBackgroundColor(PL::Color::Clear());
    if (item) label->SetText(item->mDisplayName());
    // A null item still takes up its slot, so the later keys keep their places and tags.
    if (!item || !item->mEnabled()) {
      for (PL::View* v : {static_cast<PL::View*>(button.Get()), static_cast<PL::View*>(label.Get())}) {
        v->SetUserInteractionEnabled(false);
        v->SetAlpha(0.5);
      }
    }
    AddSubview(button);
    AddSubview(label);
    m_buttons.push_back(button);
    m_labels.push_back(label);
  }

  m_volumeView = PL::Make<PL::VolumeView>(UIGetRectFromDictionary(m_viewDict.Find("VolumeViewRect"), EControlAlignmentNone));
  m_volumeView->SetBackgroundColor(PL::Color::Clear());
  AddSubview(m_volumeView);
}

void NUIDVRBarView::btnClicked(PL::Button* button) {
  if (!button || !m_protocol) return;
  int32_t slot = button->Tag();
  // slot is a local variable, so the pointer is good only until handleCommand returns.
  m_protocol->handleCommand(EDVRBarButtonCmd, &slot);
}

PL::View* NUIDVRBarView::HitTest(PL::Point p) {
  if (IsHidden() || !IsUserInteractionEnabled() || Alpha() < 0.01) return nullptr;
  if (PointInside(p)) return PL::View::HitTest(p);
  const PL::View* parent = Superview();
  const PL::Point inParent = parent ? ConvertPoint(p, parent) : p;
  if (inParent.x >= 0 && inParent.x < Frame().Width() && inParent.y >= 0 && inParent.y < kTopBand)
    return PL::View::HitTest(p);
  // Claiming the point is what brings touches outside the bar to TouchesBegan.
  return this;
}

void NUIDVRBarView::TouchesBegan(const PL::Touch& t) {
  const PL::Point p = t.LocationIn(this);
  m_moveView = false;
  if (PointInside(p)) {
    if (m_gripView && m_gripView->Frame().Contains(p)) {
      m_moveView = true;
      m_touchStartY = p.y;
    }
    return;
  }
  if (m_protocol) m_protocol->handleCommand(EDVRBarTouchOutsideCmd, nullptr);
}

void NUIDVRBarView::TouchesMoved(const PL::Touch& t) {
  if (!m_moveView) return;
  // The touch is measured in the bar's own coordinates, which move with the bar, so m_touchStartY
  // stays fixed for the whole drag. A step past the limits is dropped, not clamped: from 258 a
  // step of 5 gives 263, and the bar stays at 258.
  const double y = Center().y + (t.LocationIn(this).y - m_touchStartY);
  if (y >= kMinCenterY && y <= kMaxCenterY) SetCenter(PL::Point{Center().x, y});
}

void NUIDVRBarView::TouchesEnded(const PL::Touch&) {
  if (!m_moveView) return;
  m_moveView = false;
  PL::UserDefaults::Standard().SetDouble(kViewCenterYKey, Center().y);
}

// A cancelled drag leaves the bar where it was last moved and stores no height; the next
// TouchesBegan clears m_moveView.
void NUIDVRBarView::TouchesCancelled(const PL::Touch&) {}
