// NUIHomeChannelView: the keypad page on which the user types the home channel number. The keypad (home
// channel mode, dot enabled, five digits before and after the dot) sends 55 with the typed text on Go;
// return sends 54. Main thread only.
#pragma once

#include <string>

#include "Archive/SettingsRecords.h"
#include "Common/NUICustomButtonView.h"
#include "Remote/NUIChannelEntryView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIViewSwitching;

class NUIHomeChannelView final : public PL::View {
 public:
  // initWithProtocolObject:AndData:AndSizeDictionary: (the page's layout entry as the settings controller hands it).
  NUIHomeChannelView(NUIViewSwitching* protocolObject, NUISettingsViewData* data, const PL::Value& sizeDict);
  std::string ClassName() const override { return "NUIHomeChannelView"; }

  void onSettingsReturnAction();
  void DrawRect(PL::GraphicsContext& context, PL::Rect rect) override;

  NUIViewSwitching* mProtocolObject;
  PL::Ref<PL::Image> mBgImage, mHeaderBgImage;
  PL::Ref<NUICustomButtonView> mReturnButton;
  PL::Ref<PL::Label> mTitleLabel;
  PL::Ref<NUIChannelEntryView> mChannelEntryView;
};
