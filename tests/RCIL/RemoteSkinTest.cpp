// The skin's JSON property sets, drawing assets and image states, and the skin read from our own
// "Remote.json" and "Skin.json" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Json/JsonValue.h"
#include "RCIL/DrawingAsset.h"
#include "RCIL/RCILResults.h"
#include "RCIL/RemoteSkin.h"
#include "RemoteFixtures.h"
#include "RemoteTestSupport.h"
#include "support/TempDir.h"

namespace {

using namespace SE_RemoteTest;
using namespace SE_RCIL;

// The caller owns the returned tree, which is used after the parser, a local, is gone. A failed
// parse records a non-fatal failure that prints the text, and the pointer returned is null unless
// the parser filled it in.
std::unique_ptr<SE_Json::SE_Value> Parse(const std::string& text) {
  SE_Json::SE_Value* v = nullptr;
  SE_Json::SE_JSON_Parser p;
  EXPECT_GE(p.SE_Parse(D8(text), &v), 0) << text;
  return std::unique_ptr<SE_Json::SE_Value>(v);
}

// Folds the outcomes into one string so that a single comparison tells them apart: "<absent>" for
// a null set or a failed lookup, "<not text>" for a value of another type, otherwise the text. The
// text is copied out by S because the value holding it ends with this function.
std::string TextProp(ISE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  if (!set || set->SE_GetProperty(id, v) < 0) return "<absent>";
  const CSE_UAL_Desc8* t = v;
  return t ? S(*t) : "<not text>";
}

// Unlike TextProp, a null set, a missing property and a value that is not an integer give the same
// -999, so an expected number must differ from it.
int32_t IntProp(ISE_SMPropSet* set, int32_t id) {
  CSE_SMValue v;
  if (!set || set->SE_GetProperty(id, v) < 0 || v.Type() != CSE_SMValue::SE_TYPE_INT) return -999;
  return static_cast<int32_t>(v);
}

// Takes over the reference that a factory or getter handed out, so the result must not be released
// by hand as well. Pointers that stay raw in these tests are paired with an explicit ReleaseRef
// instead.
template <class T>
SE_Ref<T> Adopt(T* p) {
  return SE_Ref<T>::Adopt(p);
}

// ---- drawing assets and image states

TEST(RemoteDrawingAsset, PropertiesFromTheKeyTable) {
  // Mixes flat members with nested ones, which come out as properties of their own ("Margins" with
  // "left" becomes kMarginLeft), and gives "top" and "count" texts where numbers belong.
  auto json = Parse(R"({"id":"btn1","Image":{"content":"a.png"},"Margins":{"left":3,"top":"x"},"count":"abc",
                        "StretchType":{"type":"tile"},"Font":{"height":12,"facename":"Sans"},"align":7})");
  SE_Ref<CSE_DrawingAsset> a = Adopt(CSE_DrawingAsset::GetInstance(json.get()));
  ASSERT_TRUE(a);
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kId), "btn1");
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kImage), "a.png");  // the {"content": ...} form
  EXPECT_EQ(IntProp(a.Get(), CSE_DrawingAsset::kMarginLeft), 3);
  // The margins are checked with TextProp although they are numbers: IntProp would answer -999
  // both for a missing property and for one stored as text, while TextProp shows that nothing was
  // stored.
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kMarginRight), "<absent>");
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kMarginTop), "<absent>");  // wrong kind behaves as missing
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kCount), "<absent>");
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kStretchType), "tile");
  EXPECT_EQ(IntProp(a.Get(), CSE_DrawingAsset::kFontHeight), 12);
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kFontFaceName), "Sans");
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kAlign), "7");  // a number read as text, as written
  EXPECT_EQ(a->GetImageState(KEY_STATE_NORMAL), nullptr);       // no set of image states yet
  // Properties can be changed after creation.
  EXPECT_EQ(a->SE_SetProperty(CSE_DrawingAsset::kImage, CSE_SMValue(D8("b.png"))), 0);
  EXPECT_EQ(TextProp(a.Get(), CSE_DrawingAsset::kImage), "b.png");
  // Without a JSON object there is no asset at all, rather than one without properties, so callers
  // have to check the result.
  EXPECT_EQ(CSE_DrawingAsset::GetInstance(nullptr), nullptr);
}

