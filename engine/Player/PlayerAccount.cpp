// The player's glue to the account session (see Player/PlayerAccount.h for the threads and the locks).
#include "Base/PlayerResults.h"
#include "Player/BoxList.h"
#include "Player/PlayerAccount.h"
#include "SM/PropSet.h"
#include "TAC/TACResults.h"
#include "UAL/Utils.h"

using SE::SE_Result;

namespace {

constexpr SE_Result kOk = SE::SE_PLAYER_OK;
constexpr SE_Result kFail = SE::SE_PLAYER_FAIL;

constexpr int32_t kFavouritesToUpdate = 4020;

}  // namespace

// ---- the part ----

CPlayerAccount::CPlayerAccount(ISE_PlayerAccountHost& host) : m_host(host) {}

void CPlayerAccount::Release() {
  // The guard is declared after this local, so it is destroyed first: the lock is released before
  // the old notices go, and the lists they hold drop their references outside the lock.
  std::deque<SAccountNotice> notices;
  SE_OSAL::SE_LockGuard g(m_noticeLock);
  notices.swap(m_accountNotices);
}

// One message handles one notice. QueueAccountNotice posts one message for every notice it queues,
// so the two stay paired without a loop here.
bool CPlayerAccount::OnMessage(const SE::SMailBoxMessage& m) {
  if (m.messageId != SE_PlayerMsg::AccountNotice) return false;
  OnAccountNotice();
  return true;
}

bool CPlayerAccount::SetProperty(int32_t id, const CSE_SMValue& value, SE_Result& result) {
  std::atomic<uint8_t>* field = id == 221 ? &m_updateAccessTime : (id == 506 ? &m_favourites : nullptr);
  if (!field) return false;
  // The conversion starts from the current value and v is stored back even after a failure, so a
  // conversion that leaves v alone leaves the property unchanged. The caller sees the failure in
  // result; the return value says only whether the id belongs to this part.
  uint8_t v = field->load();
  const SE_Result r = ::SE_SetBool(v, value);
  *field = v;
  result = SE::SE_Failed(r) ? kFail : kOk;
  return true;
}

bool CPlayerAccount::GetProperty(int32_t id, CSE_SMValue& value, SE_Result& result) {
  if (id != 506) return false;
  value = static_cast<uint32_t>(m_favourites.load());
  result = kOk;
  return true;
}

// ---- listener calls (account session threads) ----

void CPlayerAccount::QueueAccountNotice(SAccountNotice notice) {
  // Once the player is closing, no notice is queued and no message is posted; the list references
  // in the notice are dropped with the parameter.
  if (m_host.SE_PlayerClosing()) return;
  {
    // The notice goes in before the message is posted. In the other order the engine thread could
    // handle the message, find the queue empty and leave the notice without a message of its own.
    // The inner block ends the lock before the host is called.
    SE_OSAL::SE_LockGuard g(m_noticeLock);
    m_accountNotices.push_back(std::move(notice));
  }
  m_host.SE_PostToEngine(SE_PlayerMsg::AccountNotice, 0, nullptr);
}

void CPlayerAccount::OnTACRequestComplete(SE::ETACOperationType operation, SE_Result result, uint8_t final,
                                            void* data) {
  SAccountNotice n;
  n.operation = operation;
  n.result = result;
  n.final = final;
  // The type behind data depends on the operation, so it is cast only for the operations named
  // here and below; for others it is ignored. The notice holds a reference because the list is
  // used later, on another thread.
  if (data && operation == SE::TAC_OP_BOX_LIST_HELD)
    n.devices = SE_Ref<SE_UAL::ISE_UAL_List>(static_cast<SE_UAL::ISE_UAL_List*>(data));
  if (data && (operation == SE::TAC_OP_MASTER_LIST_HELD || operation == SE::TAC_OP_FAV_LISTS_HELD))
    n.channels = SE_Ref<SE::ISE_TACChannelList>(static_cast<SE::ISE_TACChannelList*>(data));
  QueueAccountNotice(std::move(n));
}

void CPlayerAccount::OnGetChannelsComplete(SE::ISE_TACChannelList* list, SE::ETACChannelListType kind,
                                             SE_Result result, uint8_t fresh) {
  SAccountNotice n;
  // A kind other than favourites is reported as the master list.
  n.operation = kind != TAC_CHANNELS_FAVOURITES ? SE::TAC_OP_MASTER_LIST : SE::TAC_OP_FAV_LISTS;
  n.result = result;
  n.final = fresh;
  n.channels = SE_Ref<SE::ISE_TACChannelList>(list);
  QueueAccountNotice(std::move(n));
}

