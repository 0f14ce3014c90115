#include "Account/NUIConnectView.h"

#include "platform/ui/Bundle.h"

namespace {
// The rectangle of a layout control entry (zero without one).
PL::Rect RectOf(const PL::Value& sizeDict, const char* control) {
  const PL::Value* e = sizeDict.Find(control);
  if (!e) return {};
  auto num = [e](const char* key) {
    const PL::Value* v = e->Find(key);
    return v ? v->AsReal() : 0.0;
  };
  return PL::Rect(num("XOffset"), num("YOffset"), num("Width"), num("Height"));
}
}  // namespace

NUIConnectView::NUIConnectView(const std::string& textKey, NUIViewManager* protocolObject, const PL::Value& sizeDict)
    : PL::View(RectOf(sizeDict, "ViewRect")), mProtocolObject(protocolObject), mSizeDict(sizeDict) {
  SetBackgroundColor(PL::Color::Black());
  mLabel = PL::Make<PL::Label>(RectOf(sizeDict, "Label"));
  AddSubview(mLabel);
  mCancelButton = PL::Make<PL::Button>(PL::Button::Type::Custom, RectOf(sizeDict, "CancelButton"));
  mCancelButton->SetTitle(PL::Bundle::Main().LocalizedString("CancelText"));
  AddSubview(mCancelButton);
  setLabelText(textKey);
}

void NUIConnectView::setLabelText(const std::string& textKey) {
  mTextKey = textKey;
  mLabel->SetText(PL::Bundle::Main().LocalizedString(textKey));
}

void NUIConnectView::hideCancelBtn(bool hide) { mCancelButton->SetHidden(hide); }
