// The remote skin: the on-screen remotes of an expanded remote-control package.
//
// An expanded package leaves two JSON files in a directory. "Remote.json" says which key map and which
// layouts belong to a device type T, manufacturer M and set-up code C, maps key codes to command names and
// command names to display strings and shortcuts:
//
//   {"RemoteDB": {"Links": {"Link": [{"k", "keymap", "remote"}...]},
//                 "Remotes": {"Remote": [{"id", "Layout": [names...]}...]},
//                 "KeyMaps": {"KeyMap": [{"id", "Map": [{"key", "cmd"}...]}...]},
//                 "Strings": {"String": [{"cmd", "value"}...]},
//                 "Shortcuts": {"Shortcut": [{"cmd", "keys"}...]}}}
//
// "Skin.json" describes the pictures and the layouts:
//
//   {"SMTheme": {"SMStyle": {"ImageStates": [...], "ImageList": [...], "TextStates": [...]},
//                "SMLayouts": {"SMLayout": [{"id", "backgroundID", "Control": [...]}...]}}}
//
// Wherever a list is read, one object stands for a list of one. The link is the first whose "k" is, in
// this order of preference, "T.M.C", "T.M", "T.*.C" or "T". The global key map ("Global.UEI") is read
// first, then the remote's own ("<keymap>.UEI"), whose entries replace the global ones for the same keys.
// Layouts are built in the order of the chosen remote's layout names (at most 50), each with its skin
// controls; a control's "type" "button" makes it a button that a key's command can be tied to.
//
// "Remote.json" must be read before "Skin.json": reading "Remote.json" again refills the layout names and
// adds to the key, string and shortcut maps; reading "Skin.json" again rebuilds the picture maps and the
// layouts from the current layout names. Parts read before a failure stay in place.
//
// Threads and ownership: the skin has no lock of its own; its owner (the data container) reads, fills and
// queries it under the container's lock. Layouts and skin controls handed out carry a reference and may be
// read by the user interface at any time: they are complete before they are handed out, and a control's
// command, which the container may tie again later, is guarded by the control's lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Base.h"
#include "Json/JsonValue.h"
#include "OSAL/Lock.h"
#include "RCIL/DrawingAsset.h"
#include "RCIL/JsonPropset.h"
#include "RCIL/RemoteCommand.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// The two files of an expanded package.
enum _RCIL_TPR_DATA_TYPE_E : uint32_t {
  RCIL_TPR_REMOTE_DATA = 0,  // "Remote.json"
  RCIL_TPR_SKIN = 1,         // "Skin.json"
};

class ISE_RemoteSkinControl : public virtual ISE_SMPropSet {
 public:
  // Each with one reference for the caller, or null.
  virtual ISE_RemoteCommand* GetRemoteCommand() = 0;
  virtual ISE_DrawingAsset* GetBackgroundAsset() = 0;
  virtual ISE_DrawingAsset* GetForeGroundAsset() = 0;

 protected:
  ~ISE_RemoteSkinControl() override = default;
};

class ISE_RemoteLayout : public virtual ISE_SMPropSet {
 public:
  // With one reference for the caller, or null.
  virtual ISE_DrawingAsset* GetBackgroundAsset() = 0;
  virtual uint16_t GetSkinControlCount() = 0;
  // With one reference for the caller, or null past the end.
  virtual ISE_RemoteSkinControl* GetSkinControlByIndex(uint16_t index) = 0;

 protected:
  ~ISE_RemoteLayout() override = default;
};

class CSE_RemoteSkinControl final : public CSE_JsonPropset, public ISE_RemoteSkinControl {
 public:
  // Property ids.
  static constexpr int32_t kId = 1, kType = 2, kFlags = 3, kText = 4, kX = 5, kY = 6, kCx = 7, kCy = 8,
                           kBackgroundId = 9, kForegroundId = 10;

  // A control built from a JSON object with one reference for the caller; null when it cannot be built.
  static CSE_RemoteSkinControl* GetInstance(const SE_Json::SE_Value* object);