// Asks objects of three classes which interfaces they answer to. In the table the asset answers to
// 1 and 2, the image state to 5 and the set of states to 4 and 1; the other ids asked for must
// fail and leave the output null.
TEST(RemoteDrawingAsset, InterfaceIds) {
  auto states = Parse(R"({"id":"s","State":{"type":"Normal"}})");
  auto object = Parse(R"({"id":"x"})");
  SE_Ref<CSE_DrawingAsset> asset = Adopt(CSE_DrawingAsset::GetInstance(object.get()));
  SE_Ref<CSE_ImageState> state = Adopt(CSE_ImageState::GetInstance(object.get()));
  SE_Ref<CSE_ImageStates> set = Adopt(CSE_ImageStates::GetInstance(states.get()));
  ASSERT_TRUE(asset && state && set);
  struct Case {
    const char* what;
    ISE_SMPropSet* object;
    uint32_t id;
    bool answers;
  } cases[] = {
      {"asset: property set", static_cast<ISE_SMPropSet*>(asset.Get()), 1, true},
      {"asset: drawing asset", static_cast<ISE_SMPropSet*>(asset.Get()), 2, true},
      {"asset: not a state", static_cast<ISE_SMPropSet*>(asset.Get()), 5, false},
      {"asset: no id 0", static_cast<ISE_SMPropSet*>(asset.Get()), 0, false},
      {"state: image state", static_cast<ISE_SMPropSet*>(state.Get()), 5, true},
      {"state: not an asset", static_cast<ISE_SMPropSet*>(state.Get()), 2, false},
      {"set: itself", static_cast<ISE_SMPropSet*>(set.Get()), 4, true},
      {"set: property set", static_cast<ISE_SMPropSet*>(set.Get()), 1, true},
      {"set: not a layout", static_cast<ISE_SMPropSet*>(set.Get()), 6, false},
  };
  // The objects are held as property sets so that one loop can query them. A successful query adds
  // a reference, which is given back through the same object because the output is an untyped
  // pointer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* out = nullptr;
    const SE::SE_Result r = c.object->SE_GetOtherInterface(c.id, &out);
    EXPECT_EQ(r, c.answers ? SE_RCIL_OK : SE_RCIL_FAIL);
    EXPECT_EQ(out != nullptr, c.answers);
    if (out) c.object->ReleaseRef();  // the reference the query added
    // A null output pointer fails even for an id the object does answer to.
    EXPECT_EQ(c.object->SE_GetOtherInterface(c.id, nullptr), SE_RCIL_FAIL);
  }
  // The typed views point at the right objects.
  void* out = nullptr;
  // A void pointer may only be cast back to the type it was made from, as a base class can lie at
  // another address inside the object. So id 4 is read as CSE_ImageStates and id 2 as
  // ISE_DrawingAsset, and each is compared with the same view of the original.
  ASSERT_EQ(static_cast<ISE_SMPropSet*>(set.Get())->SE_GetOtherInterface(4, &out), SE_RCIL_OK);
  EXPECT_EQ(static_cast<CSE_ImageStates*>(out), set.Get());
  set->ReleaseRef();
  ASSERT_EQ(static_cast<ISE_SMPropSet*>(asset.Get())->SE_GetOtherInterface(2, &out), SE_RCIL_OK);
  EXPECT_EQ(static_cast<ISE_DrawingAsset*>(out), static_cast<ISE_DrawingAsset*>(asset.Get()));
  asset->ReleaseRef();
}

