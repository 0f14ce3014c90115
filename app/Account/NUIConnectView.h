// NUIConnectView: the waiting screen shown while the engine initialises, while logging in and while
// connecting: one line of text (a string-table key, shown through the bundle's string table) and a cancel
// button. Its frame comes from the "ViewRect" entry of its class's layout entry, the text's from "Label",
// the button's from "CancelButton" (missing entries give zero rectangles). The spinner and the cancel
// command come with the account screens. Main thread only.
#pragma once

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewManager;

class NUIConnectView final : public PL::View {
 public:
  // initWithText:AndProtocolObject:AndSizeDict: the text key, the view manager (not retained) and the
  // layout entry of this class.
  NUIConnectView(const std::string& textKey, NUIViewManager* protocolObject, const PL::Value& sizeDict);
  std::string ClassName() const override { return "NUIConnectView"; }

  void setLabelText(const std::string& textKey);
  void hideCancelBtn(bool hide);
  void stopAnimation() {}

  // The key of the text shown.
  const std::string& TextKey() const { return mTextKey; }

  NUIViewManager* mProtocolObject;
  PL::Value mSizeDict;
  PL::Ref<PL::Label> mLabel;
  PL::Ref<PL::Button> mCancelButton;

 private:
  std::string mTextKey;
};
