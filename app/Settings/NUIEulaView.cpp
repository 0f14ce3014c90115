#include "Settings/NUIEulaView.h"

#include "ViewManager/NUIViewManager.h"

NUIEulaView::NUIEulaView(NUIViewManager* protocolObject) : mProtocolObject(protocolObject) {
  PL::Rect frame;
  if (protocolObject) {
    const PL::Value* entry = protocolObject->mSizeDict.Find(ClassName());
    const PL::Value* rect = entry ? entry->Find("ViewRect") : nullptr;
    if (rect) {
      auto num = [rect](const char* key) {
        const PL::Value* v = rect->Find(key);
        return v ? v->AsReal() : 0.0;
      };
      frame = PL::Rect(num("XOffset"), num("YOffset"), num("Width"), num("Height"));
    }
  }
  SetFrame(frame);
  SetBackgroundColor(PL::Color::Black());
}