// The last entry of "State" decides whether a set is made, while earlier bad entries are skipped.
// With Normal (index 1), Normal (index 2), Disabled, the second Normal is dropped and the set
// answers for 0 and 6 with index 1; with Normal, Normal the repeat comes last and there is no set.
// A missing "State" still gives a set, an empty one.
TEST(RemoteImageStates, StatesByKeyState) {
  struct Case {
    const char* what;
    const char* json;
    bool made;
    std::vector<uint32_t> filed;  // key states that answer
    int32_t normalIndex;          // "index" of the Normal state, when filed
  } cases[] = {
      {"one object", R"({"id":"a","State":{"type":"Pressed;Hot"}})", true, {2}, 0},
      {"every named state", R"({"id":"b","State":[{"type":"Normal","index":0},{"type":"Normal;Hot"},
        {"type":"Pressed;Hot"},{"type":"Normal;Selected"},{"type":"Normal;Selected;Hot"},
        {"type":"Pressed;Selected;Hot"},{"type":"Disabled"}]})",
       true, {0, 1, 2, 3, 4, 5, 6}, 0},
      {"a duplicate keeps the first", R"({"id":"c","State":[{"type":"Normal","index":1},{"type":"Normal","index":2},
        {"type":"Disabled"}]})",
       true, {0, 6}, 1},
      {"a duplicate as the last state: no set", R"({"id":"d","State":[{"type":"Normal"},{"type":"Normal"}]})", false,
       {}, 0},
      {"lower case is no key state", R"({"id":"e","State":{"type":"pressed;hot"}})", false, {}, 0},
      {"unknown type last", R"({"id":"f","State":[{"type":"Normal"},{"type":"Hover"}]})", false, {}, 0},
      {"no type last", R"({"id":"g","State":[{"type":"Disabled"},{"index":4}]})", false, {}, 0},
      {"no State at all", R"({"id":"h"})", true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto json = Parse(c.json);
    SE_Ref<CSE_ImageStates> set = Adopt(CSE_ImageStates::GetInstance(json.get()));
    ASSERT_EQ(static_cast<bool>(set), c.made);
    if (!set) continue;
    // Goes through the whole range of key states, so a state filed under the wrong number is
    // noticed as well as one that is missing.
    for (uint32_t k = 0; k < KEY_STATE_COUNT; ++k) {
      ISE_ImageState* state = nullptr;
      const bool filed = std::find(c.filed.begin(), c.filed.end(), k) != c.filed.end();
      EXPECT_EQ(set->FetchImageState(static_cast<E_RemoteKeyState>(k), &state), filed ? SE_RCIL_OK : SE_RCIL_FAIL) << k;
      // A failed fetch leaves the pointer null; a successful one hands over a reference that is
      // released at the end of the pass.
      if (!state) continue;
      // Key state 0 is Normal, the one whose index the table gives. In the duplicate case it has
      // to be 1, the index of the first Normal entry, not 2.
      if (k == 0) {
        EXPECT_EQ(IntProp(state, CSE_ImageState::kIndex), c.normalIndex);
      }
      state->ReleaseRef();
    }
    EXPECT_EQ(set->FetchImageState(KEY_STATE_NORMAL, nullptr), SE_RCIL_FAIL);
  }
}

// ---- the skin, read from files

class RemoteSkinTest : public ::testing::Test {
 protected:
  // The defaults match the CABLE.MAKER link of RemoteJson, so a test that passes nothing gets
  // MakerKM and MakerRemote.
  SE_Ref<CSE_RemoteSkin> Skin(const std::string& type = "CABLE", const std::string& maker = "MAKER",
                              const std::string& code = "123") {
    return Adopt(CSE_RemoteSkin::GetInstance(D8(type), D8(maker), D8(code)));
  }
  // Writes the two files (an empty text leaves a file out) and reads them in order.
  void Write(const std::string& remote, const std::string& skin) {
    // Leaving a file out does not remove one written earlier in the same test. The skin sees the
    // files only once a test calls Read, which lets a test check the state between the two reads.
    if (!remote.empty()) WriteFile(m_dir.File("Remote.json"), remote);
    if (!skin.empty()) WriteFile(m_dir.File("Skin.json"), skin);
  }
  // Passes the directory, not a file name: the kind decides whether "Remote.json" or "Skin.json"
  // is read from it.
  SE::SE_Result Read(CSE_RemoteSkin* skin, _RCIL_TPR_DATA_TYPE_E kind) {
    return skin->UpdateRemoteControlData(kind, D8(m_dir.Path()));
  }
  // Only for maps whose elements are texts (key codes, strings, shortcuts), since the untyped
  // element is cast without a check. Use MapHas for the maps that hold objects.
  static std::string MapText(CSE_RemoteSkin* skin, _MAP_TYPE_E map, const std::string& key) {
    void* element = nullptr;
    const CSE_UAL_Desc8 k = D8(key);
    if (skin->GetMapElement(map, &k, &element) < 0) return "<absent>";
    return S(*static_cast<const CSE_UAL_Desc8*>(element));
  }
  // Never looks into the element, so it works for a map of any element type. Success with a null
  // element counts as not there.
  static bool MapHas(CSE_RemoteSkin* skin, _MAP_TYPE_E map, const std::string& key) {
    void* element = nullptr;
    const CSE_UAL_Desc8 k = D8(key);
    return skin->GetMapElement(map, &k, &element) == SE_RCIL_OK && element;
  }

  // GoogleTest builds a new fixture object for each test, so each test has a TempDir of its own.
  SE_Test::TempDir m_dir;
};

