/*
 * Turns two JSON files of a remote, Remote.json and Skin.json, into lookup maps and a tree of
 * layouts and controls with their pictures. Remote.json gives the key codes, display strings,
 * shortcuts and the names of the layouts to use; Skin.json gives the assets, the states and the
 * layouts of those names, so Remote.json has to be loaded first. Once the skin is parsed, a second
 * pass lets layouts and controls find their pictures by name through the skin object, which serves
 * as their map container. Queries then go from a key to its command text, and from there to a
 * control, a display name or a shortcut.
 */
#include "RCIL/RemoteSkin.h"

#include <memory>
#include <new>

#include "Base/InterfaceTable.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteControlHelper.h"

namespace SE_RCIL {
namespace {

using SE_Json::SE_Value;
using ValuePtr = std::unique_ptr<SE_Value>;

using SE_RCIL_KEY::Int;
using SE_RCIL_KEY::Marker;
using SE_RCIL_KEY::Text;

// GetLocalKeyDetails hands out a pointer to this table and its row count, so it must have static
// storage. The ids run without a gap from the opening marker row to the closing one.
const _KEY_TABLE_NODE_X g_axLayoutKeyTable[] = {
    {0, "", Marker},
    {1, "id", Text},
    {2, "backgroundID", Text},
    {3, "", Marker},
};

// Laid out like the layout table: named rows between two marker rows. Position and size are read
// as integers, everything else as text.
const _KEY_TABLE_NODE_X g_axSkinControlKeyTable[] = {
    {0, "", Marker},       {1, "id", Text},           {2, "type", Text},           {3, "flags", Text},
    {4, "text", Text},     {5, "x", Int},             {6, "y", Int},               {7, "cx", Int},
    {8, "cy", Int},        {9, "backgroundID", Text}, {10, "foregroundID", Text}, {11, "", Marker},
};

// Builds the map key from pointer and length, so no terminator is relied on. A descriptor without
// data becomes the empty key, because std::string must not be built from a null pointer.
std::string Key(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

// The caller owns the returned value. A null or non-object input gives null, so lookups can be
// chained and checked once at the end: when "KeyMaps" is absent, Member(keyMaps.get(), "KeyMap")
// is simply null as well.
ValuePtr Member(const SE_Value* object, const char* name) {
  if (!object || !object->isObject()) return nullptr;
  return ValuePtr(object->get(name, nullptr));
}

// Calls f(element) for each element of a list: an array's elements in order, or the value itself when it
// is not an array (one object stands for a list of one). Stops when f returns false.
template <class F>
void ForEachInList(const SE_Value* list, F&& f) {
  // A null list counts as empty: f is not called, and a result the caller preset stays as it was.
  if (!list) return;
  if (!list->isArray()) {
    f(list);
    return;
  }
  const uint32_t n = list->size();
  for (uint32_t i = 0; i < n; ++i) {
    // The element is freed at the end of its round, so f must copy what it wants to keep and not
    // store the pointer.
    ValuePtr element(list->get(i, nullptr));
    if (element && !f(element.get())) return;
  }
}

// The number of elements a list holds (1 for a single value).
uint32_t ListSize(const SE_Value* list) {
  if (!list) return 0;
  return list->isArray() ? list->size() : 1;
}

// The position in list of the first object whose member name has the text want, or -1.
int64_t IndexInList(const SE_Value* list, const char* name, const CSE_UAL_Desc8& want) {
  int64_t at = -1;
  int64_t i = 0;
  ForEachInList(list, [&](const SE_Value* element) {
    CSE_UAL_Desc8 text;
    // An element that lacks the member, or whose member cannot be read as text, is passed over and
    // the search goes on.
    if (SE::SE_Succeeded(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(element, name, text)) &&
        text.Length() == want.Length() && text == want) {
      at = i;
      // Stops at the first match, so of two entries with the same name the earlier one is used.
      return false;
    }
    ++i;
    return true;
  });
  return at;
}

// The element at position of list (for a single value, position 0 is the value itself and is not owned:
// *borrowed receives it and the result is null).
ValuePtr ElementAt(const SE_Value* list, int64_t position, const SE_Value** borrowed) {
  *borrowed = nullptr;
  // Accepting a negative position lets callers pass the result of IndexInList straight in: -1
  // comes out as a null *borrowed.
  if (!list || position < 0) return nullptr;
  if (!list->isArray()) {
    if (position == 0) *borrowed = list;
    return nullptr;
  }
  // For an array the result owns what *borrowed points to, so the caller has to keep it in a
  // variable for as long as it uses the borrowed pointer.
  ValuePtr v(list->get(static_cast<uint32_t>(position), nullptr));
  *borrowed = v.get();
  return v;
}

}  // namespace

// ---- CSE_RemoteSkinControl

CSE_RemoteSkinControl* CSE_RemoteSkinControl::GetInstance(const SE_Json::SE_Value* object) {
  if (!object) return nullptr;
  auto init = [&](CSE_RemoteSkinControl* c) {
    // The lock is made before Init, and a control without one is given up, because the command
    // accessors depend on it.
    c->m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
    return c->m_lock && SE::SE_Succeeded(c->Init(object));
  };
  return SE_MakeInit<CSE_RemoteSkinControl>(init).Detach();
}

SE::SE_Result CSE_RemoteSkinControl::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_RemoteSkinControl> kInterfaces[] = {
      SE_As<ISE_SMPropSet>(SE_RCIL_IID::PropSet), SE_As<ISE_RemoteSkinControl>(SE_RCIL_IID::SkinControl)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_RemoteSkinControl::GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const {
  table = g_axSkinControlKeyTable;
  rows = static_cast<uint32_t>(std::size(g_axSkinControlKeyTable));
  return SE_RCIL_OK;
}

// The reference is taken while the lock is held; otherwise SetRemoteCommand on another thread
// could release the command between reading the pointer and counting the reference. The caller
// owns the result, which is null when no command is set or the lock is not obtained.
ISE_RemoteCommand* CSE_RemoteSkinControl::GetRemoteCommand() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return g ? SE_Ref<ISE_RemoteCommand>(m_command).Detach() : nullptr;
}

// The caller gets its own reference, so the asset outlives a later LoadDrawingAssets that resets
// the member. Null when the control names no background or the name was not in the asset map.
ISE_DrawingAsset* CSE_RemoteSkinControl::GetBackgroundAsset() {
  return m_background ? SE_Ref<ISE_DrawingAsset>(m_background.Get()).Detach() : nullptr;
}

ISE_DrawingAsset* CSE_RemoteSkinControl::GetForeGroundAsset() {
  return m_foreground ? SE_Ref<ISE_DrawingAsset>(m_foreground.Get()).Detach() : nullptr;
}

// Null is refused, so a command can be replaced through this method but not removed.
SE::SE_Result CSE_RemoteSkinControl::SetRemoteCommand(ISE_RemoteCommand* command) {
  if (!command) return SE_RCIL_FAIL;
  // Must be declared before the guard: locals are destroyed in reverse order, so the lock is let
  // go first and the old command, swapped into held, is released after it. Releasing it under the
  // lock could run its destructor there.
  SE_Ref<ISE_RemoteCommand> held(command);
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_RCIL_FAIL;
  std::swap(m_command, held);  // the old command is released after the lock
  return SE_RCIL_OK;
}

namespace {
// Resolves the picture named by a text property of owner: property id to name, name to map
// element, element to asset. The map hands out an ISE_SMPropSet pointer as void*, so it has to be
// cast back to exactly that type before another interface is asked for. A missing property, an
// unknown name or a null element gives an empty reference.
SE_Ref<CSE_DrawingAsset> FindAsset(CSE_JsonPropset& owner, int32_t id, ISE_RemoteMapContainer* container) {
  CSE_UAL_Desc8 name;
  void* element = nullptr;
  if (!owner.GetTextProperty(id, name) || SE::SE_Failed(container->GetMapElement(MAP_DRAWING_ASSET, &name, &element)) ||
      !element)
    return SE_Ref<CSE_DrawingAsset>();
  SE_Ref<ISE_DrawingAsset> asset =
      SE_QueryInterface<ISE_DrawingAsset>(static_cast<ISE_SMPropSet*>(element), SE_RCIL_IID::DrawingAsset);
  // Every asset in the map is one of ours.
  return SE_Ref<CSE_DrawingAsset>(static_cast<CSE_DrawingAsset*>(asset.Get()));
}
}  // namespace

// Needs the container's asset map to be filled already, which is why the skin calls it after
// parsing. The old references are dropped first, so a null container or a name that is gone leaves
// no picture of the previous skin behind.
void CSE_RemoteSkinControl::LoadDrawingAssets(ISE_RemoteMapContainer* container) {
  m_background.Reset();
  m_foreground.Reset();
  if (!container) return;
  m_background = FindAsset(*this, kBackgroundId, container);
  m_foreground = FindAsset(*this, kForegroundId, container);
  // Runs after the lookup because the image states belong to the asset, not to the control; the
  // asset finds them through the same container.
  if (m_background) m_background->LoadState(container);
  if (m_foreground) m_foreground->LoadState(container);
}

// Matches on id and type together, so a control with the right id but another type is not found by
// key. A control lacking either property does not match.
bool CSE_RemoteSkinControl::IsButton(const CSE_UAL_Desc8& id) {
  CSE_UAL_Desc8 mine;
  CSE_UAL_Desc8 type;
  return GetTextProperty(kId, mine) && mine.Length() == id.Length() && mine == id && GetTextProperty(kType, type) &&
         type.Length() == 6 && type == "button";
}

// ---- CSE_RemoteLayout

CSE_RemoteLayout* CSE_RemoteLayout::GetInstance(const SE_Json::SE_Value* object) {
  if (!object) return nullptr;
  return SE_MakeInit<CSE_RemoteLayout>([&](CSE_RemoteLayout* l) { return SE::SE_Succeeded(l->Init(object)); }).Detach();
}

SE::SE_Result CSE_RemoteLayout::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_RemoteLayout> kInterfaces[] = {
      SE_As<ISE_SMPropSet>(SE_RCIL_IID::PropSet), SE_As<ISE_RemoteLayout>(SE_RCIL_IID::Layout)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_RCIL_OK, SE_RCIL_FAIL, SE_RCIL_FAIL});
}

