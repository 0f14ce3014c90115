#include "Streaming/NUIInputDetails.h"

#include "Common/UIText.h"
#include "Player/Tavrabox.h"
#include "Player/VideoInput.h"
#include "SM/Base.h"
#include "TBIL/Input/TBInput.h"

namespace {
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8Of(const CSE_UAL_Desc16& text) {
  std::string out;
  const uint16_t* u = text.Data();
  const uint32_t n = text.Length();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && u[i + 1] >= 0xdc00 && u[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (u[++i] - 0xdc00);
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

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
  SE_Ref<SE::ISE_TB_VideoInputEnum> list = SE_Ref<SE::ISE_TB_VideoInputEnum>::Adopt(rawList);
  int32_t count = 0;
  if (!SE::SE_Succeeded(list->GetCount(count)) || count <= 0) return out;
  int64_t current = -1;
  uint32_t index = 0;
  if (SE::SE_Succeeded(device->GetCurrentVideoInputIndex(index))) current = index;
  for (int32_t j = 0; j < count; ++j) {
    SE::ISE_TB_VideoInput* rawInput = nullptr;
    if (!SE::SE_Succeeded(list->GetAt(static_cast<uint32_t>(j), &rawInput)) || !rawInput) continue;
    SE_Ref<SE::ISE_TB_VideoInput> input = SE_Ref<SE::ISE_TB_VideoInput>::Adopt(rawInput);
    auto d = PL::Make<NUIInputDetails>();
    CSE_UAL_Desc16 name;
    if (SE::SE_Succeeded(input->SE_GetInputDeviceName(name))) d->setMInputBrand(Utf8Of(name));
    CSE_SMValue kind;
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
        if (at >= 0 && at < count) d->setMAssociatedIndex(at);
      }
    }
    d->setMIsHighlighted(j == current);
    out.push_back(d);
  }
  return out;
}
