// Drawing assets and image states of the remote-control skin.
//
// A drawing asset is one picture of a skin ("ImageList" of "Skin.json"): its image file, margins, font and
// alignment, and the name of the set of image states ("ImageStateRef", or failing that "TextStateRef")
// that says how it looks in each key state. An image state is one such look; a set of image states files
// its states by key state. All three are JSON property sets (RCIL/JsonPropset.h) with these properties:
//
//   drawing asset    1 "Image" text, 2 "count", 3 "StretchType:type" text, 4 "id", 5 "ImageStateRef",
//                    6 "TextStateRef", 7 "type", 8-11 "Margins:left/right/top/bottom", 12 "vertical",
//                    13 "Font:height", 14 "Font:weight", 15 "Font:facename" text, 16 "align"
//   image state      1 "index", 2 "offsetX", 3 "offsetY", 4 "type" text, 5 "color" text
//   image states     1 "id" text; its "State" member (one object or an array) gives the states
//
// The skin (RCIL/RemoteSkin.h) files the sets and assets in its maps by their "id"; an asset finds its set
// through the skin's maps (LoadState), which the skin redoes whenever it loads its layouts' assets.
//
// Ownership: a set holds one reference on each of its states, an asset one on its set. Getters that hand
// out an object add a reference. These objects are built and linked under the data container's lock before
// anyone else can reach them, and are not changed afterwards, so they need no lock of their own.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "RCIL/JsonPropset.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// The key states of a remote-control picture and the texts that name them in an image state's "type".
enum E_RemoteKeyState : uint32_t {
  KEY_STATE_NORMAL = 0,                // "Normal"
  KEY_STATE_NORMAL_HOT = 1,            // "Normal;Hot"
  KEY_STATE_PRESSED_HOT = 2,           // "Pressed;Hot"
  KEY_STATE_NORMAL_SELECTED = 3,       // "Normal;Selected"
  KEY_STATE_NORMAL_SELECTED_HOT = 4,   // "Normal;Selected;Hot"
  KEY_STATE_PRESSED_SELECTED_HOT = 5,  // "Pressed;Selected;Hot"
  KEY_STATE_DISABLED = 6,              // "Disabled"
  KEY_STATE_COUNT = 7,
};

// The skin's lookup maps, as the skin's objects use them.
enum _MAP_TYPE_E : uint32_t {
  MAP_KEY_CODE = 0,       // key text -> command name (CSE_UAL_Desc8)
  MAP_STRING = 1,         // command name -> display text (CSE_UAL_Desc8)
  MAP_SHORTCUT = 2,       // command name -> shortcut text (CSE_UAL_Desc8)
  MAP_DRAWING_ASSET = 3,  // asset "id" -> drawing asset (ISE_SMPropSet)
  MAP_IMAGE_STATE = 4,    // set "id" -> set of image states (ISE_SMPropSet)
  MAP_TEXT_STATE = 5,     // set "id" -> set of image states (ISE_SMPropSet)
};

class ISE_RemoteMapContainer {
 public:
  // The element of key in that map: SE_RCIL_OK and *element set (a const CSE_UAL_Desc8* for maps 0-2, an
  // ISE_SMPropSet* for maps 3-5; no reference added: it stays the map's). SE_RCIL_FAIL when absent, for a
  // null key or element, or another map.
  virtual SE::SE_Result GetMapElement(_MAP_TYPE_E map, const CSE_UAL_Desc8* key, void** element) = 0;

 protected:
  virtual ~ISE_RemoteMapContainer() = default;
};

class ISE_ImageState : public virtual ISE_SMPropSet {
 protected:
  ~ISE_ImageState() override = default;
};

class ISE_DrawingAsset : public virtual ISE_SMPropSet {
 public:
  // The asset's image state for a key state with one reference for the caller; null when the asset has no
  // set of image states or the set has no state for that key.
  virtual ISE_ImageState* GetImageState(E_RemoteKeyState state) = 0;

 protected:
  ~ISE_DrawingAsset() override = default;
};

class CSE_ImageState final : public CSE_JsonPropset, public ISE_ImageState {
 public:
  // Property ids.
  static constexpr int32_t kIndex = 1, kOffsetX = 2, kOffsetY = 3, kType = 4, kColor = 5;

  // A state built from a JSON object with one reference for the caller; null for a null object or when it
  // cannot be built.
  static CSE_ImageState* GetInstance(const SE_Json::SE_Value* object);

  // Ids 1 and 5.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

 protected:
  SE::SE_Result GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const override;

 private:
  SE_MAKE_FRIENDS;
  CSE_ImageState() = default;
  ~CSE_ImageState() override = default;
};

class CSE_ImageStates final : public CSE_JsonPropset {
 public:
  static constexpr int32_t kId = 1;

  // A set built from a JSON object with one reference for the caller; null for a null object, or when the
  // set or its last state cannot be made.
  static CSE_ImageStates* GetInstance(const SE_Json::SE_Value* object);

  // Ids 1 and 4.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // The state filed under a key state with one reference: SE_RCIL_OK; SE_RCIL_FAIL when there is none or
  // out is null.
  SE::SE_Result FetchImageState(E_RemoteKeyState state, ISE_ImageState** out);
  // The key state a "type" text names (compared exactly): SE_RCIL_OK; SE_RCIL_FAIL for any other text.
  static SE::SE_Result FetchRemoteKeyState(const CSE_UAL_Desc8& text, E_RemoteKeyState& out);
  // Builds one state from object and files it under its key state. A null object or a state that cannot
  // be built files nothing and gives SE_RCIL_OK; a missing or unknown "type", or a key state already filed,
  // gives SE_RCIL_FAIL (the first state of a key state stays).
  SE::SE_Result CreateImageState(const SE_Json::SE_Value* object);

 protected:
  SE::SE_Result GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const override;

 private:
  SE_MAKE_FRIENDS;
  CSE_ImageStates() = default;
  ~CSE_ImageStates() override = default;
  SE::SE_Result Build(const SE_Json::SE_Value* object);

  SE_Ref<ISE_ImageState> m_states[KEY_STATE_COUNT];
};

class CSE_DrawingAsset final : public CSE_JsonPropset, public ISE_DrawingAsset {
 public:
  // Property ids.
  static constexpr int32_t kImage = 1, kCount = 2, kStretchType = 3, kId = 4, kImageStateRef = 5,
                           kTextStateRef = 6, kType = 7, kMarginLeft = 8, kMarginRight = 9, kMarginTop = 10,
                           kMarginBottom = 11, kVertical = 12, kFontHeight = 13, kFontWeight = 14,
                           kFontFaceName = 15, kAlign = 16;

  // An asset built from a JSON object with one reference for the caller; null for a null object or when it
  // cannot be built.
  static CSE_DrawingAsset* GetInstance(const SE_Json::SE_Value* object);

  // Ids 1 and 2.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  ISE_ImageState* GetImageState(E_RemoteKeyState state) override;

  // Drops the asset's set of image states and, with a container, finds it again: the set named by
  // "ImageStateRef" in the image-state map, else the one named by "TextStateRef" in the text-state map.
  void LoadState(ISE_RemoteMapContainer* container);

 protected:
  SE::SE_Result GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const override;

 private:
  SE_MAKE_FRIENDS;
  CSE_DrawingAsset() = default;
  ~CSE_DrawingAsset() override = default;
  // The set named by property id in map, with a reference, or empty.
  SE_Ref<CSE_ImageStates> FindStates(ISE_RemoteMapContainer* container, int32_t id, _MAP_TYPE_E map);

  SE_Ref<CSE_ImageStates> m_states;
};

}  // namespace SE_RCIL