SE::SE_Result CSE_RemoteLayout::GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const {
  table = g_axLayoutKeyTable;
  rows = static_cast<uint32_t>(std::size(g_axLayoutKeyTable));
  return SE_RCIL_OK;
}

ISE_DrawingAsset* CSE_RemoteLayout::GetBackgroundAsset() {
  return m_background ? SE_Ref<ISE_DrawingAsset>(m_background.Get()).Detach() : nullptr;
}

// The cast loses nothing: AddSkinControlSkin refuses a control once 65535 are held, the largest
// value a uint16_t takes.
uint16_t CSE_RemoteLayout::GetSkinControlCount() { return static_cast<uint16_t>(m_controls.size()); }

ISE_RemoteSkinControl* CSE_RemoteLayout::GetSkinControlByIndex(uint16_t index) {
  if (index >= m_controls.size()) return nullptr;
  return SE_Ref<ISE_RemoteSkinControl>(m_controls[index].Get()).Detach();
}

// Returns the first button with that id, with a reference the caller must release. The empty id is
// turned away up front, so a key whose command text is empty does not pick a button with an empty
// id.
CSE_RemoteSkinControl* CSE_RemoteLayout::GetSkinControlByID(const CSE_UAL_Desc8& id) {
  if (id.Length() == 0) return nullptr;
  for (const SE_Ref<CSE_RemoteSkinControl>& c : m_controls)
    if (c->IsButton(id)) return SE_Ref<CSE_RemoteSkinControl>(c).Detach();
  return nullptr;
}

