/*
 * Builds the panel of the full remote from a layout dictionary: the constructor makes the back
 * button and the key view, and the background picture is loaded when first drawn. The back button
 * and touches outside the panel leave as commands through the protocol object, and are dropped
 * when it is null. HitTest and TouchesBegan work as a pair: the first claims points just above the
 * panel, the second reports them as outside touches.
 */
#include "Remote/NUIRCContainerView.h"

#include "Common/UILayout.h"
#include "platform/ui/GraphicsContext.h"

namespace {
// A key that is missing or holds something other than a dictionary gives the shared empty one.
// That one is static because the result is returned by reference and must outlive the call.
const PL::Value& SubDictionary(const PL::Value& dict, const char* key) {
  static const PL::Value kEmpty{PL::Value::DictType{}};
  const PL::Value* v = dict.Find(key);
  return v && v->IsDict() ? *v : kEmpty;
}
}  // namespace

NUIRCContainerView::NUIRCContainerView(const std::vector<PL::Ref<PL::Object>>& remoteArray, bool isTuner,
                                       NUIViewSwitching* protocolObject, const PL::Value& sizeDictionary)
    : PL::View(UIGetRectFromDictionary(sizeDictionary.Find("FrameBounds"), EControlAlignmentScale)),
      m_protocol(protocolObject) {
  SetAlpha(0.75);
  m_backButton = PL::Make<PL::Button>(PL::Button::Type::Custom,
                                      UIGetRectFromDictionary(sizeDictionary.Find("BackButtonBounds"), EControlAlignmentNone));
  m_backButton->SetImage(PL::Image::Named("favorites_back_button.png"));
  m_backButton->SetBackgroundColor(PL::Color::Clear());
  m_backButton->AddTarget(this, [this](PL::Control&) { backButtonClicked(); }, PL::ControlEvent::kTouchUpInside);
  AddSubview(m_backButton);
  m_remoteControlView =
      PL::Make<NUIRemoteControlView>(remoteArray, isTuner, protocolObject, SubDictionary(sizeDictionary, "NUIRemoteControlView"));
  AddSubview(m_remoteControlView);
}

NUIRCContainerView::~NUIRCContainerView() {
  if (m_remoteControlView) m_remoteControlView->RemoveFromSuperview();
}

void NUIRCContainerView::backButtonClicked() {
  if (m_protocol) m_protocol->handleCommand(ERemoteBarBackCmd, nullptr);
}

PL::View* NUIRCContainerView::HitTest(PL::Point p) {
  // The band is tested on y alone, whatever the x. With kTouchBand at 70, a point at y = -30
  // returns this view and one at y = -71 goes to the usual test. A hidden, disabled or almost
  // transparent panel claims no band.
  if (!IsHidden() && IsUserInteractionEnabled() && Alpha() >= 0.01 && p.y >= -kTouchBand && p.y <= 0) return this;
  return PL::View::HitTest(p);
}

void NUIRCContainerView::TouchesBegan(const PL::Touch& t) {
  if (!PointInside(t.LocationIn(this)) && m_protocol) m_protocol->handleCommand(ERemoteBarTouchOutsideCmd, nullptr);
}

// Touches that end up on the panel stop here.
void NUIRCContainerView::TouchesMoved(const PL::Touch&) {}
void NUIRCContainerView::TouchesEnded(const PL::Touch&) {}
void NUIRCContainerView::TouchesCancelled(const PL::Touch&) {}

void NUIRCContainerView::DrawRect(PL::GraphicsContext& context, PL::Rect) {
  // Loaded once and kept; if loading gives null, the next draw tries again.
  if (!m_backgroundImage) m_backgroundImage = PL::Image::Named("favorites_remote_bkgrnd.png");
  if (m_backgroundImage) context.DrawImage(Bounds(), m_backgroundImage.Get());
}