// Ranks the link keys: type.maker.code, then type.maker, then type.*.code, then the type alone.
// For CABLE, MAKER and code 999 the key "CABLE.*.123" does not match, so the plain CABLE link
// gives K1 and R1. Key map and remote may come from different links: a CABLE.MAKER link without a
// remote gives K2, and R1 is taken from the CABLE link.
TEST_F(RemoteSkinTest, LinkChoice) {
  struct Case {
    const char* what;
    const char* links;
    const char* type;
    const char* maker;
    const char* code;
    const char* keymap;  // null: no link matches
    const char* remote;
  } cases[] = {
      {"type.maker beats the type alone", R"([{"k":"CABLE","keymap":"K1","remote":"R1"},
         {"k":"CABLE.MAKER","keymap":"K2","remote":"R2"}])",
       "CABLE", "MAKER", "123", "K2", "R2"},
      {"the full triple comes first", R"([{"k":"CABLE.MAKER","keymap":"K2","remote":"R2"},
         {"k":"CABLE.MAKER.123","keymap":"K3","remote":"R3"}])",
       "CABLE", "MAKER", "123", "K3", "R3"},
      {"an asterisk stands for any maker", R"([{"k":"CABLE","keymap":"K1","remote":"R1"},
         {"k":"CABLE.*.123","keymap":"K4","remote":"R4"}])",
       "CABLE", "OTHER", "123", "K4", "R4"},
      {"type.maker beats the asterisk", R"([{"k":"CABLE.*.123","keymap":"K4","remote":"R4"},
         {"k":"CABLE.MAKER","keymap":"K2","remote":"R2"}])",
       "CABLE", "MAKER", "123", "K2", "R2"},
      {"the asterisk needs the code", R"([{"k":"CABLE.*.123","keymap":"K4","remote":"R4"},
         {"k":"CABLE","keymap":"K1","remote":"R1"}])",
       "CABLE", "MAKER", "999", "K1", "R1"},
      {"no remote: the type's link names it", R"([{"k":"CABLE","keymap":"K1","remote":"R1"},
         {"k":"CABLE.MAKER","keymap":"K2"}])",
       "CABLE", "MAKER", "123", "K2", "R1"},
      {"one object stands for a list of one", R"({"k":"CABLE","keymap":"K1","remote":"R1"})", "CABLE", "MAKER",
       "123", "K1", "R1"},
      {"no link for the type", R"([{"k":"SAT","keymap":"K1","remote":"R1"}])", "CABLE", "MAKER", "123", nullptr, ""},
      {"keys compare exactly", R"([{"k":"cable","keymap":"K1","remote":"R1"}])", "CABLE", "MAKER", "123", nullptr,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SE_Ref<CSE_RemoteSkin> skin = Skin(c.type, c.maker, c.code);
    ASSERT_TRUE(skin);
    // The document holds nothing but the links. Missing remotes, key maps and strings are no
    // error, so the result depends on the link match alone.
    auto root = Parse(std::string(R"({"RemoteDB":{"Links":{"Link":)") + c.links + "}}}");
    const SE::SE_Result r = skin->UpdateRemoteData(root.get());
    // A null key map marks a row where no link matches; the update must then fail, and the row's
    // remote is not compared.
    if (!c.keymap) {
      EXPECT_EQ(r, SE_RCIL_FAIL);
      continue;
    }
    EXPECT_EQ(r, SE_RCIL_OK);
    EXPECT_EQ(S(skin->KeyMapId()), c.keymap);
    EXPECT_EQ(S(skin->RemoteId()), c.remote);
  }
}

