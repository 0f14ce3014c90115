/*
 * Builds the remote control's commands, categories and skin from cached files that the data source
 * supplies or downloads, and answers look-ups on them. A load takes the key map first and then the
 * skin; what is not cached yet arrives later through OnUpdateComplete, which processes it and
 * reports to the listener. Methods whose names end in Locked expect the caller to hold m_lock,
 * which guards the key-map state, the lists and the skin. SetRemoteControlParms has to come before
 * a load, since no command is built without a key list. Listener calls and the data source's
 * clean-up run outside the lock.
 */
#include "RCIL/RemoteDataContainer.h"

#include <cstdio>
#include <new>

#include "Engine/EngineContext.h"
#include "RCIL/KeyMap.h"
#include "RCIL/Packager.h"
#include "RCIL/RCILResults.h"

namespace SE_RCIL {

CSE_RemoteDataContainer* CSE_RemoteDataContainer::GetInstance(ISE_RemoteEventListener* listener,
                                                              const CSE_UAL_Desc8& directory) {
  return GetInstance(SE::CSE_EngineContext::Default().HttpManagerSlot(), listener, directory);
}

CSE_RemoteDataContainer* CSE_RemoteDataContainer::GetInstance(SE_HTTP::SE_HttpManagerSlot& http,
                                                              ISE_RemoteEventListener* listener,
                                                              const CSE_UAL_Desc8& directory) {
  if (!listener || directory.Length() == 0) return nullptr;
  return SE_MakeInit<CSE_RemoteDataContainer>([&](CSE_RemoteDataContainer* c) { return c->Init(http, directory); },
                                              listener)
      .Detach();
}

bool CSE_RemoteDataContainer::Init(SE_HTTP::SE_HttpManagerSlot& http, const CSE_UAL_Desc8& directory) {
  m_directory = directory;
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  if (!m_lock) return false;
  // Made after the lock, because the source receives this object for its callbacks and
  // OnUpdateComplete takes that lock.
  m_source.Attach(CSE_RemoteDataSource::GetInstance(http, this, directory));
  return static_cast<bool>(m_source);
}

CSE_RemoteDataContainer::~CSE_RemoteDataContainer() {
  // Waits for a data-source callback in progress on another thread, with no lock of ours held; no
  // callback reaches this object afterwards.
  if (m_source) m_source->CleanUp();
}

SE::SE_Result CSE_RemoteDataContainer::SetRemoteControlParms(const _REMOTE_REQUEST_PARAMS_X& params,
                                                             ISE_SMData* keyList) {
  if (!keyList) return SE_RCIL_FAIL;
  // Declared before the guard on purpose: after the swap it holds the previous key list, and it is
  // destroyed after the guard, so that list is released with the lock already free.
  SE_Ref<ISE_SMData> held(keyList);
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_RCIL_FAIL;
  // m_state is not reset here, so LoadKeyMapLocked keeps a key map that is loaded or awaited, even
  // with new parameters, until CleanUpRemoteData sets the state back.
  m_params = params;
  std::swap(m_keyList, held);
  return SE_RCIL_OK;
}

_REMOTE_REQUEST_PARAMS_X CSE_RemoteDataContainer::GetRemoteControlParms() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_params;
}

CSE_RemoteDataContainer::KeyMapState CSE_RemoteDataContainer::GetKeyMapState() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return m_state;
}

SE::SE_Result CSE_RemoteDataContainer::LoadRemoteControlData(uint32_t what) {
  if (what < RCIL_LOAD_KEYMAP || what > RCIL_LOAD_KEYMAP_AND_SKIN) return SE_RCIL_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return SE_RCIL_FAIL;
  SE::SE_Result r = SE_RCIL_OK;
  // The values work as bits: 3 runs both steps. A failed key map ends the load before the skin,
  // but an awaited one counts as success, so the skin step still runs and can start its downloads.
  if (what & RCIL_LOAD_KEYMAP) {
    r = LoadKeyMapLocked();
    if (SE::SE_Failed(r)) return r;
  }
  if (what & RCIL_LOAD_SKIN) r = LoadSkinLocked();
  return r;
}

