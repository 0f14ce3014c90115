/*
 * Takes a snapshot of a device's video inputs as display records. ArrayFromDevice walks the
 * device's input list once, reading name, kind, configured state and link for each entry. A failed
 * read of a single detail leaves a default in the record and does not drop the input. The records
 * hold copies, so they do not follow later changes on the device.
 */
#include "Streaming/NUIInputDetails.h"

#include "Base/Base.h"
#include "Common/UIText.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "TBIL/Input/TBInput.h"
#include "ViewManager/SMText.h"

namespace {

const char* KindKey(uint32_t kind) {
  switch (kind) {
    case 2: return "InputTypeComposite";
    case 3: return "InputTypeSVideo";
    case 4: return "InputTypeComponent";
    case 8: return "InputTypeHDMI";
    default: return "InputTypeCoaxial";
  }
}
}  // namespace

std::vector<PL::Ref<NUIInputDetails>> NUIInputDetails::ArrayFromDevice(SE::ISE_Tavrabox* device) {
  std::vector<PL::Ref<NUIInputDetails>> out;
  if (!device) return out;
  SE::ISE_TB_VideoInputEnum* rawList = nullptr;
  if (!SE::SE_Succeeded(device->GetVideoInputEnum(&rawList)) || !rawList) return out;
  // Adopt takes over the reference returned by the call, so it is released on every return path;
  // the inputs below are handled the same way.
  SE_Ref<SE::ISE_TB_VideoInputEnum> list = SE_Ref<SE::ISE_TB_VideoInputEnum>::Adopt(rawList);
  int32_t count = 0;
  if (!SE::SE_Succeeded(list->GetCount(count)) || count <= 0) return out;
  // Stays -1 when the index cannot be read, which matches no j, so no input is highlighted. The
  // 64-bit type holds any unsigned index without turning it negative.
  int64_t current = -1;
  uint32_t index = 0;
  if (SE::SE_Succeeded(device->GetCurrentVideoInputIndex(index))) current = index;
  for (int32_t j = 0; j < count; ++j) {
    SE::ISE_TB_VideoInput* rawInput = nullptr;
    if (!SE::SE_Succeeded(list->GetAt(static_cast<uint32_t>(j), &rawInput)) || !rawInput) continue;
    SE_Ref<SE::ISE_TB_VideoInput> input = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(rawInput);
    auto d = PL::Make<NUIInputDetails>();
    CSE_UAL_Desc16 name;
    if (SE::SE_Succeeded(input->SE_GetInputDeviceName(name))) d->setMInputBrand(UIUtf8FromDesc16(name));
    CSE_SMValue kind;
    // A failed read gives 0, which KindKey maps to coaxial.
    const uint32_t kindValue =
        SE::SE_Succeeded(input->SE_GetProperty(SE_TBInputProp::InputKind, kind)) ? static_cast<uint32_t>(kind) : 0;
    d->setMInputType(UILocalizedString(KindKey(kindValue)));
    d->setMConfigured(input->SE_IsConfigured() != 0);
    CSE_SMValue linked;
    if (SE::SE_Succeeded(input->SE_GetProperty(SE_TBInputProp::Linked, linked)) && static_cast<uint32_t>(linked) == 1) {
      d->setMDisabled(true);
      CSE_SMValue other;
      if (SE::SE_Succeeded(input->SE_GetProperty(SE_TBInputProp::LinkedInput, other))) {
        const auto at = static_cast<int32_t>(static_cast<uint32_t>(other));
        // With 4 inputs only 0 to 3 are kept; otherwise the index stays -1 while the input remains
        // disabled.
        if (at >= 0 && at < count) d->setMAssociatedIndex(at);
      }
    }
    d->setMIsHighlighted(j == current);
    out.push_back(d);
  }
  return out;
}