SE::SE_Result CSE_RemoteLayout::AddSkinControlSkin(CSE_RemoteSkinControl* control) {
  // Keeps the count within what GetSkinControlCount can return and GetSkinControlByIndex can
  // address.
  if (!control || m_controls.size() >= 0xffffu) return SE_RCIL_FAIL;
  m_controls.emplace_back(control);
  return SE_RCIL_OK;
}

void CSE_RemoteLayout::LoadLayoutAssets(ISE_RemoteMapContainer* container) {
  m_background.Reset();
  if (!container) return;
  // The layout's own background is a plain picture: its image states are not looked up.
  m_background = FindAsset(*this, kBackgroundId, container);
  for (const SE_Ref<CSE_RemoteSkinControl>& c : m_controls) c->LoadDrawingAssets(container);
}

// ---- CSE_RemoteSkin

CSE_RemoteSkin* CSE_RemoteSkin::GetInstance(const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer,
                                            const CSE_UAL_Desc8& code) {
  if (deviceType.Length() == 0) return nullptr;
  // The device type is tested again on the finished object, so one whose own copy came out empty
  // is dropped and null is returned.
  return SE_MakeInit<CSE_RemoteSkin>([](CSE_RemoteSkin* s) { return s->m_deviceType.Length() != 0; }, deviceType,
                                     manufacturer, code)
      .Detach();
}

