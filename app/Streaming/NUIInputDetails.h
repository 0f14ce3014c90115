// NUIInputDetails: one video input of the connected device, as the inputs overlay shows it.
//
// The view manager's streaming code fills one record per input from the device's input list before it
// opens the overlay. mAssociatedIndex names, for an input that cannot be chosen because it shares a
// connector (mDisabled), the input it is linked to; -1 for none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Object.h"

namespace SE {
class ISE_Tavrabox;
}

class NUIInputDetails : public PL::Object {
 public:
  // One record per input of the device's input list, in device order: the input's name; the localised
  // name of its kind (input property 4002: 2 composite, 3 S-video, 4 component, 8 HDMI, else coaxial);
  // configured; tied to another input (property 4043 is 1) with the linked index (property 4045) kept only
  // when it lies within the list; highlighted for the current input. Empty without a device or a list.
  static std::vector<PL::Ref<NUIInputDetails>> ArrayFromDevice(SE::ISE_Tavrabox* device);

  void setMInputType(const std::string& t) { mInputType = t; }
  void setMInputBrand(const std::string& t) { mInputBrand = t; }
  void setMInputContext(const std::string& t) { mInputContext = t; }
  void setMAssociatedIndex(int32_t i) { mAssociatedIndex = i; }
  void setMConfigured(bool c) { mConfigured = c; }
  void setMIsHighlighted(bool h) { mIsHighlighted = h; }
  void setMDisabled(bool d) { mDisabled = d; }

  std::string mInputType;     // localised name of the connector kind
  std::string mInputBrand;    // the input's name as the device reports it
  std::string mInputContext;  // a second caption text (left empty by the view manager)
  int32_t mAssociatedIndex = -1;
  bool mConfigured = false;
  bool mIsHighlighted = false;
  bool mDisabled = false;
};