  // Ids 1 and 3.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  ISE_RemoteCommand* GetRemoteCommand() override;
  ISE_DrawingAsset* GetBackgroundAsset() override;
  ISE_DrawingAsset* GetForeGroundAsset() override;

  // Replaces the command (a reference is taken): SE_RCIL_OK; SE_RCIL_FAIL for null.
  SE::SE_Result SetRemoteCommand(ISE_RemoteCommand* command);
  // Drops both assets and, with a container, finds the background ("backgroundID") and the foreground
  // ("foregroundID") in its drawing-asset map, each of which then finds its image states.
  void LoadDrawingAssets(ISE_RemoteMapContainer* container);
  // True for a control whose "type" is "button" and whose "id" is id.
  bool IsButton(const CSE_UAL_Desc8& id);

 protected:
  SE::SE_Result GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const override;

 private:
  SE_MAKE_FRIENDS;
  CSE_RemoteSkinControl() = default;
  ~CSE_RemoteSkinControl() override = default;

  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;
  SE_Ref<ISE_RemoteCommand> m_command;  // under m_lock
  SE_Ref<CSE_DrawingAsset> m_background;
  SE_Ref<CSE_DrawingAsset> m_foreground;
};

class CSE_RemoteLayout final : public CSE_JsonPropset, public ISE_RemoteLayout {
 public:
  static constexpr int32_t kId = 1, kBackgroundId = 2;

  // A layout built from a JSON object with one reference for the caller and no controls; null when it
  // cannot be built.
  static CSE_RemoteLayout* GetInstance(const SE_Json::SE_Value* object);

  // Ids 1 and 6.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;
  ISE_DrawingAsset* GetBackgroundAsset() override;
  uint16_t GetSkinControlCount() override;
  ISE_RemoteSkinControl* GetSkinControlByIndex(uint16_t index) override;

  // The first button whose "id" is id, with one reference; null for an empty id or when there is none.
  CSE_RemoteSkinControl* GetSkinControlByID(const CSE_UAL_Desc8& id);
  // Appends a control (a reference is taken).
  SE::SE_Result AddSkinControlSkin(CSE_RemoteSkinControl* control);
  // Drops the background and, with a container, finds it ("backgroundID") in the drawing-asset map; then
  // every control loads its assets.
  void LoadLayoutAssets(ISE_RemoteMapContainer* container);

 protected:
  SE::SE_Result GetLocalKeyDetails(const _KEY_TABLE_NODE_X*& table, uint32_t& rows) const override;

 private:
  SE_MAKE_FRIENDS;
  CSE_RemoteLayout() = default;
  ~CSE_RemoteLayout() override = default;

  SE_Ref<CSE_DrawingAsset> m_background;
  std::vector<SE_Ref<CSE_RemoteSkinControl>> m_controls;
};

class CSE_RemoteSkin final : public ISE_Base, public ISE_RemoteMapContainer {
 public:
  static constexpr uint32_t kMaxLayouts = 50;

  // A skin for the parameters with one reference for the caller; null for an empty device type.
  static CSE_RemoteSkin* GetInstance(const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer,
                                     const CSE_UAL_Desc8& code);

  // Reads directory + "/Remote.json" (kind 0) or directory + "/Skin.json" (kind 1) and applies it. The file
  // layer's, the parser's or the applying step's result; SE_RCIL_FAIL for another kind.
  SE::SE_Result UpdateRemoteControlData(_RCIL_TPR_DATA_TYPE_E kind, const CSE_UAL_Desc8& directory);
  // Apply a parsed "Remote.json", respectively "Skin.json" (the skin's assets are not loaded here).
  SE::SE_Result UpdateRemoteData(const SE_Json::SE_Value* root);
  SE::SE_Result UpdateRemoteSkin(const SE_Json::SE_Value* root);
  // Every layout loads its assets from the skin's maps.
  void LoadAssets();