// Loads one of the two files from directory. Any return before the skin is updated, for a failed
// read or parse, leaves the present data and directory untouched.
SE::SE_Result CSE_RemoteSkin::UpdateRemoteControlData(_RCIL_TPR_DATA_TYPE_E kind, const CSE_UAL_Desc8& directory) {
  if (kind != RCIL_TPR_REMOTE_DATA && kind != RCIL_TPR_SKIN) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 path(directory);
  path.Append(kind == RCIL_TPR_REMOTE_DATA ? "/Remote.json" : "/Skin.json");
  SE_Ref<ISE_SMData> data;
  const SE::SE_Result read = ISE_RemoteControlHelper::ReadDataFromFile(path, data.Out());
  if (SE::SE_Failed(read)) return read;
  // A successful read may still give no data object (a zero-byte file); the parser then gets an
  // empty text instead of a null pointer.
  const CSE_UAL_Desc8 text = data ? CSE_UAL_Desc8(data->SE_Data(), data->SE_ActualLength()) : CSE_UAL_Desc8();
  SE_Value* parsed = nullptr;
  SE_Json::SE_JSON_Parser parser;
  const SE::SE_Result p = parser.SE_Parse(text, &parsed);
  // Takes ownership before the result is looked at, so a tree the parser handed out is freed on
  // the failing paths too.
  ValuePtr root(parsed);
  // A parse that reports success but yields no tree is turned into a failure, so the update
  // methods get a real root.
  if (SE::SE_Failed(p) || !root) return SE::SE_Failed(p) ? p : SE_RCIL_FAIL;
  if (kind == RCIL_TPR_REMOTE_DATA) return UpdateRemoteData(root.get());
  const SE::SE_Result r = UpdateRemoteSkin(root.get());
  // Runs whatever r is, because layouts may have been added before a later one failed and they
  // need their pictures. It has to follow UpdateRemoteSkin, which fills the maps that the names
  // are looked up in.
  LoadAssets();
  m_skinDirectory = directory;
  return r;
}

void CSE_RemoteSkin::LoadAssets() {
  for (const SE_Ref<CSE_RemoteLayout>& l : m_layouts) l->LoadLayoutAssets(this);
}

// The order matters: the link lookup sets m_remoteId, which the layout names are chosen by, and
// m_keyMapId, which the key maps are chosen by. "Links" is required, while "Remotes" and "KeyMaps"
// may be absent; a failure in one step keeps the later ones from running.
SE::SE_Result CSE_RemoteSkin::UpdateRemoteData(const SE_Json::SE_Value* root) {
  ValuePtr db = Member(root, "RemoteDB");
  if (!db) return SE_RCIL_FAIL;
  if (!Member(db.get(), "Links")) return SE_RCIL_FAIL;
  SE::SE_Result r = UpdateRemoteKeyMapId(db.get());
  if (SE::SE_Failed(r)) return r;
  if (ValuePtr remotes = Member(db.get(), "Remotes")) {
    r = UpdateRemoteLayoutId(remotes.get());
    if (SE::SE_Failed(r)) return r;
  }
  ValuePtr keyMaps = Member(db.get(), "KeyMaps");
  if (!keyMaps || !Member(keyMaps.get(), "KeyMap")) return r;
  return UpdateKeyMaps(db.get());
}