// Follows the chain from link to data: CABLE.MAKER names the key map MakerKM, found under the id
// "MakerKM.UEI", and the remote MakerRemote, which lists the layouts. GENERIC_POWER, from the
// generic key map, must not turn up for key 001.
TEST_F(RemoteSkinTest, RemoteDataMapsAndDisplayNames) {
  Write(RemoteJson(), "");
  SE_Ref<CSE_RemoteSkin> skin = Skin();
  ASSERT_EQ(Read(skin.Get(), RCIL_TPR_REMOTE_DATA), SE_RCIL_OK);
  EXPECT_EQ(S(skin->RemoteId()), "MakerRemote");
  // The count is asserted first because the next line indexes the list. The names keep the order
  // of the file, which layout indexes later rely on.
  ASSERT_EQ(skin->LayoutIds().size(), 2u);
  EXPECT_EQ(S(skin->LayoutIds()[1]), "Extra");
  // The remote's own key map replaces the global entry for the same key; other global keys stay.
  EXPECT_EQ(MapText(skin.Get(), MAP_KEY_CODE, "001"), "POWER2");
  EXPECT_EQ(MapText(skin.Get(), MAP_KEY_CODE, "004"), "CHUP");
  EXPECT_EQ(MapText(skin.Get(), MAP_KEY_CODE, "007"), "GUIDE");
  EXPECT_EQ(MapText(skin.Get(), MAP_STRING, "POWER2"), "Power;Turns the box on or off");
  EXPECT_EQ(MapText(skin.Get(), MAP_SHORTCUT, "CHUP"), "+");

  struct Case {
    const char* key;
    SE::SE_Result result;
    const char* name;
    const char* shortcut;
  } cases[] = {
      {"001", SE_RCIL_OK, "Power", "p"},            // cut at ";"
      {"004", SE_RCIL_OK, "Ch+", "+"},              // no ";": the whole text
      {"007", SE_RCIL_FAIL, "TV Guide", "<none>"},  // no shortcut: fails after the name was set
      {"099", SE_RCIL_FAIL, "<none>", "<none>"},    // no such key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CSE_UAL_Desc8 name("<none>");
    CSE_UAL_Desc8 shortcut("<none>");
    EXPECT_EQ(skin->GetCmdNameAndShortcut(D8(c.key), name, shortcut), c.result);
    EXPECT_EQ(S(name), c.name);
    EXPECT_EQ(S(shortcut), c.shortcut);
  }
  // A display text whose part before ";" is empty is the name as it stands.
  auto odd = Parse(R"({"RemoteDB":{"Links":{"Link":{"k":"CABLE","keymap":"K","remote":"R"}},
      "KeyMaps":{"KeyMap":{"id":"K.UEI","Map":{"key":"002","cmd":"ODD"}}},
      "Strings":{"String":{"cmd":"ODD","value":";odd"}},"Shortcuts":{"Shortcut":{"cmd":"ODD","keys":"o"}}}})");
  // ODD is given a shortcut because the call fails for a command without one, as key 007 showed,
  // even when the name was found.
  SE_Ref<CSE_RemoteSkin> other = Skin();
  EXPECT_EQ(other->UpdateRemoteData(odd.get()), SE_RCIL_OK);
  CSE_UAL_Desc8 name, shortcut;
  EXPECT_EQ(other->GetCmdNameAndShortcut(D8("002"), name, shortcut), SE_RCIL_OK);
  EXPECT_EQ(S(name), ";odd");
}

