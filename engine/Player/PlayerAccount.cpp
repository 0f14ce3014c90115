// The player's glue to the account session: it hands the session to the user interface, listens to it,
// moves each completion onto the engine thread and turns it into the user interface's callbacks
// (operation results, refresh results, channel lists, the device directory), tells the session which
// device and input are in use, asks for the favourites of the current input, and moves a device that was
// used to the front of the lists.
//
// Threads: the listener calls come on the account session's HTTP threads (or on the caller's thread for
// its immediate answers). They only queue a notice and post message 1008, except the device-list answer,
// which replaces the account list there before posting 1002, and the favourite-update answer, which goes
// to the user interface at once. The queued notices hold the references of the lists they carry, so a
// notice whose message never arrives (teardown) still gives them back.
#include "Base/PlayerResults.h"
#include "Player/BoxList.h"
#include "Player/Player.h"
#include "Player/Tavrabox.h"
#include "TAC/TACResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr int32_t kCountryProperty = 231;
constexpr int32_t kFavouritesToUpdate = 4020;

}  // namespace

// ---- the session ----

SE_Result CRuvuvIvizudImpl::GetRozerUrururer(SE::ISE_TACSession** out) {
  if (!out) return kFail;
  if (!m_account) {
    m_account.Attach(SE::ISE_TACManager::SE_CreateTACSession(this));
    if (!m_account) return kFail;
  }
  if (!SE_QueryInterface<ISE_BaseEx>(m_account.Get(), SE_IID::BaseEx)) return kFail;
  m_account->AddRef();
  *out = m_account.Get();
  return kOk;
}

// ---- listener calls (account session threads) ----

void CRuvuvIvizudImpl::QueueAccountNotice(SAccountNotice notice) {
  if (m_flags.load() & SE_PlayerFlag::UnInitialising) return;
  {
    SE_OSAL::SE_LockGuard g(m_noticeLock);
    m_accountNotices.push_back(std::move(notice));
  }
  PostSelf(SE_PlayerMsg::AccountNotice, 0);
}

void CRuvuvIvizudImpl::OnTACRequestComplete(SE::ETACOperationType operation, SE_Result result, uint8_t final,
                                            void* data) {
  SAccountNotice n;
  n.operation = operation;
  n.result = result;
  n.final = final;
  if (data && operation == SE::TAC_OP_BOX_LIST_HELD)
    n.devices = SE_Ref<SE_UAL::ISE_UAL_List>(static_cast<SE_UAL::ISE_UAL_List*>(data));
  if (data && (operation == SE::TAC_OP_MASTER_LIST_HELD || operation == SE::TAC_OP_FAV_LISTS_HELD))
    n.channels = SE_Ref<SE::ISE_TACChannelList>(static_cast<SE::ISE_TACChannelList*>(data));
  QueueAccountNotice(std::move(n));
}

void CRuvuvIvizudImpl::OnGetChannelsComplete(SE::ISE_TACChannelList* list, SE::ETACChannelListType kind,
                                             SE_Result result, uint8_t fresh) {
  SAccountNotice n;
  n.operation = kind != TAC_CHANNELS_FAVOURITES ? SE::TAC_OP_MASTER_LIST : SE::TAC_OP_FAV_LISTS;
  n.result = result;
  n.final = fresh;
  n.channels = SE_Ref<SE::ISE_TACChannelList>(list);
  QueueAccountNotice(std::move(n));
}

void CRuvuvIvizudImpl::OnTACBoxListComplete(SE_UAL::ISE_UAL_List* devices, SE_Result result, uint8_t) {
  if ((result != SE::SE_TAC_OK && result != SE::SE_Code(0xa0003)) || !devices) {
    const int32_t mapped = MapErrorCodes(result);
    m_lists->AccountHalfEnded();
    if (SE_Ref<SE::ISE_Events> events = Events()) events->OnOperationComplete(9, mapped);
    return;
  }
  m_lists->OnAccountDevices(devices);
}