// Finds the link that fits this device best and takes the key map id and the remote id from it.
SE::SE_Result CSE_RemoteSkin::UpdateRemoteKeyMapId(const SE_Json::SE_Value* db) {
  ValuePtr links = Member(db, "Links");
  ValuePtr list = Member(links.get(), "Link");
  if (!list) return SE_RCIL_FAIL;
  // Candidates, most specific first.
  CSE_UAL_Desc8 candidates[4];
  // For device type "TV", manufacturer "X" and code "12" the candidates are "TV.X.12", "TV.X",
  // "TV.*.12" and "TV". The "*" is compared as plain text and is no wildcard here: the file must
  // contain it.
  candidates[0] = m_deviceType;
  candidates[0] += ".";
  candidates[0] += m_manufacturer;
  candidates[0] += ".";
  candidates[0] += m_code;
  candidates[1] = m_deviceType;
  candidates[1] += ".";
  candidates[1] += m_manufacturer;
  candidates[2] = m_deviceType;
  candidates[2] += ".*.";
  candidates[2] += m_code;
  candidates[3] = m_deviceType;
  // The outer loop goes over the candidates, so how specific a link is counts before its place in
  // the file: with "TV" listed ahead of "TV.*.12", code "12" still gets the second.
  int64_t at = -1;
  for (const CSE_UAL_Desc8& c : candidates)
    if ((at = IndexInList(list.get(), "k", c)) >= 0) break;
  if (at < 0) return SE_RCIL_FAIL;
  const SE_Value* link = nullptr;
  ValuePtr held = ElementAt(list.get(), at, &link);
  if (!link) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 keyMap;
  SE::SE_Result r = ISE_RemoteControlHelper::ExtractKeyAsString(link, reinterpret_cast<const uint8_t*>("keymap"), keyMap);
  if (SE::SE_Failed(r)) return r;
  m_keyMapId = keyMap;
  CSE_UAL_Desc8 remote;
  r = ISE_RemoteControlHelper::ExtractKeyAsString(link, reinterpret_cast<const uint8_t*>("remote"), remote);
  if (SE::SE_Failed(r)) {
    // The link of the device type alone names the remote.
    const SE_Value* general = nullptr;
    // When no link has the bare device type as its key, IndexInList gives -1 and general stays
    // null, which ends in the failure below.
    ValuePtr heldGeneral = ElementAt(list.get(), IndexInList(list.get(), "k", m_deviceType), &general);
    if (!general) return SE_RCIL_FAIL;
    r = ISE_RemoteControlHelper::ExtractKeyAsString(general, reinterpret_cast<const uint8_t*>("remote"), remote);
    if (SE::SE_Failed(r)) return r;
  }
  m_remoteId = remote;
  return SE_RCIL_OK;
}

// Collects the layout names of the chosen remote; UpdateRemoteLayouts later looks them up in the
// skin in this order.
SE::SE_Result CSE_RemoteSkin::UpdateRemoteLayoutId(const SE_Json::SE_Value* remotes) {
  m_layoutIds.clear();
  ValuePtr list = Member(remotes, "Remote");
  if (!list) return SE_RCIL_FAIL;
  // A single remote object is taken without comparing its id; the id decides only when there is an
  // array to choose from.
  const SE_Value* remote = list.get();
  ValuePtr held;
  if (list->isArray()) {
    held = ElementAt(list.get(), IndexInList(list.get(), "id", m_remoteId), &remote);
    if (!remote) return SE_RCIL_FAIL;
  }
  ValuePtr layouts = Member(remote, "Layout");
  if (!layouts || (layouts->isArray() && layouts->size() == 0)) return SE_RCIL_FAIL;
  SE::SE_Result r = SE_RCIL_FAIL;
  ForEachInList(layouts.get(), [&](const SE_Value* name) {
    CSE_UAL_Desc8 text;
    // A name that is not text ends the list and makes the result a failure; the names before it
    // stay stored.
    if (SE::SE_Failed(name->asString(text))) {
      r = SE_RCIL_FAIL;
      return false;
    }
    // One name beyond kMaxLayouts fails the call, though the names up to the limit are kept.
    if (m_layoutIds.size() >= kMaxLayouts) {
      r = SE_RCIL_FAIL;
      return false;
    }
    m_layoutIds.push_back(text);
    r = SE_RCIL_OK;
    return true;
  });
  return r;
}