// The remote data has to be read before the skin: it supplies the layout names that select layouts
// from "Skin.json" and the key map that ties keys to buttons. The directory is unknown until a
// file has been read.
TEST_F(RemoteSkinTest, LayoutsButtonsAndPictures) {
  Write(RemoteJson(), SkinJson());
  SE_Ref<CSE_RemoteSkin> skin = Skin();
  CSE_UAL_Desc8 path;
  EXPECT_EQ(skin->GetRemoteTprPath(path), SE_RCIL_FAIL);
  ASSERT_EQ(Read(skin.Get(), RCIL_TPR_REMOTE_DATA), SE_RCIL_OK);
  ASSERT_EQ(Read(skin.Get(), RCIL_TPR_SKIN), SE_RCIL_OK);
  EXPECT_EQ(skin->GetRemoteTprPath(path), SE_RCIL_OK);
  EXPECT_EQ(S(path), m_dir.Path());
  ASSERT_EQ(skin->GetLayoutCount(), 2);

  ISE_RemoteLayout* raw = nullptr;
  // With two layouts the valid indexes are 0 and 1.
  EXPECT_EQ(skin->GetLayoutByIndex(2, &raw), SE_RCIL_FAIL);  // index equal to the count
  EXPECT_EQ(skin->GetLayoutByIndex(0, nullptr), SE_RCIL_FAIL);
  ASSERT_EQ(skin->GetLayoutByIndex(0, &raw), SE_RCIL_OK);
  SE_Ref<ISE_RemoteLayout> main = Adopt(raw);
  EXPECT_EQ(TextProp(main.Get(), CSE_RemoteLayout::kId), "Main");
  SE_Ref<ISE_DrawingAsset> bg = Adopt(main->GetBackgroundAsset());
  ASSERT_TRUE(bg);
  EXPECT_EQ(TextProp(bg.Get(), CSE_DrawingAsset::kImage), "bg.png");
  // The GUIDE image counts as a control of Main, although looking up a button by its key never
  // returns it.
  ASSERT_EQ(main->GetSkinControlCount(), 3);
  EXPECT_EQ(main->GetSkinControlByIndex(3), nullptr);

  // The POWER2 button: position, pictures, and the pictures' looks.
  SE_Ref<ISE_RemoteSkinControl> power = Adopt(main->GetSkinControlByIndex(0));
  EXPECT_EQ(IntProp(power.Get(), CSE_RemoteSkinControl::kCy), 30);
  EXPECT_EQ(TextProp(power.Get(), CSE_RemoteSkinControl::kType), "button");
  EXPECT_EQ(power->GetRemoteCommand(), nullptr);  // no command tied yet
  SE_Ref<ISE_DrawingAsset> back = Adopt(power->GetBackgroundAsset());
  SE_Ref<ISE_DrawingAsset> fore = Adopt(power->GetForeGroundAsset());
  ASSERT_TRUE(back && fore);
  EXPECT_EQ(TextProp(back.Get(), CSE_DrawingAsset::kImage), "btn.png");
  // The button's picture refers to "btnStates", which defines just Normal and Pressed;Hot. The
  // offset 2 comes from the latter, and Disabled has no state to return.
  SE_Ref<ISE_ImageState> pressed = Adopt(back->GetImageState(KEY_STATE_PRESSED_HOT));
  ASSERT_TRUE(pressed);
  EXPECT_EQ(IntProp(pressed.Get(), CSE_ImageState::kOffsetX), 2);
  EXPECT_EQ(back->GetImageState(KEY_STATE_DISABLED), nullptr);
  // An "ImageStateRef" that names no set falls back to the "TextStateRef".
  SE_Ref<ISE_ImageState> disabled = Adopt(fore->GetImageState(KEY_STATE_DISABLED));
  ASSERT_TRUE(disabled);
  EXPECT_EQ(TextProp(disabled.Get(), CSE_ImageState::kColor), "#808080");

  struct Case {
    const char* what;
    const char* key;
    uint32_t layout;
    SE::SE_Result result;
    const char* control;  // id of the button found; null: none
  } cases[] = {
      {"a key's button", "001", 0, SE_RCIL_OK, "POWER2"},
      {"a global key's button", "004", 0, SE_RCIL_OK, "CHUP"},
      {"an image is never a button", "007", 0, SE_RCIL_OK, nullptr},
      {"the same command as a button on another layout", "007", 1, SE_RCIL_OK, "GUIDE"},
      {"no such layout", "001", 2, SE_RCIL_OK, nullptr},
      {"no such key", "099", 0, SE_RCIL_FAIL, nullptr},
  };
  // The result tells whether the key is known, not whether a button was found, so a caller must
  // check the pointer even on success. Key 007 means GUIDE: on layout 0 that is an image, giving
  // success with null, and on layout 1 it is a button. An unknown layout also gives success with
  // null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSE_RemoteSkinControl* control = nullptr;
    EXPECT_EQ(skin->GetSkinControl(D8(c.key), c.layout, &control), c.result);
    if (!c.control) {
      EXPECT_EQ(control, nullptr);
      continue;
    }
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(TextProp(control, CSE_RemoteSkinControl::kId), c.control);
    control->ReleaseRef();
  }
  EXPECT_EQ(skin->GetSkinControl(D8("001"), 0, nullptr), SE_RCIL_FAIL);

  // Reading the skin again rebuilds the layouts; the old ones stay usable by whoever holds them.
  ASSERT_EQ(Read(skin.Get(), RCIL_TPR_SKIN), SE_RCIL_OK);
  // Still two, not four: the second read replaces the layouts instead of adding to them. The
  // layout held in main keeps its three controls through its own reference.
  EXPECT_EQ(skin->GetLayoutCount(), 2);
  EXPECT_EQ(main->GetSkinControlCount(), 3);
}

