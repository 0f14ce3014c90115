/*
 * Turns the pictures of a remote-control skin and their per-key-state looks from JSON into
 * numbered property sets, then links each picture to its looks. Each GetInstance runs Init over
 * the key table that its class returns from GetLocalKeyDetails; a set of states then also builds
 * the objects under "State" and files them in an array indexed by key state. A drawing asset
 * starts without a set, so GetImageState answers null until LoadState has found one through the
 * container's maps.
 */
#include "RCIL/DrawingAsset.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "Base/InterfaceTable.h"
#include "RCIL/RCILResults.h"

namespace SE_RCIL {
namespace {

using SE_RCIL_KEY::Int;
using SE_RCIL_KEY::Marker;
using SE_RCIL_KEY::Path;
using SE_RCIL_KEY::Text;

// Path rows with Text, such as "Font:facename", must hold plain text, because GetChildKeyValue
// does not try the {"content": text} form that the plain Text rows accept. "align" is the last row
// before the end marker, so its store decides whether Init succeeds; appending a row passes that
// role to the new one.
const _KEY_TABLE_NODE_X g_axImageListKeyTable[] = {
    {0, "", Marker},
    {1, "Image", Text},
    {2, "count", Int},
    {3, "StretchType:type", Path | Text},
    {4, "id", Text},
    {5, "ImageStateRef", Text},
    {6, "TextStateRef", Text},
    {7, "type", Text},
    {8, "Margins:left", Path | Int},
    {9, "Margins:right", Path | Int},
    {10, "Margins:top", Path | Int},
    {11, "Margins:bottom", Path | Int},
    {12, "vertical", Text},
    {13, "Font:height", Path | Int},
    {14, "Font:weight", Path | Int},
    {15, "Font:facename", Path | Text},
    {16, "align", Text},
    {17, "", Marker},
};

const _KEY_TABLE_NODE_X g_axImageStateKeyTable[] = {
    {0, "", Marker}, {1, "index", Int}, {2, "offsetX", Int}, {3, "offsetY", Int},
    {4, "type", Text}, {5, "color", Text}, {6, "", Marker},
};

// "State" has no row here because it holds objects rather than a value; Build reads it separately.
const _KEY_TABLE_NODE_X g_axImageStatesKeyTable[] = {
    {0, "", Marker},
    {1, "id", Text},
    {2, "", Marker},
};

// The order must follow E_RemoteKeyState, since FetchRemoteKeyState returns the index of the
// matching text as the key state.
const char* const kKeyStateNames[KEY_STATE_COUNT] = {
    "Normal", "Normal;Hot", "Pressed;Hot", "Normal;Selected", "Normal;Selected;Hot", "Pressed;Selected;Hot", "Disabled",
};

// N is deduced from the array and counts both markers, so a table can grow without a separate
// count to maintain. The image-list table gives 18, from which Init reads rows 1 to 16.
template <size_t N>
SE::SE_Result Table(const _KEY_TABLE_NODE_X (&t)[N], const _KEY_TABLE_NODE_X*& table, uint32_t& rows) {
  table = t;
  rows = static_cast<uint32_t>(N);
  return SE_RCIL_OK;
}

}  // namespace

// ---- CSE_ImageState

CSE_ImageState* CSE_ImageState::GetInstance(const SE_Json::SE_Value* object) {
  if (!object) return nullptr;
  return SE_MakeInit<CSE_ImageState>([&](CSE_ImageState* s) { return SE::SE_Succeeded(s->Init(object)); }).Detach();
}

// The base class answers for PropSet only, so the override lists that id again beside its own.
SE::SE_Result CSE_ImageState::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_ImageState> kInterfaces[] = {
      SE_As<ISE_SMPropSet>(SE_RCIL_IID::PropSet), SE_As<ISE_ImageState>(SE_RCIL_IID::ImageState)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_ImageState::GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const {
  return Table(g_axImageStateKeyTable, table, rows);
}

// ---- CSE_ImageStates

CSE_ImageStates* CSE_ImageStates::GetInstance(const SE_Json::SE_Value* object) {
  if (!object) return nullptr;
  return SE_MakeInit<CSE_ImageStates>([&](CSE_ImageStates* s) { return SE::SE_Succeeded(s->Build(object)); }).Detach();
}

SE::SE_Result CSE_ImageStates::Build(const SE_Json::SE_Value* object) {
  SE::SE_Result result = Init(object);
  std::unique_ptr<SE_Json::SE_Value> states(object->get("State", nullptr));
  if (!states) return result;
  // "State" may be a single object, which is treated like a list of one. An empty array files
  // nothing and leaves Init's result as the answer.
  if (states->isArray()) {
    const uint32_t n = states->size();
    for (uint32_t i = 0; i < n; ++i) {
      // The element is freed at the end of each pass, which is fine because the state built from
      // it keeps no pointer into the JSON.
      std::unique_ptr<SE_Json::SE_Value> one(states->get(i, nullptr));
      result = CreateImageState(one.get());
    }
  } else {
    result = CreateImageState(states.get());
  }
  return result;
}

SE::SE_Result CSE_ImageStates::SE_GetOtherInterface(uint32_t id, void** out) {
  // The ImageStates id yields the concrete class, and FindStates depends on this row to get from a
  // map's property set back to the set of states.
  static constexpr SE_InterfaceRow<CSE_ImageStates> kInterfaces[] = {
      SE_As<ISE_SMPropSet>(SE_RCIL_IID::PropSet), SE_As<CSE_ImageStates>(SE_RCIL_IID::ImageStates)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_ImageStates::GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const {
  return Table(g_axImageStatesKeyTable, table, rows);
}

SE::SE_Result CSE_ImageStates::FetchImageState(E_RemoteKeyState state, ISE_ImageState** out) {
  // The range check must come before the array access. On failure *out is left as it was.
  if (!out || state >= KEY_STATE_COUNT || !m_states[state]) return SE_RCIL_FAIL;
  *out = SE_Ref<ISE_ImageState>(m_states[state]).Detach();
  return SE_RCIL_OK;
}

SE::SE_Result CSE_ImageStates::FetchRemoteKeyState(const CSE_UAL_Desc8& text, E_RemoteKeyState& out) {
  for (uint32_t i = 0; i < KEY_STATE_COUNT; ++i) {
    // The whole text must match, including the order of its parts: "Normal;Hot" passes over entry
    // 0 and gives 1, while "Hot;Normal" matches nothing.
    if (text.Length() == std::strlen(kKeyStateNames[i]) && text == kKeyStateNames[i]) {
      out = static_cast<E_RemoteKeyState>(i);
      return SE_RCIL_OK;
    }
  }
  return SE_RCIL_FAIL;
}

SE::SE_Result CSE_ImageStates::CreateImageState(const SE_Json::SE_Value* object) {
  if (!object) return SE_RCIL_OK;
  // Adopt takes over the reference that GetInstance returned, so each early return below releases
  // the new state.
  SE_Ref<CSE_ImageState> state = SE_Ref<CSE_ImageState>::Adopt(CSE_ImageState::GetInstance(object));
  if (!state) return SE_RCIL_OK;
  CSE_UAL_Desc8 type;
  E_RemoteKeyState key = KEY_STATE_NORMAL;
  if (!state->GetTextProperty(CSE_ImageState::kType, type) || SE::SE_Failed(FetchRemoteKeyState(type, key)))
    return SE_RCIL_FAIL;
  // A second state with "type" "Pressed;Hot" finds slot 2 taken and is dropped here.
  if (m_states[key]) return SE_RCIL_FAIL;
  m_states[key] = SE_Ref<ISE_ImageState>(state.Get());
  return SE_RCIL_OK;
}

// ---- CSE_DrawingAsset

CSE_DrawingAsset* CSE_DrawingAsset::GetInstance(const SE_Json::SE_Value* object) {
  if (!object) return nullptr;
  return SE_MakeInit<CSE_DrawingAsset>([&](CSE_DrawingAsset* a) { return SE::SE_Succeeded(a->Init(object)); }).Detach();
}

SE::SE_Result CSE_DrawingAsset::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_DrawingAsset> kInterfaces[] = {
      SE_As<ISE_SMPropSet>(SE_RCIL_IID::PropSet), SE_As<ISE_DrawingAsset>(SE_RCIL_IID::DrawingAsset)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_DrawingAsset::GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const {
  return Table(g_axImageListKeyTable, table, rows);
}

// The reference added by FetchImageState passes straight to the caller, who has to release it.
ISE_ImageState* CSE_DrawingAsset::GetImageState(E_RemoteKeyState state) {
  if (!m_states) return nullptr;
  ISE_ImageState* out = nullptr;
  return SE::SE_Succeeded(m_states->FetchImageState(state, &out)) ? out : nullptr;
}

SE_Ref<CSE_ImageStates> CSE_DrawingAsset::FindStates(ISE_RemoteMapContainer* container, int32_t id, _MAP_TYPE_E map) {
  CSE_UAL_Desc8 name;
  if (!GetTextProperty(id, name)) return SE_Ref<CSE_ImageStates>();
  void* element = nullptr;
  // The cast holds only for maps whose elements are property sets, so map must be one of the
  // image-state or text-state maps and not one of the text maps. The element still belongs to the
  // map; the query below obtains the reference that the asset keeps.
  if (SE::SE_Failed(container->GetMapElement(map, &name, &element)) || !element) return SE_Ref<CSE_ImageStates>();
  return SE_QueryInterface<CSE_ImageStates>(static_cast<ISE_SMPropSet*>(element), SE_RCIL_IID::ImageStates);
}

void CSE_DrawingAsset::LoadState(ISE_RemoteMapContainer* container) {
  // Resetting first means that a null container or a failed search leaves no set from an earlier
  // load.
  m_states.Reset();
  if (!container) return;
  m_states = FindStates(container, kImageStateRef, MAP_IMAGE_STATE);
  // The fallback runs when "ImageStateRef" is absent and also when it names a set that the
  // image-state map does not have.
  if (!m_states) m_states = FindStates(container, kTextStateRef, MAP_TEXT_STATE);
}

}  // namespace SE_RCIL