// Fills the key codes, and after them the strings and shortcuts. When both the global and the own
// key map exist, the result is that of the own one; with no own map the global result stands, and
// with neither it is SE_RCIL_OK.
SE::SE_Result CSE_RemoteSkin::UpdateKeyMaps(const SE_Json::SE_Value* db) {
  ValuePtr keyMaps = Member(db, "KeyMaps");
  ValuePtr list = Member(keyMaps.get(), "KeyMap");
  if (!list) return SE_RCIL_OK;
  SE::SE_Result result = SE_RCIL_OK;
  // The global key map first, so that the remote's own entries replace its entries for the same keys.
  {
    const SE_Value* global = nullptr;
    ValuePtr held = ElementAt(list.get(), IndexInList(list.get(), "id", CSE_UAL_Desc8("Global.UEI")), &global);
    if (global) result = UpdateTextMap(Member(global, "Map").get(), "key", "cmd", m_keyCodes);
  }
  const SE_Value* own = nullptr;
  ValuePtr held;
  if (list->isArray()) {
    // The entries carry the key map id plus a suffix: id "K7" is looked up as "K7.UEI".
    CSE_UAL_Desc8 id(m_keyMapId);
    id += ".UEI";
    held = ElementAt(list.get(), IndexInList(list.get(), "id", id), &own);
  } else {
    // A single key map is used as the remote's own whatever its id. If it is the global one it is
    // applied twice, and the second pass just writes the same values again.
    own = list.get();
  }
  if (!own) return result;
  result = UpdateTextMap(Member(own, "Map").get(), "key", "cmd", m_keyCodes);
  if (SE::SE_Succeeded(result)) {
    // Display strings and shortcuts belong to the remote's own key map; their outcome does not count.
    ValuePtr strings = Member(db, "Strings");
    UpdateTextMap(Member(strings.get(), "String").get(), "cmd", "value", m_strings);
    ValuePtr shortcuts = Member(db, "Shortcuts");
    UpdateTextMap(Member(shortcuts.get(), "Shortcut").get(), "cmd", "keys", m_shortcuts);
  }
  return result;
}

// Adds the entries to map without clearing it, which is what lets the own key map overlay the
// global one: if the global map has key "A" with command "x" and the own map has "A" with "y", "A"
// ends up as "y". A missing or empty list fails. The result is that of the last entry, while
// usable entries before it are stored in either case.
SE::SE_Result CSE_RemoteSkin::UpdateTextMap(const SE_Json::SE_Value* list, const char* keyName,
                                            const char* valueName, std::map<std::string, CSE_UAL_Desc8>& map) {
  if (ListSize(list) == 0) return SE_RCIL_FAIL;
  SE::SE_Result r = SE_RCIL_FAIL;
  ForEachInList(list, [&](const SE_Value* entry) {
    CSE_UAL_Desc8 key;
    CSE_UAL_Desc8 value;
    if (SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(entry, keyName, key)) ||
        SE::SE_Failed(SE_Json::SE_JSON_Helper::ExtractKeyAsStringA(entry, valueName, value))) {
      r = SE_RCIL_FAIL;  // skipped
      return true;
    }
    map[Key(key)] = value;  // a later entry replaces an earlier one
    r = SE_RCIL_OK;
    return true;
  });
  return r;
}

// Drops what came from Skin.json and leaves the key codes, strings, shortcuts and layout names,
// which come from Remote.json. Property-set pointers got earlier from GetMapElement are not
// counted references, so they must not be used after this.
void CSE_RemoteSkin::ClearSkinData() {
  m_assets.clear();
  m_imageStates.clear();
  m_textStates.clear();
  m_layouts.clear();
}

SE::SE_Result CSE_RemoteSkin::UpdateRemoteSkin(const SE_Json::SE_Value* root) {
  // Clears before the new content is checked, so a file without "SMTheme" or "SMStyle" leaves the
  // skin empty and not a mix of old and new.
  ClearSkinData();
  ValuePtr theme = Member(root, "SMTheme");
  ValuePtr style = Member(theme.get(), "SMStyle");
  if (!style) return SE_RCIL_FAIL;
  const SE::SE_Result r = UpdateImageStyle(style.get());
  if (SE::SE_Failed(r)) return r;
  return UpdateRemoteLayouts(Member(theme.get(), "SMLayouts").get());
}