TEST_F(RemoteSkinTest, SkinWithoutTextStatesFailsAfterTheStyles) {
  std::string skinText = SkinJson();
  // The search text must match the line break and indentation of SkinJson exactly; the assertion
  // stops the test if that layout changes.
  const size_t at = skinText.find(",\n  \"TextStates\"");
  ASSERT_NE(at, std::string::npos);
  // Cuts from the comma before "TextStates" up to and including the array's closing bracket. The
  // brace after it stays, as it closes "SMStyle", so the rest is still valid JSON.
  skinText.erase(at, skinText.find("]}", at) + 1 - at);
  ASSERT_EQ(skinText.find("TextStates"), std::string::npos);
  Write(RemoteJson(), skinText);
  SE_Ref<CSE_RemoteSkin> skin = Skin();
  ASSERT_EQ(Read(skin.Get(), RCIL_TPR_REMOTE_DATA), SE_RCIL_OK);
  EXPECT_EQ(Read(skin.Get(), RCIL_TPR_SKIN), SE_RCIL_FAIL);
  // The image-state sets and the drawing assets were filed; no layout was built.
  EXPECT_TRUE(MapHas(skin.Get(), MAP_IMAGE_STATE, "btnStates"));
  EXPECT_TRUE(MapHas(skin.Get(), MAP_DRAWING_ASSET, "btn"));
  EXPECT_FALSE(MapHas(skin.Get(), MAP_TEXT_STATE, "txtStates"));
  // The skin file still describes Main and Extra, but reading stops at the missing text states,
  // before the layouts are reached.
  EXPECT_EQ(skin->GetLayoutCount(), 0);
  // The parse succeeded, so the directory counts as read.
  CSE_UAL_Desc8 path;
  EXPECT_EQ(skin->GetRemoteTprPath(path), SE_RCIL_OK);
}

