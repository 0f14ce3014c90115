// Fuzz target: the reader of an expanded remote package's "Remote.json" (link choice, layout names, key
// maps, display strings and shortcuts). The input is parsed as JSON and applied to a skin; what was read
// is then looked up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Json/JsonValue.h"
#include "RCIL/RemoteSkin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SE_Json::SE_Value* parsed = nullptr;
  SE_Json::SE_JSON_Parser parser;
  if (SE::SE_Failed(parser.SE_Parse(CSE_UAL_Desc8(data, static_cast<uint32_t>(size)), &parsed)) || !parsed) return 0;
  std::unique_ptr<SE_Json::SE_Value> root(parsed);
  SE_RCIL::CSE_RemoteSkin* skin =
      SE_RCIL::CSE_RemoteSkin::GetInstance(CSE_UAL_Desc8("CABLE"), CSE_UAL_Desc8("MAKER"), CSE_UAL_Desc8("123"));
  if (!skin) return 0;
  skin->UpdateRemoteData(root.get());
  // A second reading adds to the maps and refills the layout names.
  skin->UpdateRemoteData(root.get());
  if (skin->LayoutIds().size() > SE_RCIL::CSE_RemoteSkin::kMaxLayouts) abort();
  for (const char* key : {"001", "004", "1", ""}) {
    CSE_UAL_Desc8 name, shortcut;
    skin->GetCmdNameAndShortcut(CSE_UAL_Desc8(key), name, shortcut);
    SE_RCIL::CSE_RemoteSkinControl* control = nullptr;
    skin->GetSkinControl(CSE_UAL_Desc8(key), 0, &control);
    if (control) abort();  // no layouts without a skin file
  }
  skin->ReleaseRef();
  return 0;
}
