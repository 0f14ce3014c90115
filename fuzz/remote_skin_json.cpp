// Fuzz target: the reader of an expanded remote package's "Skin.json" (image-state sets, drawing assets,
// text states, layouts and their controls). A fixed "Remote.json" names the layouts first; the input is
// parsed as JSON and applied, the assets are linked, and every layout, control and picture is walked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Json/JsonValue.h"
#include "RCIL/RemoteSkin.h"

namespace {

// The link's "k" is the "CABLE" given to GetInstance below, and its "remote" is the id "R" of the
// remote that lists the layouts. "Main" is listed twice, so a repeated layout name is met in every
// run.
const char kRemote[] =
    R"({"RemoteDB":{"Links":{"Link":{"k":"CABLE","keymap":"K","remote":"R"}},)"
    R"("Remotes":{"Remote":{"id":"R","Layout":["Main","Extra","Main"]}},)"
    R"("KeyMaps":{"KeyMap":{"id":"K.UEI","Map":[{"key":"001","cmd":"POWER"},{"key":"002","cmd":"GUIDE"}]}}}})";

// Gives null both when parsing fails and when it succeeds without a tree; otherwise the caller
// owns the tree.
std::unique_ptr<SE_Json::SE_Value> Parse(const CSE_UAL_Desc8& text) {
  SE_Json::SE_Value* parsed = nullptr;
  SE_Json::SE_JSON_Parser parser;
  if (SE::SE_Failed(parser.SE_Parse(text, &parsed))) return nullptr;
  return std::unique_ptr<SE_Json::SE_Value>(parsed);
}

// Takes over the caller's reference to the asset and drops it at the end, so callers pass a
// getter's result straight in. Null is accepted, and a state may be missing.
void Walk(SE_RCIL::ISE_DrawingAsset* asset) {
  if (!asset) return;
  for (uint32_t s = 0; s < SE_RCIL::KEY_STATE_COUNT; ++s) {
    SE_RCIL::ISE_ImageState* state = asset->GetImageState(static_cast<SE_RCIL::E_RemoteKeyState>(s));
    if (state) state->ReleaseRef();
  }
  asset->ReleaseRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<SE_Json::SE_Value> root = Parse(CSE_UAL_Desc8(data, static_cast<uint32_t>(size)));
  if (!root) return 0;
  // Parsed once and kept for all later inputs. The text is fixed, so a null here aborts instead of
  // skipping the input.
  static const std::unique_ptr<SE_Json::SE_Value> remote = Parse(CSE_UAL_Desc8(kRemote));
  SE_RCIL::CSE_RemoteSkin* skin =
      SE_RCIL::CSE_RemoteSkin::GetInstance(CSE_UAL_Desc8("CABLE"), CSE_UAL_Desc8("MAKER"), CSE_UAL_Desc8("123"));
  if (!skin || !remote) abort();
  if (SE::SE_Failed(skin->UpdateRemoteData(remote.get()))) abort();
  // The second pass applies the same tree to a skin already filled and linked. Results are ignored
  // because the input may be refused; the checks below must hold either way.
  for (int pass = 0; pass < 2; ++pass) {
    skin->UpdateRemoteSkin(root.get());
    skin->LoadAssets();
  }
  if (skin->GetLayoutCount() > SE_RCIL::CSE_RemoteSkin::kMaxLayouts) abort();
  for (uint16_t i = 0; i < skin->GetLayoutCount(); ++i) {
    SE_RCIL::ISE_RemoteLayout* layout = nullptr;
    if (SE::SE_Failed(skin->GetLayoutByIndex(i, &layout)) || !layout) abort();
    Walk(layout->GetBackgroundAsset());
    for (uint16_t c = 0; c < layout->GetSkinControlCount(); ++c) {
      SE_RCIL::ISE_RemoteSkinControl* control = layout->GetSkinControlByIndex(c);
      if (!control) abort();
      Walk(control->GetBackgroundAsset());
      Walk(control->GetForeGroundAsset());
      control->ReleaseRef();
    }
    layout->ReleaseRef();
    SE_RCIL::CSE_RemoteSkinControl* button = nullptr;
    // Unlike the lookups by index, this one may find nothing: a layout need not have a control for
    // key "001".
    skin->GetSkinControl(CSE_UAL_Desc8("001"), i, &button);
    if (button) button->ReleaseRef();
  }
  skin->ReleaseRef();
  return 0;
}