// Tries the set-top box's own key map first, except on a tuner input, and falls back to the
// default one. The outcome is left in m_state, which LoadSkinLocked reads next.
SE::SE_Result CSE_RemoteDataContainer::LoadKeyMapLocked() {
  // Repeated loads do no work while a key map is present or on its way; after KEYMAP_NONE or
  // KEYMAP_UNREADABLE the whole search runs again.
  if (m_state == KEYMAP_LOADED || m_state == KEYMAP_AWAITED) return SE_RCIL_OK;
  SE::SE_Result r = SE_RCIL_FAIL;
  if (!IsTunerLocked()) {
    SE_Ref<ISE_SMData> file;
    r = m_source->GetRemoteControlData(RCIL_CACHE_KEYMAP, m_params, file.Out());
    if (SE::SE_Succeeded(r) && file) {
      r = BuildCommandsLocked(RCIL_CACHE_KEYMAP, file.Get());
      if (SE::SE_Succeeded(r) && m_state == KEYMAP_LOADED) {
        // The default key map is not needed for this load; only its download is started.
        m_source->InitiateDownload(RCIL_CACHE_DEFAULT_KEYMAP);
        return SE_RCIL_OK;
      }
    } else {
      // The default is still tried below, so the remote can work with it until the box's own key
      // map arrives in OnUpdateComplete and replaces it.
      m_state = KEYMAP_AWAITED;
    }
  }
  // A tuner input, or the set-top box's own key map missing or failing: the default of the device type.
  SE_Ref<ISE_SMData> file;
  r = m_source->GetRemoteControlData(RCIL_CACHE_DEFAULT_KEYMAP, m_params, file.Out());
  if (SE::SE_Succeeded(r) && file)
    r = BuildCommandsLocked(RCIL_CACHE_DEFAULT_KEYMAP, file.Get());
  else
    m_state = KEYMAP_AWAITED;
  // The state decides, not r alone. An awaited key map is a success although no command exists
  // yet, and a success code paired with an unusable state is turned into SE_RCIL_FAIL.
  return m_state == KEYMAP_LOADED || m_state == KEYMAP_AWAITED ? SE_RCIL_OK : (SE::SE_Failed(r) ? r : SE_RCIL_FAIL);
}

SE::SE_Result CSE_RemoteDataContainer::BuildCommandsLocked(uint32_t type, const ISE_SMData* file) {
  if (!file || !m_keyList) return SE_RCIL_FAIL;
  // Emptied before parsing, so a file that cannot be read leaves no commands of an earlier key map
  // behind.
  m_commands.clear();
  m_categories.clear();
  // A tuner input uses the fixed code table in place of the key list, yet the check above still
  // requires a key list to be set.
  const uint8_t* codes = IsTunerLocked() ? kTunerKeyCodes : m_keyList->SE_Data();
  const uint32_t count = IsTunerLocked() ? static_cast<uint32_t>(sizeof kTunerKeyCodes) : m_keyList->SE_ActualLength();
  _KEYMAP_COMMANDS_X built;
  bool parsed = false;
  const SE::SE_Result r = CSE_KeyMapReader::Read(file->SE_Data(), file->SE_ActualLength(), codes, count, built, &parsed);
  if (!parsed) {
    // The cached file is dropped so that the next cycle fetches it again.
    m_state = KEYMAP_UNREADABLE;
    m_source->SetDataExtractState(type, CSE_UAL_Desc8(), 0);
    return r;
  }
  // Depends on the parsed flag alone: the lists are taken over even if r is a failure code, which
  // is why callers look at m_state together with the result.
  m_commands = std::move(built.m_commands);
  m_categories = std::move(built.m_categories);
  m_state = KEYMAP_LOADED;
  return r;
}

// The default and the device-specific package expand into separate subdirectories, so neither
// overwrites the other's files.
CSE_UAL_Desc8 CSE_RemoteDataContainer::ExpansionDir(uint32_t type) const {
  CSE_UAL_Desc8 dir(m_directory);
  dir += "/";
  dir += type == RCIL_CACHE_DEFAULT_TPR ? kDefaultDir : kSpecificDir;
  return dir;
}