void CPlayerAccount::OnTACBoxListComplete(SE_UAL::ISE_UAL_List* devices, SE_Result result, uint8_t) {
  // Two result codes count as an answer, and even then a null list is handled as a failure. The
  // failure goes out as operation 9, not the 14 that HandleTacNotifications uses for
  // TAC_OP_BOX_LIST.
  if ((result != SE::SE_TAC_OK && result != SE::SE_Code(0xa0003)) || !devices) {
    const int32_t mapped = m_host.SE_MapAccountError(result);
    m_host.SE_OnAccountDevicesFailed();
    if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) events->OnOperationComplete(9, mapped);
    return;
  }
  m_host.SE_OnAccountDevices(devices);
}

void CPlayerAccount::OnTACFavUpdateComplete(CSE_UAL_Desc8& listId, ISE_SMPropSet* channel, SE::ETACUpdateType type,
                                              SE_Result result) {
  // Only negative results are errors. Zero and positive codes both reach the user interface as 0.
  const int32_t mapped = result < 0 ? m_host.SE_MapAccountError(result) : 0;
  if (SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink()) events->OnTACFavUpdateComplete(listId, channel, type, mapped);
}

void CPlayerAccount::OnUpdateLogInStatus(uint8_t status) { m_host.SE_SetLoggedIn(status); }

// ---- the engine thread ----

void CPlayerAccount::OnAccountNotice() {
  SAccountNotice n;
  {
    SE_OSAL::SE_LockGuard g(m_noticeLock);
    // The queue can be empty here, because Release drops the notices but not the messages already
    // posted for them.
    if (m_accountNotices.empty()) return;
    // The notice is moved out so that it can be handled after the lock is gone; handling calls the
    // host and the event sink, and the session may be queueing meanwhile.
    n = std::move(m_accountNotices.front());
    m_accountNotices.pop_front();
  }
  HandleTacNotifications(n);
}

void CPlayerAccount::HandleTacNotifications(SAccountNotice& n) {
  SE_Ref<SE::ISE_Events> events = m_host.SE_EventSink();
  // Without a sink the whole notice is skipped, including the calls to the host further down.
  if (!events) return;
  int32_t status = 0;
  int32_t mapped = 0;
  // Result 3 is a status of its own but not an error. For example, a login with result 3 gives
  // status 3 and mapped 0, so the player is marked as logged in and operation 12 completes with 0.
  // A negative result gives status 2 and a mapped error.
  if (n.result == 3) {
    status = 3;
  } else if (n.result < 0) {
    status = 2;
    mapped = m_host.SE_MapAccountError(n.result);
  }
  const auto st = static_cast<_teSEOfflineModeOpStatus>(status);
  switch (n.operation) {
    case SE::TAC_OP_LOGIN:
      m_host.SE_SetLoggedIn(n.result >= 0 ? 1 : 0);
      events->OnOperationComplete(12, mapped);
      break;
    case SE::TAC_OP_LOGOUT:
      // The flag is cleared whatever the result, so a logout that failed still leaves the player
      // logged out.
      m_host.SE_SetLoggedIn(0);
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
      // The host takes over the held list only when it is complete and came with status 0. This
      // comes before the directory is read, so the callback is given the directory as it stands
      // after the host has had the list.
      if (status == 0 && n.final) m_host.SE_OnHeldAccountDevices(std::move(n.devices));
      SE_Ref<CBoxList> directory = m_host.SE_DirectoryList();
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

SE_Result CPlayerAccount::SetTACInfo(uint8_t clear) {
  SE_Ref<SE::ISE_TACSessionEx> account = m_host.SE_AccountSession();
  if (!account) return kFail;
  // An empty device leads to the clearing code at the end. That happens when clear is set, and
  // also when there is no device session.
  SE_Ref<ISE_TBDevice> device = clear == 0 ? SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession()) : SE_Ref<ISE_TBDevice>();
  if (device) {
    SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(m_host.SE_GetCurrentInput());
    const bool have = static_cast<bool>(input);
    if (input) {
      CSE_SMValue v;
      if (SE::SE_Succeeded(input->SE_GetProperty(4023, v))) {
        // The lineup may be held as wide or narrow text, and the session gets it as narrow. If the
        // value is neither, the empty text is sent.
        CSE_UAL_Desc8 lineup("");
        if (const CSE_UAL_Desc16* w = v) lineup = w->Data();
        else if (const CSE_UAL_Desc8* a = v) lineup = *a;
        account->SE_SetProperty(4023, CSE_SMValue(lineup));
      }
      if (SE::SE_Succeeded(input->SE_GetProperty(4002, v))) account->SE_SetProperty(4002, v);
    }
    CSE_SMValue finder;
    CSE_UAL_Desc8 hex;
    // The finder id is turned from bytes into text first. If the read or the conversion fails, the
    // session's value is left as it was.
    if (SE::SE_Succeeded(device->SE_GetProperty(201, finder)) &&
        SE::SE_Succeeded(SE_UAL::ISE_UAL_Utils::SE_ConvertByteArrtoString(finder.GetData(), hex, 0)))
      account->SE_SetProperty(201, CSE_SMValue(hex));
    CSE_SMValue country;
    if (SE::SE_Succeeded(m_host.SE_GetBoxCountry(country))) account->SE_SetProperty(4022, country);
    // Without an input the finder id and country have still been sent, but the call reports a
    // failure because the input's values were not.
    return have ? kOk : kFail;
  }
  account->SE_SetProperty(4023, CSE_SMValue(CSE_UAL_Desc8("")));
  account->SE_SetProperty(4002, CSE_SMValue(static_cast<uint32_t>(0)));
  // The session keeps only a text for the finder id: an empty one is how it forgets the device.
  account->SE_SetProperty(201, CSE_SMValue(CSE_UAL_Desc8("")));
  return kOk;
}

SE_Result CPlayerAccount::AutoUpdateFavourites() {
  SE_Ref<ISE_TBInput> input = SE_Ref<ISE_TBInput>::Adopt(m_host.SE_GetCurrentInput());
  if (!input) return kFail;
  SE_Ref<SE::ISE_TACSessionEx> account = m_host.SE_AccountSession();
  CSE_SMValue wanted;
  // A missing session or an input that does not want favourites is not an error: the method still
  // returns kOk. Only a missing input fails.
  if (account && SE::SE_Succeeded(input->SE_GetProperty(kFavouritesToUpdate, wanted)) &&
      static_cast<uint32_t>(wanted) != 0) {
    const SE::ETACChannelListType kind = TAC_CHANNELS_FAVOURITES;
    account->SE_GetChannels(kind, nullptr);
  }
  return kOk;
}

// ---- the device that was used goes to the front ----

uint8_t CPlayerAccount::FindTacBox(const CSE_SMValue& finderId, int32_t& index) {
  SE_Ref<SE_UAL::ISE_UAL_List> accounts = m_host.SE_AccountDevices();
  if (!accounts) return 0;
  const uint32_t count = accounts->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = static_cast<SE::ISE_TB_BoxProps*>((*accounts)[i]);
    CSE_SMValue id;
    if (entry && SE::SE_Succeeded(entry->SE_GetProperty(201, id)) && id == finderId) {
      // The index is written only on a match, and the first match wins. It is valid for this list
      // only while the list is not changed.
      index = static_cast<int32_t>(i);
      return 1;
    }
  }
  return 0;
}