void CRuvuvIvizudImpl::OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, SE::ETACUpdateType type,
                                              SE_Result result) {
  const int32_t mapped = result < 0 ? MapErrorCodes(result) : 0;
  if (SE_Ref<SE::ISE_Events> events = Events()) events->OnTACFavUpdateComplete(listId, channel, type, mapped);
}

void CRuvuvIvizudImpl::OnUpdateLogInStatus(uint8_t status) { m_loggedIn = status; }

// ---- the engine thread ----

void CRuvuvIvizudImpl::OnAccountNotice() {
  SAccountNotice n;
  {
    SE_OSAL::SE_LockGuard g(m_noticeLock);
    if (m_accountNotices.empty()) return;
    n = std::move(m_accountNotices.front());
    m_accountNotices.pop_front();
  }
  HandleTacNotifications(n);
}

void CRuvuvIvizudImpl::HandleTacNotifications(SAccountNotice& n) {
  SE_Ref<SE::ISE_Events> events = Events();
  if (!events) return;
  int32_t status = 0;
  int32_t mapped = 0;
  if (n.result == 3) {
    status = 3;
  } else if (n.result < 0) {
    status = 2;
    mapped = MapErrorCodes(n.result);
  }
  const auto st = static_cast<_teSEOfflineModeOpStatus>(status);
  switch (n.operation) {
    case SE::TAC_OP_LOGIN:
      m_loggedIn = n.result >= 0 ? 1 : 0;
      events->OnOperationComplete(12, mapped);
      break;
    case SE::TAC_OP_LOGOUT:
      m_loggedIn = 0;
      events->OnOperationComplete(13, mapped);
      break;
    case SE::TAC_OP_BOX_LIST: events->OnOperationComplete(14, mapped); break;
    case SE::TAC_OP_ADD_BOX: events->OnOperationComplete(15, mapped); break;
    case SE::TAC_OP_EDIT_BOX: events->OnOperationComplete(16, mapped); break;
    case SE::TAC_OP_REMOVE_BOX: events->OnOperationComplete(17, mapped); break;
    case SE::TAC_OP_FAV_LISTS:
      events->OnGetChannelsComplete(n.channels.Get(), TAC_CHANNELS_FAVOURITES, mapped);
      break;
    case SE::TAC_OP_MASTER_LIST:
      events->OnGetChannelsComplete(n.channels.Get(), TAC_CHANNELS_MASTER, mapped);
      break;
    case SE::TAC_OP_RELOGIN_DONE:
      events->OnRefreshComplete(SE_OFFLINE_OP_LOGIN, st, 1, nullptr);
      break;
    case SE::TAC_OP_BOX_LIST_HELD: {
      if (status == 0 && n.final) m_lists->OnHeldAccountDevices(std::move(n.devices));
      SE_Ref<CBoxList> directory = m_lists->DirectoryList();
      if (directory) directory->AddRef();  // the callee's
      events->OnRefreshComplete(SE_OFFLINE_OP_DEVICE_LIST, st, n.final, directory.Get());
      break;
    }
    case SE::TAC_OP_MASTER_LIST_HELD:
      events->OnRefreshComplete(SE_OFFLINE_OP_MASTER_LIST, st, n.final, n.channels.Get());
      break;
    case SE::TAC_OP_FAV_LISTS_HELD:
      events->OnRefreshComplete(SE_OFFLINE_OP_FAVOURITES, st, n.final, n.channels.Get());
      break;
    default:
      break;
  }
}

// ---- what the session is told ----