SE::SE_Result CSE_RemoteSkin::UpdateImageStyle(const SE_Json::SE_Value* style) {
  // Files a property set under the text of its property id; a later entry of the same name wins.
  auto file = [](std::map<std::string, SE_Ref<ISE_SMPropSet>>& map, CSE_JsonPropset* set, int32_t id) {
    CSE_UAL_Desc8 name;
    // The null test covers entries from which GetInstance could not make an object; they are
    // skipped like those without an id. The map takes a reference of its own, since the caller's
    // ends with its round of the loop.
    if (set && set->GetTextProperty(id, name)) map[Key(name)] = SE_Ref<ISE_SMPropSet>(set);
  };
  ValuePtr imageStates = Member(style, "ImageStates");
  ForEachInList(imageStates.get(), [&](const SE_Value* entry) {
    SE_Ref<CSE_ImageStates> set = SE_Ref<CSE_ImageStates>::Adopt(CSE_ImageStates::GetInstance(entry));
    file(m_imageStates, set.Get(), CSE_ImageStates::kId);
    return true;
  });
  ValuePtr imageList = Member(style, "ImageList");
  ForEachInList(imageList.get(), [&](const SE_Value* entry) {
    SE_Ref<CSE_DrawingAsset> asset = SE_Ref<CSE_DrawingAsset>::Adopt(CSE_DrawingAsset::GetInstance(entry));
    file(m_assets, asset.Get(), CSE_DrawingAsset::kId);
    return true;
  });
  ValuePtr textStates = Member(style, "TextStates");
  // Image states and images may be missing, but text states may not: without them the style fails
  // and UpdateRemoteSkin returns before any layout is built.
  if (ListSize(textStates.get()) == 0) return SE_RCIL_FAIL;
  ForEachInList(textStates.get(), [&](const SE_Value* entry) {
    SE_Ref<CSE_ImageStates> set = SE_Ref<CSE_ImageStates>::Adopt(CSE_ImageStates::GetInstance(entry));
    file(m_textStates, set.Get(), CSE_ImageStates::kId);
    return true;
  });
  return SE_RCIL_OK;
}

// Builds the layouts in the order of the names from Remote.json, not in file order. Without stored
// names the loop does not run and the result is a failure.
SE::SE_Result CSE_RemoteSkin::UpdateRemoteLayouts(const SE_Json::SE_Value* layouts) {
  ValuePtr list = Member(layouts, "SMLayout");
  if (!list) return SE_RCIL_FAIL;
  SE::SE_Result r = SE_RCIL_FAIL;
  for (size_t i = 0; i < m_layoutIds.size(); ++i) {
    const SE_Value* layout = nullptr;
    ValuePtr held;
    if (list->isArray()) {
      held = ElementAt(list.get(), IndexInList(list.get(), "id", m_layoutIds[i]), &layout);
    } else if (i == 0) {
      // A single layout object serves the first layout name only.
      layout = list.get();
    }
    // A name the skin does not have is skipped and leaves no gap: with names A, B and C and no B
    // in the file, C becomes layout 1.
    if (!layout) continue;
    r = UpdateRemoteLayout(layout);
  }
  return r;
}

// Builds one layout with its controls; the pictures are attached later by LoadAssets.
SE::SE_Result CSE_RemoteSkin::UpdateRemoteLayout(const SE_Json::SE_Value* object) {
  SE_Ref<CSE_RemoteLayout> layout = SE_Ref<CSE_RemoteLayout>::Adopt(CSE_RemoteLayout::GetInstance(object));
  if (!layout) return SE_RCIL_FAIL;
  if (m_layouts.size() >= kMaxLayouts) return SE_RCIL_FAIL;
  // Stored before the controls are looked at, so a layout without controls still takes its index
  // even though the call reports a failure.
  m_layouts.push_back(layout);
  ValuePtr controls = Member(object, "Control");
  if (ListSize(controls.get()) == 0) return SE_RCIL_FAIL;
  ForEachInList(controls.get(), [&](const SE_Value* entry) {
    SE_Ref<CSE_RemoteSkinControl> control =
        SE_Ref<CSE_RemoteSkinControl>::Adopt(CSE_RemoteSkinControl::GetInstance(entry));
    // An entry that makes no control is left out and the rest of the layout is still built.
    if (control) layout->AddSkinControlSkin(control.Get());
    return true;
  });
  return SE_RCIL_OK;
}