SE_Result CPlayerAccount::UpdateConnectedBoxAccessTime() {
  SE_Ref<ISE_TBDevice> device = SE_Ref<ISE_TBDevice>::Adopt(m_host.SE_GetDeviceSession());
  if (!device || !m_host.SE_IsConnected()) return kFail;
  CSE_SMValue finderId;
  const SE_Result read = device->SE_GetProperty(201, finderId);
  if (SE::SE_Failed(read)) return read;
  SE_Ref<SE_UAL::ISE_UAL_List> accounts = m_host.SE_AccountDevices();
  int32_t index = -1;
  // A device that is not in the account's list is not an error, and the directory is then left
  // alone too.
  if (!accounts || !FindTacBox(finderId, index)) return kOk;
  // The list's reference moves with the entry.
  auto entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(
      static_cast<SE::ISE_TB_BoxProps*>(accounts->SE_Remove(static_cast<uint32_t>(index))));
  if (!entry) return kFail;
  if (SE_Ref<SE::ISE_TACSessionEx> account = m_host.SE_AccountSession()) account->SE_UpdateTACBox(*entry, TAC_UPDATE_EDIT, 0);
  SE_Result r = accounts->SE_Insert(entry.Get(), 0);
  if (SE::SE_Failed(r)) {
    entry.Reset();
    r = kFail;
  } else {
    entry.Detach();  // the list holds it again
    r = kOk;
  }
  SE_Ref<CBoxList> directory = m_host.SE_DirectoryList();
  int32_t at = -1;
  // The directory has its own order, so the position is looked up again; the index found above
  // belongs to the account's list.
  if (directory && directory->FindBox(finderId, at) && at >= 0) {
    SE_Ref<SE::ISE_TB_BoxProps> moved = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(directory->RemoveBox(static_cast<uint32_t>(at)));
    r = moved ? directory->InsertBox(0, moved.Get()) : kFail;
  }
  return r;
}