SE_Result CRuvuvIvizudImpl::SetTACInfo(uint8_t clear) {
  if (!m_account) return kFail;
  if (clear == 0 && m_device) {
    ISE_TBInput* raw = nullptr;
    const bool have = GetInputByIndex(-1, &raw) != 0;
    SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
    if (input) {
      CSE_SMValue v;
      if (SE::SE_Succeeded(input->SE_GetProperty(4023, v))) {
        CSE_UAL_Desc8 lineup("");
        if (const CSE_UAL_Desc16* w = v) lineup = w->Data();
        else if (const CSE_UAL_Desc8* a = v) lineup = *a;
        m_account->SE_SetProperty(4023, CSE_SMValue(lineup));
      }
      if (SE::SE_Succeeded(input->SE_GetProperty(4002, v))) m_account->SE_SetProperty(4002, v);
    }
    CSE_SMValue finder;
    CSE_UAL_Desc8 hex;
    if (SE::SE_Succeeded(m_device->SE_GetProperty(201, finder)) &&
        SE::SE_Succeeded(SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finder.GetData(), hex, 0)))
      m_account->SE_SetProperty(201, CSE_SMValue(hex));
    CSE_SMValue country;
    if (m_box && SE::SE_Succeeded(m_box->SE_GetProperty(kCountryProperty, country)))
      m_account->SE_SetProperty(4022, country);
    return have ? kOk : kFail;
  }
  m_account->SE_SetProperty(4023, CSE_SMValue(CSE_UAL_Desc8("")));
  m_account->SE_SetProperty(4002, CSE_SMValue(static_cast<uint32_t>(0)));
  // The session keeps only a text for the finder id: an empty one is how it forgets the device.
  m_account->SE_SetProperty(201, CSE_SMValue(CSE_UAL_Desc8("")));
  return kOk;
}

SE_Result CRuvuvIvizudImpl::AutoUpdateFavourites() {
  ISE_TBInput* raw = nullptr;
  if (!GetInputByIndex(-1, &raw)) return kFail;
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(raw);
  CSE_SMValue wanted;
  if (m_account && SE::SE_Succeeded(input->SE_GetProperty(kFavouritesToUpdate, wanted)) &&
      static_cast<uint32_t>(wanted) != 0) {
    const SE::ETACChannelListType kind = TAC_CHANNELS_FAVOURITES;
    m_account->SE_GetChannels(kind, nullptr);
  }
  return kOk;
}

// ---- the device that was used goes to the front ----

uint8_t CRuvuvIvizudImpl::FindTacBox(const CSE_SMValue& finderId, int32_t& index) {
  SE_Ref<SE_UAL::ISE_UAL_List> accounts = m_lists->AccountDevices();
  if (!accounts) return 0;
  const uint32_t count = accounts->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = static_cast<SE::ISE_TB_BoxProps*>((*accounts)[i]);
    CSE_SMValue id;
    if (entry && SE::SE_Succeeded(entry->SE_GetProperty(201, id)) && id == finderId) {
      index = static_cast<int32_t>(i);
      return 1;
    }
  }
  return 0;
}

SE_Result CRuvuvIvizudImpl::UpdateConnectedBoxAccessTime() {
  if (!m_device || !IsConnected()) return kFail;
  CSE_SMValue finderId;
  const SE_Result read = m_device->SE_GetProperty(201, finderId);
  if (SE::SE_Failed(read)) return read;
  SE_Ref<SE_UAL::ISE_UAL_List> accounts = m_lists->AccountDevices();
  int32_t index = -1;
  if (!accounts || !FindTacBox(finderId, index)) return kOk;
  // The list's reference moves with the entry.
  auto entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(
      static_cast<SE::ISE_TB_BoxProps*>(accounts->SE_Remove(static_cast<uint32_t>(index))));
  if (!entry) return kFail;
  if (m_account) m_account->SE_UpdateTACBox(*entry, TAC_UPDATE_EDIT, 0);
  SE_Result r = accounts->SE_Insert(entry.Get(), 0);
  if (SE::SE_Failed(r)) {
    entry.Reset();
    r = kFail;
  } else {
    entry.Detach();  // the list holds it again
    r = kOk;
  }
  SE_Ref<CBoxList> directory = m_lists->DirectoryList();
  int32_t at = -1;
  if (directory && directory->FindBox(finderId, at) && at >= 0) {
    SE_Ref<SE::ISE_TB_BoxProps> moved = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(directory->RemoveBox(static_cast<uint32_t>(at)));
    r = moved ? directory->InsertBox(0, moved.Get()) : kFail;
  }
  return r;
}