  SE::SE_Result GetMapElement(_MAP_TYPE_E map, const CSE_UAL_Desc8* key, void** element) override;

  // The button of layout index for key: the command named by key in the key map, then the layout's button
  // with that id, with one reference. SE_RCIL_OK and *out set; otherwise *out untouched and the key map
  // lookup's result (SE_RCIL_FAIL also for a null out).
  SE::SE_Result GetSkinControl(const CSE_UAL_Desc8& key, uint32_t layout, CSE_RemoteSkinControl** out);
  // The display name (the display string before its first ";") and the shortcut of the command of key. The
  // shortcut lookup's result: a command without shortcut fails after the name has been set.
  SE::SE_Result GetCmdNameAndShortcut(const CSE_UAL_Desc8& key, CSE_UAL_Desc8& name, CSE_UAL_Desc8& shortcut);
  uint16_t GetLayoutCount() const { return static_cast<uint16_t>(m_layouts.size()); }
  // The layout with one reference: SE_RCIL_OK; SE_RCIL_FAIL for a null out or an index not below the count.
  SE::SE_Result GetLayoutByIndex(uint16_t index, ISE_RemoteLayout** out);
  // The directory of the last "Skin.json" parsed: SE_RCIL_OK; SE_RCIL_FAIL while there is none.
  SE::SE_Result GetRemoteTprPath(CSE_UAL_Desc8& out) const;

  // What was read, for tests and the fuzz target.
  const CSE_UAL_Desc8& RemoteId() const { return m_remoteId; }
  const CSE_UAL_Desc8& KeyMapId() const { return m_keyMapId; }
  const std::vector<CSE_UAL_Desc8>& LayoutIds() const { return m_layoutIds; }

 private:
  SE_MAKE_FRIENDS;
  CSE_RemoteSkin(const CSE_UAL_Desc8& deviceType, const CSE_UAL_Desc8& manufacturer, const CSE_UAL_Desc8& code)
      : m_deviceType(deviceType), m_manufacturer(manufacturer), m_code(code) {}
  ~CSE_RemoteSkin() override = default;

  SE::SE_Result UpdateRemoteKeyMapId(const SE_Json::SE_Value* db);
  SE::SE_Result UpdateRemoteLayoutId(const SE_Json::SE_Value* remotes);
  SE::SE_Result UpdateKeyMaps(const SE_Json::SE_Value* db);
  // Puts the two texts of every object of list into map (text maps 0-2); the last object's result.
  SE::SE_Result UpdateTextMap(const SE_Json::SE_Value* list, const char* keyName, const char* valueName,
                              std::map<std::string, CSE_UAL_Desc8>& map);
  void ClearSkinData();
  SE::SE_Result UpdateImageStyle(const SE_Json::SE_Value* style);
  SE::SE_Result UpdateRemoteLayouts(const SE_Json::SE_Value* layouts);
  SE::SE_Result UpdateRemoteLayout(const SE_Json::SE_Value* layout);

  const CSE_UAL_Desc8 m_deviceType;
  const CSE_UAL_Desc8 m_manufacturer;
  const CSE_UAL_Desc8 m_code;
  CSE_UAL_Desc8 m_remoteId;
  CSE_UAL_Desc8 m_keyMapId;
  CSE_UAL_Desc8 m_skinDirectory;
  std::vector<CSE_UAL_Desc8> m_layoutIds;  // at most kMaxLayouts
  std::map<std::string, CSE_UAL_Desc8> m_keyCodes;
  std::map<std::string, CSE_UAL_Desc8> m_strings;
  std::map<std::string, CSE_UAL_Desc8> m_shortcuts;
  std::map<std::string, SE_Ref<ISE_SMPropSet>> m_assets;
  std::map<std::string, SE_Ref<ISE_SMPropSet>> m_imageStates;
  std::map<std::string, SE_Ref<ISE_SMPropSet>> m_textStates;
  std::vector<SE_Ref<CSE_RemoteLayout>> m_layouts;  // at most kMaxLayouts
};

}  // namespace SE_RCIL