SE::SE_Result CSE_RemoteDataContainer::LoadSkinLocked() {
  if (!SkinWantedLocked()) return SE_RCIL_OK;
  // Created before the state is examined, because HandleTprDataUpdateLocked refuses a package that
  // arrives while there is no skin object.
  m_skin.Attach(CSE_RemoteSkin::GetInstance(m_params.m_deviceType, m_params.m_manufacturer, m_params.m_setupCode));
  if (!m_skin) return SE_RCIL_FAIL;
  // Without commands there is nothing to link to the skin yet, so only the downloads are started
  // and OnUpdateComplete fills the skin later. A tuner input has no package of its own and asks
  // for the default one only.
  if (m_state == KEYMAP_AWAITED) {
    m_source->InitiateDownload(RCIL_CACHE_DEFAULT_TPR);
    if (!IsTunerLocked()) m_source->InitiateDownload(RCIL_CACHE_TPR);
    return SE_RCIL_OK;
  }
  if (m_state != KEYMAP_LOADED) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 defaultDir;
  // The result is deliberately left unchecked: without a default package, the device's own package
  // can still provide the skin.
  ExtractTprDataLocked(RCIL_CACHE_DEFAULT_TPR, nullptr, defaultDir);
  m_skin->UpdateRemoteControlData(RCIL_TPR_REMOTE_DATA, defaultDir);
  SE::SE_Result r = SE_RCIL_FAIL;
  if (IsTunerLocked()) {
    r = m_skin->UpdateRemoteControlData(RCIL_TPR_SKIN, defaultDir);
  } else {
    CSE_UAL_Desc8 specificDir;
    r = ExtractTprDataLocked(RCIL_CACHE_TPR, nullptr, specificDir);
    if (SE::SE_Succeeded(r)) r = m_skin->UpdateRemoteControlData(RCIL_TPR_REMOTE_DATA, specificDir);
    if (SE::SE_Succeeded(r)) r = m_skin->UpdateRemoteControlData(RCIL_TPR_SKIN, specificDir);
    // A failure in any of the three steps above falls back to the default package's skin, and r
    // then tells only whether that fallback worked.
    if (SE::SE_Failed(r)) r = m_skin->UpdateRemoteControlData(RCIL_TPR_SKIN, defaultDir);
  }
  if (SE::SE_Succeeded(r)) UpdateCmdSkinInfoLocked();
  return r;
}

// Chooses where the package comes from: bytes just downloaded are unpacked at once, otherwise an
// up-to-date directory is used as it stands, otherwise the cached package is expanded. For a valid
// type dir is set before anything can fail, so LoadSkinLocked can use it without checking the
// result.
SE::SE_Result CSE_RemoteDataContainer::ExtractTprDataLocked(uint32_t type, const ISE_SMData* bytes,
                                                            CSE_UAL_Desc8& dir) {
  if (type != RCIL_CACHE_DEFAULT_TPR && type != RCIL_CACHE_TPR) return SE_RCIL_FAIL;
  dir = ExpansionDir(type);
  if (bytes) return UnPackTprDataLocked(type, bytes, dir);
  // Only the answer 1 asks for unpacking; with any other value the directory is taken as current.
  if (m_source->IsTPRUpdateRequired(dir) != 1) {
    // The directory holds the cached package; a newer one may exist.
    m_source->InitiateDownload(type);
    return SE_RCIL_OK;
  }
  SE_Ref<ISE_SMData> cached;
  // The result is not needed, since UnPackTprDataLocked refuses a null buffer and so reports a
  // package that is not cached.
  m_source->GetRemoteControlData(type, m_params, cached.Out());
  return UnPackTprDataLocked(type, cached.Get(), dir);
}

SE::SE_Result CSE_RemoteDataContainer::UnPackTprDataLocked(uint32_t type, const ISE_SMData* bytes,
                                                           const CSE_UAL_Desc8& dir) {
  // Returns before SetDataExtractState, so a package that is merely absent does not change the
  // directory mark or the cached file.
  if (!bytes || !bytes->SE_Data() || bytes->SE_ActualLength() == 0) return SE_RCIL_FAIL;
  SE_Ref<SE_UAL::ISE_UAL_Packager> packager = SE_Ref<SE_UAL::ISE_UAL_Packager>::Adopt(
      SE_UAL::ISE_UAL_Packager::CreatePackagerInstance(SE_UAL::SE_PACKAGE_REMOTE_CONTROL));
  if (!packager) return SE_RCIL_FAIL;
  const uint32_t length = bytes->SE_ActualLength();
  const SE::SE_Result r = packager->SE_Unpack(bytes->SE_Data(), length, dir);
  // A package that does not expand loses its directory mark and its cached file, so it is fetched again.
  m_source->SetDataExtractState(type, dir, SE::SE_Succeeded(r) ? 1 : 0);
  return SE::SE_Succeeded(r) ? SE_RCIL_OK : r;
}

