// The remote data container: the remote-control definition of the device's current input, kept current.
//
// The container owns the data source (RCIL/RemoteDataSource.h) that downloads and caches the files of the
// input, turns a key-map file into commands and categories (RCIL/KeyMap.h), has the remote-control
// packages expanded into the directories "<dir>/default" (the default package) and "<dir>/specific" (the
// package of the set-top box), loads the skin from the expanded files (RCIL/RemoteSkin.h) and ties each
// skin button to its command. The remote control forwards its look-ups, loads and clean-up here.
//
// Loading the key map (LoadRemoteControlData 1): a non-tuner input reads the key map of its set-top box
// from the cache (which also asks for its download); when that is missing or cannot be used, and always
// for a tuner input, the default key map of the device type is read instead. A missing file leaves the
// container waiting for its download (state 2); an unreadable one is dropped from the cache (state 3) so
// that it is fetched again. Once built (state 1), a later load does nothing until CleanUpRemoteData.
//
// Loading the skin (2, only when the parameters ask for it): a new skin reads "Remote.json" of the default
// package and then, for a non-tuner input, "Remote.json" and "Skin.json" of the set-top box's package,
// falling back to the default "Skin.json"; then the commands are tied to the skin's buttons, which may
// rename them. While the key map is still awaited the packages are only asked for.
//
// Downloads (OnUpdateComplete, on the data source's HTTP thread): a new key map rebuilds the commands (and
// is reported as a refresh when no skin is wanted); a new package is expanded and the skin read from it
// again; a new default key map re-reads the default skin; a failed download is reported as refresh 0. The
// listener hears OnRemoteDataRefresh and OnRemoteDownloadProg.
//
// Locks: one lock guards the parameters, the key list, the commands, the categories, the skin and the
// state. The data source calls back with none of its own locks held, so the container may call the data
// source under its lock; the data source's CleanUp (which waits for a callback in progress) is always
// called outside it. The listener is called with no lock held.
//
// Ownership: made with one reference; holds one reference on the data source, the key list, every command
// and category and the skin. Objects handed out carry a reference for the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Base/Base.h"
#include "OSAL/Lock.h"
#include "RCIL/RemoteCommand.h"
#include "RCIL/RemoteDataSource.h"
#include "RCIL/RemoteEventListener.h"
#include "RCIL/RemoteSkin.h"
#include "RCIL/RemoteTypes.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_RCIL {

// What LoadRemoteControlData loads.
enum _REMOTE_LOAD_DATA_FLAG_E : uint32_t {
  RCIL_LOAD_KEYMAP = 1,
  RCIL_LOAD_SKIN = 2,
  RCIL_LOAD_KEYMAP_AND_SKIN = 3,
};

class CSE_RemoteDataContainer final : public ISE_Base, public ISE_RemoteSourceListener {
 public:
  // States of the key map.
  enum KeyMapState : uint32_t { KEYMAP_NONE = 0, KEYMAP_LOADED = 1, KEYMAP_AWAITED = 2, KEYMAP_UNREADABLE = 3 };
  static constexpr const char* kDefaultDir = "default";
  static constexpr const char* kSpecificDir = "specific";

  // A container for the listener (not owned; it must outlive the container) caching in directory, with
  // one reference for the caller; null for a null listener, an empty directory, or when the data source
  // or the lock cannot be made.
  // Its data source downloads over the HTTP layer of the default engine context, or of http.
  static CSE_RemoteDataContainer* GetInstance(ISE_RemoteEventListener* listener, const CSE_UAL_Desc8& directory);
  static CSE_RemoteDataContainer* GetInstance(SE_HTTP::SE_HttpManagerSlot& http, ISE_RemoteEventListener* listener,
                                              const CSE_UAL_Desc8& directory);

  // Copies the parameters and keeps the key list (one byte per key code; a reference is taken):
  // SE_RCIL_OK; SE_RCIL_FAIL, with nothing changed, for a null key list.
  SE::SE_Result SetRemoteControlParms(const _REMOTE_REQUEST_PARAMS_X& params, ISE_SMData* keyList);
  // The stored parameters.
  _REMOTE_REQUEST_PARAMS_X GetRemoteControlParms();
  // 1 the key map, 2 the skin, 3 the key map and, when that did not fail, the skin; other values
  // SE_RCIL_FAIL.
  SE::SE_Result LoadRemoteControlData(uint32_t what);
  // Cleans up the data source, then forgets the commands, the categories and the skin (state 0). The
  // parameters and the key list stay.
  void CleanUpRemoteData();