// What *element points to depends on the map: a CSE_UAL_Desc8 for key codes, strings and
// shortcuts, an ISE_SMPropSet for assets and states. The caller has to cast to that very type. The
// pointer is borrowed from the map, with no reference added, and *element is left alone when the
// key is not found.
SE::SE_Result CSE_RemoteSkin::GetMapElement(_MAP_TYPE_E map, const CSE_UAL_Desc8* key, void** element) {
  if (!key || !element) return SE_RCIL_FAIL;
  const std::string k = Key(*key);
  auto text = [&](std::map<std::string, CSE_UAL_Desc8>& m) {
    auto it = m.find(k);
    if (it == m.end()) return SE_RCIL_FAIL;
    *element = const_cast<CSE_UAL_Desc8*>(&it->second);
    return SE_RCIL_OK;
  };
  auto set = [&](std::map<std::string, SE_Ref<ISE_SMPropSet>>& m) {
    auto it = m.find(k);
    if (it == m.end()) return SE_RCIL_FAIL;
    *element = it->second.Get();
    return SE_RCIL_OK;
  };
  switch (map) {
    case MAP_KEY_CODE: return text(m_keyCodes);
    case MAP_STRING: return text(m_strings);
    case MAP_SHORTCUT: return text(m_shortcuts);
    case MAP_DRAWING_ASSET: return set(m_assets);
    case MAP_IMAGE_STATE: return set(m_imageStates);
    case MAP_TEXT_STATE: return set(m_textStates);
  }
  return SE_RCIL_FAIL;
}

// Goes from key to command text and then to the button whose id equals that text. Success means
// that the key is known, not that a control was found: for a layout index out of range or a layout
// without such a button *out is not written, so the caller should set it to null beforehand. A
// control returned carries a reference for the caller.
SE::SE_Result CSE_RemoteSkin::GetSkinControl(const CSE_UAL_Desc8& key, uint32_t layout, CSE_RemoteSkinControl** out) {
  if (!out) return SE_RCIL_FAIL;
  void* element = nullptr;
  const SE::SE_Result r = GetMapElement(MAP_KEY_CODE, &key, &element);
  if (SE::SE_Failed(r) || layout >= m_layouts.size()) return r;
  if (CSE_RemoteSkinControl* control =
          m_layouts[layout]->GetSkinControlByID(*static_cast<const CSE_UAL_Desc8*>(element))) {
    *out = control;
    return SE_RCIL_OK;
  }
  return r;
}

// Looks the key up to get its command, then uses the command as the key into both the strings and
// the shortcuts.
SE::SE_Result CSE_RemoteSkin::GetCmdNameAndShortcut(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& name,
                                                     CSE_UAL_Desc8& shortcut) {
  void* command = nullptr;
  SE::SE_Result r = GetMapElement(MAP_KEY_CODE, &key, &command);
  if (SE::SE_Failed(r)) return r;
  const CSE_UAL_Desc8* cmd = static_cast<const CSE_UAL_Desc8*>(command);
  void* display = nullptr;
  r = GetMapElement(MAP_STRING, cmd, &display);
  if (SE::SE_Failed(r)) return r;
  const CSE_UAL_Desc8& text = *static_cast<const CSE_UAL_Desc8*>(display);
  // The display string may hold more text after a semicolon, and the part before it is the name:
  // "Volume Up;Vol" has it at position 9 and gives "Volume Up". A string that starts with a
  // semicolon is taken whole, as cutting it would leave an empty name.
  const int32_t semicolon = text.Find(';');
  name = semicolon > 0 ? CSE_UAL_Desc8(text.Data(), static_cast<uint32_t>(semicolon)) : text;
  void* keys = nullptr;
  r = GetMapElement(MAP_SHORTCUT, cmd, &keys);
  // The name has been written by now, so a command without a shortcut returns a failure with name
  // filled in and shortcut unchanged.
  if (SE::SE_Failed(r)) return r;
  shortcut = *static_cast<const CSE_UAL_Desc8*>(keys);
  return SE_RCIL_OK;
}

// The index counts the layouts that were built, which can be fewer than the names in Remote.json.
// The caller owns the reference.
SE::SE_Result CSE_RemoteSkin::GetLayoutByIndex(uint16_t index, ISE_RemoteLayout** out) {
  if (!out || index >= m_layouts.size()) return SE_RCIL_FAIL;
  *out = SE_Ref<ISE_RemoteLayout>(m_layouts[index].Get()).Detach();
  return SE_RCIL_OK;
}

// Fails, leaving out unchanged, until a Skin.json has been read and parsed; afterwards it gives
// the directory of the latest one.
SE::SE_Result CSE_RemoteSkin::GetRemoteTprPath(CSE_UAL_Desc8& out) const {
  if (m_skinDirectory.Length() == 0) return SE_RCIL_FAIL;
  out = m_skinDirectory;
  return SE_RCIL_OK;
}

}  // namespace SE_RCIL