SE::SE_Result CSE_RemoteDataContainer::HandleTprDataUpdateLocked(uint32_t type, const ISE_SMData* bytes) {
  if (!m_skin) return SE_RCIL_FAIL;
  CSE_UAL_Desc8 dir;
  SE::SE_Result r = ExtractTprDataLocked(type, bytes, dir);
  if (SE::SE_Succeeded(r)) r = m_skin->UpdateRemoteControlData(RCIL_TPR_REMOTE_DATA, dir);
  if (SE::SE_Succeeded(r)) r = m_skin->UpdateRemoteControlData(RCIL_TPR_SKIN, dir);
  // Runs even after a failure, unlike in LoadSkinLocked, so the commands are matched against
  // whatever the skin holds now.
  UpdateCmdSkinInfoLocked();
  return r;
}

// Links each command to its controls in the skin and takes its name and shortcut from there. It
// has to run again whenever the commands or the skin change, as the links are made per object.
void CSE_RemoteDataContainer::UpdateCmdSkinInfoLocked() {
  if (!m_skin) return;
  const uint16_t layouts = m_skin->GetLayoutCount();
  for (const SE_Ref<CSE_RemoteCommand>& command : m_commands) {
    char text[8];
    // The skin is searched by the code as three digits with leading zeros: 7 becomes "007" and 65
    // becomes "065".
    std::snprintf(text, sizeof text, "%03d", command->GetCode());
    const CSE_UAL_Desc8 key(text);
    // A key may have a control in several layouts, so the search goes through them all and skips
    // those without one.
    for (uint16_t i = 0; i < layouts; ++i) {
      SE_Ref<CSE_RemoteSkinControl> control;
      m_skin->GetSkinControl(key, i, control.Out());
      if (control) control->SetRemoteCommand(command.Get());
    }
    CSE_UAL_Desc8 name(static_cast<const char*>(nullptr));
    CSE_UAL_Desc8 shortcut(static_cast<const char*>(nullptr));
    m_skin->GetCmdNameAndShortcut(key, name, shortcut);
    // Stored without checking the look-up's result, so the values of an earlier pass are
    // overwritten in any case.
    command->SetCommandName(name);
    command->SetShortcut(shortcut);
  }
}

void CSE_RemoteDataContainer::CleanUpRemoteData() {
  // Outside the lock: it waits for a data-source callback in progress, which takes the lock.
  m_source->CleanUp();
  // These take over the contents under the lock and release them when the function ends, after the
  // guard's block has closed. The parameters and the key list stay in place.
  std::vector<SE_Ref<CSE_RemoteCommand>> commands;
  std::vector<SE_Ref<CSE_RemoteCategory>> categories;
  SE_Ref<CSE_RemoteSkin> skin;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return;
    // Lets the next LoadKeyMapLocked search for a key map again instead of returning early.
    m_state = KEYMAP_NONE;
    commands.swap(m_commands);
    categories.swap(m_categories);
    skin = std::move(m_skin);
  }
}

void CSE_RemoteDataContainer::OnUpdateComplete(_RCIL_CACHE_DATA_TYPE_E type, const ISE_SMData* data) {
  // Holds the answer for the listener until the lock is released; left empty, no refresh is
  // reported. Calling the listener inside the block would run its code with m_lock held.
  std::optional<uint8_t> report;
  {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    if (!g) return;
    switch (type) {
      case RCIL_CACHE_KEYMAP: {
        const SE::SE_Result r = BuildCommandsLocked(RCIL_CACHE_KEYMAP, data);
        // When a skin is wanted, nothing is reported here and the refresh is left to the package
        // cases. Otherwise 1 requires both a success code and a loaded key map.
        if (!SkinWantedLocked()) report = SE::SE_Succeeded(r) && m_state == KEYMAP_LOADED ? 1 : 0;
        break;
      }
      case RCIL_CACHE_DEFAULT_TPR:
      case RCIL_CACHE_TPR:
        report = SE::SE_Succeeded(HandleTprDataUpdateLocked(type, data)) ? 1 : 0;
        break;
      // Takes the chance to apply the default package: the null buffer makes ExtractTprDataLocked
      // use the expanded directory or the cached file. Only a success is reported.
      case RCIL_CACHE_DEFAULT_KEYMAP:
        // The new default key map itself is used at the next key-map load.
        if (SkinWantedLocked() && SE::SE_Succeeded(HandleTprDataUpdateLocked(RCIL_CACHE_DEFAULT_TPR, nullptr)))
          report = 1;
        break;
      default:
        report = 0;
        break;
    }
  }
  if (report) m_listener->OnRemoteDataRefresh(*report);
}