TEST_F(RemoteSkinTest, UnusualShapesAndBadFiles) {
  // Builds the names L0 to L50, one more than the 50 a remote keeps.
  std::string manyNames = "[";
  for (int i = 0; i < 51; ++i) manyNames += (i ? ",\"L" : "\"L") + std::to_string(i) + "\"";
  manyNames += "]";
  // The extra text goes inside "RemoteDB", right after "Links", so it must be empty or start with
  // a comma. The only link is for CABLE, so the remote's id is R and its own key map is "K.UEI".
  auto remoteDb = [](const std::string& rest) {
    return R"({"RemoteDB":{"Links":{"Link":[{"k":"CABLE","keymap":"K","remote":"R"}]})" + rest + "}}";
  };
  // A failed read can still leave data behind: 51 names fail with 50 kept, and a layout without
  // controls fails but is counted. Where a lone object stands in place of an array, its id is not
  // compared, so "other", "anything" and "whatever" are accepted. Rows with an empty skin text
  // leave skinResult and layouts unchecked.
  struct Case {
    const char* what;
    std::string remote;
    std::string skin;  // empty: not read
    SE::SE_Result remoteResult;
    SE::SE_Result skinResult;
    size_t layoutIds;
    uint16_t layouts;
    const char* key001;  // command of key 001, or "<absent>"
  } cases[] = {
      {"\"Remote\" as one object is that remote",
       remoteDb(R"(,"Remotes":{"Remote":{"id":"other","Layout":"A"}})"), "", SE_RCIL_OK, 0, 1, 0, "<absent>"},
      {"\"Remote\" array without the chosen id", remoteDb(R"(,"Remotes":{"Remote":[{"id":"other","Layout":"A"}]})"), "",
       SE_RCIL_FAIL, 0, 0, 0, "<absent>"},
      {"an empty \"Layout\"", remoteDb(R"(,"Remotes":{"Remote":[{"id":"R","Layout":[]}]})"), "", SE_RCIL_FAIL, 0, 0, 0,
       "<absent>"},
      {"51 layout names: 50 are kept and the read fails",
       remoteDb(R"(,"Remotes":{"Remote":[{"id":"R","Layout":)" + manyNames + "}]}"), "", SE_RCIL_FAIL, 0, 50, 0,
       "<absent>"},
      {"\"KeyMap\" as one object is the remote's own",
       remoteDb(R"(,"KeyMaps":{"KeyMap":{"id":"anything","Map":[{"key":"001","cmd":"ONE"}]}})"), "", SE_RCIL_OK, 0, 0,
       0, "ONE"},
      {"only the global key map", remoteDb(R"(,"KeyMaps":{"KeyMap":[{"id":"Global.UEI","Map":{"key":"001","cmd":"G"}}]})"),
       "", SE_RCIL_OK, 0, 0, 0, "G"},
      {"the own key map with an empty \"Map\" fails",
       remoteDb(R"(,"KeyMaps":{"KeyMap":[{"id":"K.UEI","Map":[]}]})"), "", SE_RCIL_FAIL, 0, 0, 0, "<absent>"},
      {"no \"RemoteDB\"", R"({"Links":{}})", "", SE_RCIL_FAIL, 0, 0, 0, "<absent>"},
      {"no \"Links\"", R"({"RemoteDB":{}})", "", SE_RCIL_FAIL, 0, 0, 0, "<absent>"},
      {"\"SMLayout\" as one object serves the first name only",
       remoteDb(R"(,"Remotes":{"Remote":[{"id":"R","Layout":["A","B"]}]})"),
       R"({"SMTheme":{"SMStyle":{"TextStates":{"id":"t"}},
          "SMLayouts":{"SMLayout":{"id":"whatever","Control":{"id":"X","type":"button"}}}}})",
       SE_RCIL_OK, SE_RCIL_OK, 2, 1, "<absent>"},
      {"a layout without controls is kept and fails",
       remoteDb(R"(,"Remotes":{"Remote":[{"id":"R","Layout":["A"]}]})"),
       R"({"SMTheme":{"SMStyle":{"TextStates":[{"id":"t"}]},"SMLayouts":{"SMLayout":[{"id":"A"}]}}})", SE_RCIL_OK,
       SE_RCIL_FAIL, 1, 1, "<absent>"},
      {"no layout of the names", remoteDb(R"(,"Remotes":{"Remote":[{"id":"R","Layout":["A"]}]})"),
       R"({"SMTheme":{"SMStyle":{"TextStates":[{"id":"t"}]},"SMLayouts":{"SMLayout":[{"id":"Z","Control":[{}]}]}}})",
       SE_RCIL_OK, SE_RCIL_FAIL, 1, 0, "<absent>"},
      {"no \"SMLayouts\"", remoteDb(R"(,"Remotes":{"Remote":[{"id":"R","Layout":["A"]}]})"),
       R"({"SMTheme":{"SMStyle":{"TextStates":[{"id":"t"}]}}})", SE_RCIL_OK, SE_RCIL_FAIL, 1, 0, "<absent>"},
      {"no \"SMStyle\"", remoteDb(""), R"({"SMTheme":{"SMLayouts":{}}})", SE_RCIL_OK, SE_RCIL_FAIL, 0, 0, "<absent>"},
  };
  // Each case gets its own directory and skin, so that neither files nor maps from the row before
  // can affect it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SE_Test::TempDir dir;
    WriteFile(dir.File("Remote.json"), c.remote);
    SE_Ref<CSE_RemoteSkin> skin = Skin();
    EXPECT_EQ(skin->UpdateRemoteControlData(RCIL_TPR_REMOTE_DATA, D8(dir.Path())), c.remoteResult);
    EXPECT_EQ(skin->LayoutIds().size(), c.layoutIds);
    EXPECT_EQ(MapText(skin.Get(), MAP_KEY_CODE, "001"), c.key001);
    if (c.skin.empty()) continue;
    WriteFile(dir.File("Skin.json"), c.skin);
    EXPECT_EQ(skin->UpdateRemoteControlData(RCIL_TPR_SKIN, D8(dir.Path())), c.skinResult);
    EXPECT_EQ(skin->GetLayoutCount(), c.layouts);
  }

  // Files that cannot be read or parsed, and kinds that do not exist.
  SE_Ref<CSE_RemoteSkin> skin = Skin();
  // For a missing or unparsable file the tests ask only for a negative result, not for a
  // particular code. An empty "Skin.json" counts as unparsable too.
  EXPECT_LT(Read(skin.Get(), RCIL_TPR_REMOTE_DATA), 0);  // no file
  WriteFile(m_dir.File("Remote.json"), "not json");
  EXPECT_LT(Read(skin.Get(), RCIL_TPR_REMOTE_DATA), 0);
  WriteFile(m_dir.File("Skin.json"), "");
  EXPECT_LT(Read(skin.Get(), RCIL_TPR_SKIN), 0);
  // The value 2 lies outside the known kinds and is refused, although both files exist in the
  // directory by now.
  EXPECT_EQ(skin->UpdateRemoteControlData(static_cast<_RCIL_TPR_DATA_TYPE_E>(2), D8(m_dir.Path())), SE_RCIL_FAIL);
  // An empty device type gives no skin object at all, even with a maker and a code.
  EXPECT_EQ(CSE_RemoteSkin::GetInstance(D8(""), D8("M"), D8("C")), nullptr);
}

}  // namespace