  // Look-ups; each object with a reference for the caller, or null.
  ISE_RemoteCommand* GetCommandByIndex(uint16_t index);
  ISE_RemoteCategory* GetCategoryByIndex(uint16_t index);
  uint16_t GetCommandCount();
  uint16_t GetCategoryCount();
  // The first command whose shortcut (or one of its ","-separated pieces) equals the text.
  ISE_RemoteCommand* GetCommandByShortCut(const uint8_t* text, uint16_t length);
  ISE_RemoteCommand* GetCommandByCode(uint8_t code);
  // The first command whose name (or one of its ","-separated pieces) equals name.
  ISE_RemoteCommand* GetCommandByName(const CSE_UAL_Desc8& name);
  // The first command one of whose remote functions equals function exactly.
  ISE_RemoteCommand* GetCommandByFunction(const CSE_UAL_Desc8& function);
  // Menus have no functions of their own: always null.
  ISE_RemoteCommand* GetMenuFunctions(const CSE_UAL_Desc8& menu);

  // The skin: number of layouts (0 without a skin), a layout with one reference (null without a skin or
  // out of range), and the directory of the skin package read last (SE_RCIL_FAIL without one).
  uint16_t GetLayoutCount();
  ISE_RemoteLayout* GetLayoutByIndex(uint16_t index);
  SE::SE_Result GetRemoteTprPath(CSE_UAL_Desc8& out);

  // ISE_RemoteSourceListener, on the data source's HTTP thread.
  void OnUpdateComplete(_RCIL_CACHE_DATA_TYPE_E type, const ISE_SMData* data) override;
  void OnDownloadProgress(int32_t percent) override;

  KeyMapState GetKeyMapState();
  // The data source, for tests.
  CSE_RemoteDataSource* DataSource() const { return m_source.Get(); }

 private:
  SE_MAKE_FRIENDS;
  explicit CSE_RemoteDataContainer(ISE_RemoteEventListener* listener) : m_listener(listener) {}
  ~CSE_RemoteDataContainer() override;
  bool Init(SE_HTTP::SE_HttpManagerSlot& http, const CSE_UAL_Desc8& directory);

  // Under m_lock.
  SE::SE_Result LoadKeyMapLocked();
  SE::SE_Result LoadSkinLocked();
  SE::SE_Result BuildCommandsLocked(uint32_t type, const ISE_SMData* file);
  // The expansion directory of package type 2 or 3 in dir, made current: with bytes they are expanded
  // there; without, the cached package is expanded unless the directory already holds it.
  SE::SE_Result ExtractTprDataLocked(uint32_t type, const ISE_SMData* bytes, CSE_UAL_Desc8& dir);
  SE::SE_Result UnPackTprDataLocked(uint32_t type, const ISE_SMData* bytes, const CSE_UAL_Desc8& dir);
  SE::SE_Result HandleTprDataUpdateLocked(uint32_t type, const ISE_SMData* bytes);
  void UpdateCmdSkinInfoLocked();
  CSE_UAL_Desc8 ExpansionDir(uint32_t type) const;
  bool IsTunerLocked() const { return m_params.m_isTuner != 0; }
  bool SkinWantedLocked() const { return m_params.m_skinWanted == 1; }
  // The first command for which match holds, with a reference.
  template <class Match>
  ISE_RemoteCommand* FindCommand(Match&& match);

  ISE_RemoteEventListener* const m_listener;
  CSE_UAL_Desc8 m_directory;
  SE_Ref<CSE_RemoteDataSource> m_source;
  SE_Ref<SE_OSAL::ISE_OSAL_Lock> m_lock;

  // Under m_lock.
  _REMOTE_REQUEST_PARAMS_X m_params;
  SE_Ref<ISE_SMData> m_keyList;
  std::vector<SE_Ref<CSE_RemoteCommand>> m_commands;
  std::vector<SE_Ref<CSE_RemoteCategory>> m_categories;
  SE_Ref<CSE_RemoteSkin> m_skin;
  KeyMapState m_state = KEYMAP_NONE;
};

}  // namespace SE_RCIL