void CSE_RemoteDataContainer::OnDownloadProgress(int32_t percent) { m_listener->OnRemoteDownloadProg(percent); }

// Returns the first match in list order, so of two commands with the same name the earlier one
// wins. The predicate runs under the lock and must not take long; the caller's own reference keeps
// the command alive after a clean-up empties the list.
template <class Match>
ISE_RemoteCommand* CSE_RemoteDataContainer::FindCommand(Match&& match) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g) return nullptr;
  for (const SE_Ref<CSE_RemoteCommand>& c : m_commands)
    if (match(*c)) return SE_Ref<ISE_RemoteCommand>(c.Get()).Detach();
  return nullptr;
}

ISE_RemoteCommand* CSE_RemoteDataContainer::GetCommandByIndex(uint16_t index) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // The count and this look-up take the lock separately, so the list can shrink between them; an
  // index that was valid a moment ago then gives null.
  if (!g || index >= m_commands.size()) return nullptr;
  return SE_Ref<ISE_RemoteCommand>(m_commands[index].Get()).Detach();
}

ISE_RemoteCategory* CSE_RemoteDataContainer::GetCategoryByIndex(uint16_t index) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || index >= m_categories.size()) return nullptr;
  return SE_Ref<ISE_RemoteCategory>(m_categories[index].Get()).Detach();
}

uint16_t CSE_RemoteDataContainer::GetCommandCount() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return g ? static_cast<uint16_t>(m_commands.size()) : 0;
}

uint16_t CSE_RemoteDataContainer::GetCategoryCount() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return g ? static_cast<uint16_t>(m_categories.size()) : 0;
}

ISE_RemoteCommand* CSE_RemoteDataContainer::GetCommandByShortCut(const uint8_t* text, uint16_t length) {
  if (!text) return nullptr;
  const CSE_UAL_Desc8 wanted(text, length);
  return FindCommand([&](const CSE_RemoteCommand& c) { return c.ShortcutMatches(wanted); });
}

ISE_RemoteCommand* CSE_RemoteDataContainer::GetCommandByCode(uint8_t code) {
  return FindCommand([&](const CSE_RemoteCommand& c) { return c.GetCode() == code; });
}

ISE_RemoteCommand* CSE_RemoteDataContainer::GetCommandByName(const CSE_UAL_Desc8& name) {
  return FindCommand([&](const CSE_RemoteCommand& c) { return c.NameMatches(name); });
}

ISE_RemoteCommand* CSE_RemoteDataContainer::GetCommandByFunction(const CSE_UAL_Desc8& function) {
  return FindCommand([&](const CSE_RemoteCommand& c) { return c.HasFunction(function); });
}

ISE_RemoteCommand* CSE_RemoteDataContainer::GetMenuFunctions(const CSE_UAL_Desc8&) { return nullptr; }

uint16_t CSE_RemoteDataContainer::GetLayoutCount() {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  return g && m_skin ? m_skin->GetLayoutCount() : 0;
}

ISE_RemoteLayout* CSE_RemoteDataContainer::GetLayoutByIndex(uint16_t index) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (!g || !m_skin) return nullptr;
  ISE_RemoteLayout* layout = nullptr;
  return SE::SE_Succeeded(m_skin->GetLayoutByIndex(index, &layout)) ? layout : nullptr;
}

SE::SE_Result CSE_RemoteDataContainer::GetRemoteTprPath(CSE_UAL_Desc8& out) {
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // Without a skin, out is left untouched.
  if (!g || !m_skin) return SE_RCIL_FAIL;
  return m_skin->GetRemoteTprPath(out);
}

}  // namespace SE_RCIL
