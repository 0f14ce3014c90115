// The full remote's key view: a two-row carousel with one button per key of the device's remote list, or
// the four keys of the tuner remote.
//
// Tuner (isTuner): each NUITunerRemoteItem gives a button titled with its label, showing its picture,
// tagged with its kind of key (1 up, 2 down, 3 last channel, 4 keypad); a tap sends
// ERemoteBarTunerButtonCmd (104) with a pointer to that kind. IR: item i gives a button tagged i, titled
// with the view manager's label when it is a valid text, else the command's own name; its picture is the
// view manager's picture when named, else the command's icon picture ("RMT" + key + ".png") or
// "RMTUNKNOWN.png" when that is missing, and none without a command; a tap sends ERemoteBarIrButtonCmd (103)
// with a pointer to the index. An empty IR list shows "RemoteViewNoRemoteText" over the empty carousel.
// Entries of the other kind are left out (their index is not reused).
//
// The items are shared with the view manager (references are held while the view lives). The view
// manager is not retained. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Remote/NUICarouselView.h"
#include "ViewManager/ViewCommands.h"
#include "platform/ui/Label.h"
#include "platform/ui/Value.h"
#include "platform/ui/View.h"

class NUIRemoteControlView : public PL::View, public NUICarouselViewDelegate {
 public:
  static constexpr const char* kUnknownPicture = "RMTUNKNOWN.png";

  // Frame from the dictionary's "FrameBounds" (scaled to the screen).
  NUIRemoteControlView(const std::vector<PL::Ref<PL::Object>>& remoteArray, bool isTuner,
                       NUIViewSwitching* protocolObject, const PL::Value& sizeDictionary);
  ~NUIRemoteControlView() override;
  std::string ClassName() const override { return "NUIRemoteControlView"; }

  void initRemoteForTuner();
  void initRemoteButtonsForIrDevice();
  // Adds the carousel item of one key.
  void setButtonDetailsForTunerRemote(const PL::Object* item, int32_t tag);
  void setButtonDetailsForIrRemote(const PL::Object* item, int32_t index);
  void onCarouselButtonAction(PL::Button* button) override;

  const std::vector<PL::Ref<PL::Object>>& mRemoteArray() const { return m_remoteArray; }
  NUIViewSwitching* mProtocolObject() const { return m_protocol; }
  bool mIsTuner() const { return m_isTuner; }
  NUICarouselView* mCarouselView() const { return m_carousel.Get(); }
  // The "no remote" text, or null.
  PL::Label* noRemoteLabel() const { return m_noRemoteLabel.Get(); }

 private:
  std::vector<PL::Ref<PL::Object>> m_remoteArray;
  NUIViewSwitching* m_protocol;
  bool m_isTuner;
  PL::Ref<NUICarouselView> m_carousel;
  PL::Ref<PL::Label> m_noRemoteLabel;
};
