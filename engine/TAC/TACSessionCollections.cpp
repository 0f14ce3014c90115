// The session's device list and favourite-list array, kept in step with successful updates.

#include "OSAL/Lock.h"
#include "TAC/TACChannelList.h"
#include "TAC/TACRequest.h"
#include "TAC/TACResults.h"
#include "TAC/TACSessionImpl.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// An integer property; false when the set does not give one.
bool ReadInt(ISE_SMPropSet* set, int32_t id, int32_t& out) {
  // The type is checked before the cast, so a property of another type counts as missing. On
  // failure out keeps the value the caller gave it, so callers must go by the result and not by
  // the number.
  CSE_SMValue v;
  if (!set || SE::SE_Failed(set->SE_GetProperty(id, v)) || v.Type() != CSE_SMValue::SE_TYPE_INT) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The device list holds SE::ISE_TB_BoxProps pointers; compare and read them as property sets.
ISE_SMPropSet* AsSet(void* item) { return item ? static_cast<SE::ISE_TB_BoxProps*>(item) : nullptr; }

}  // namespace

// ---- devices -------------------------------------------------------------------------------------------

int32_t CSE_TACSessionEx::FindBoxLocked(ISE_SMPropSet* device) const {
  // The caller holds the collection lock, and the index returned is good only while that lock
  // stays held. A device without an integer account id matches nothing. Stored entries without one
  // are skipped, so the 0 that stored starts with is never taken for a real id.
  int32_t id = 0;
  if (!device || !m_pBoxList || !ReadInt(device, SE::SE_BoxProp::AccountDeviceId, id)) return -1;
  for (uint32_t i = 0; i < m_pBoxList->SE_Count(); ++i) {
    int32_t stored = 0;
    if (ReadInt(AsSet((*m_pBoxList)[i]), SE::SE_BoxProp::AccountDeviceId, stored) && stored == id)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// The index is a snapshot: the lock is released on return, and another thread may then move or
// remove devices. That is why RemoveBoxFromList and EditBox search again under their own lock
// instead of taking an index from here.
uint8_t CSE_TACSessionEx::FindTACBox(ISE_SMPropSet* device, int32_t& index) const {
  SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
  index = held ? FindBoxLocked(device) : -1;
  return index >= 0 ? 1 : 0;
}

void CSE_TACSessionEx::RemoveBoxFromList(ISE_SMPropSet* device) {
  // Declared outside the locked block so that the list's reference is given up only after the lock
  // is released. If it was the last one, the device is destroyed with no collection lock held.
  SE_Ref<SE::ISE_TB_BoxProps> removed;
  {
    SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
    const int32_t index = held ? FindBoxLocked(device) : -1;
    if (index >= 0)
      removed.Attach(static_cast<SE::ISE_TB_BoxProps*>(m_pBoxList->SE_Remove(static_cast<uint32_t>(index))));
  }
  removed.Reset();
}

SE_Result CSE_TACSessionEx::EditBox(ISE_SMPropSet* device) {
  if (!device || !m_pBoxList) return SE_TAC_FAIL;
  SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
  const int32_t index = held ? FindBoxLocked(device) : -1;
  if (index < 0) return SE_TAC_FAIL;
  // Finding and removing happen under one hold of the lock, so the index cannot go stale between
  // them. The reference the list held now belongs to stored, which releases it on an early return.
  auto stored = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(
      static_cast<SE::ISE_TB_BoxProps*>(m_pBoxList->SE_Remove(static_cast<uint32_t>(index))));
  if (!stored) return SE_TAC_FAIL;
  // The caller may pass the very object the list holds, and then there is nothing to copy. Either
  // way the stored object survives, so others holding it see the new values. With devices A, B, C,
  // editing C leaves C, A, B.
  if (static_cast<ISE_SMPropSet*>(stored.Get()) != device) CopyPropSet(stored.Get(), device);
  // The list's reference moves with the record: an edited device comes first.
  if (SE::SE_Failed(m_pBoxList->SE_Insert(stored.Get(), 0))) return SE_TAC_FAIL;
  // Only after a successful insert does the list own the reference again. Detaching earlier would
  // leak the device when the insert fails.
  stored.Detach();
  return SE_TAC_OK;
}

void CSE_TACSessionEx::CleanupBoxList() {
  if (!m_pBoxList) return;
  SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
  // Each removed device is adopted by a temporary that releases it at the end of the statement,
  // here with the lock still held.
  while (m_pBoxList->SE_Count() > 0)
    SE_Ref<SE::ISE_TB_BoxProps>::Adopt(static_cast<SE::ISE_TB_BoxProps*>(m_pBoxList->SE_Remove(0u)));
}

void CSE_TACSessionEx::CopyPropSet(ISE_SMPropSet* target, ISE_SMPropSet* source) {
  if (!target || !source) return;
  int32_t id = 0;
  // Positions are tried from 0 until the first one that fails. This merges rather than replaces:
  // properties that only target has keep their values, and one that target refuses is passed over.
  for (int32_t position = 0; SE::SE_Succeeded(source->SE_EnumProperties(position, id)); ++position) {
    CSE_SMValue value;
    if (SE::SE_Succeeded(source->SE_GetProperty(id, value))) target->SE_SetProperty(id, value);
  }
}

// ---- favourite lists -----------------------------------------------------------------------------------

uint8_t CSE_TACSessionEx::FindFavoriteList(const CSE_UAL_Desc8& listId, CSE_TACChannelList** list) const {
  if (!list || !m_pFavListArray) return 0;
  // Ids are compared as numbers, so "12" and "012" name the same list. A descriptor without text
  // is read as 0.
  const int32_t want = listId.Data() ? CSE_UAL_Desc8::SE_Atoi(listId.Data()) : 0;
  SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
  if (!held) return 0;
  for (uint32_t i = 0; i < m_pFavListArray->SE_Count(); ++i) {
    // The extra reference is taken while the lock is held, so the list stays alive for the caller
    // even if the array drops it right afterwards.
    auto* l = static_cast<CSE_TACChannelList*>((*m_pFavListArray)[i]);
    CSE_SMValue v;
    if (l && SE::SE_Succeeded(l->SE_GetProperty(SE::SE_TACProp::ListId, v)) && v.Type() == CSE_SMValue::SE_TYPE_INT &&
        static_cast<int32_t>(v) == want) {
      *list = SE_Ref<CSE_TACChannelList>(l).Detach();
      return 1;
    }
  }
  return 0;
}

// The collection lock covers only the lookup. The reordering runs on the list through our own
// reference, and an unknown list is silently ignored.
void CSE_TACSessionEx::ReorderFavorites(const CSE_UAL_Desc8& listId, ISE_SMPropSet* channel) {
  SE_Ref<CSE_TACChannelList> list;
  if (!channel || !FindFavoriteList(listId, list.Out())) return;
  list->Reorder(*channel);
}

void CSE_TACSessionEx::RemoveFavFromList(const CSE_UAL_Desc8& listId, ISE_SMPropSet* channel) {
  int32_t station = 0;
  // A channel without a station entry id names no entry of the list.
  if (!ReadInt(channel, SE::SE_TACProp::FavStationId, station)) return;
  SE_Ref<CSE_TACChannelList> list;
  if (!FindFavoriteList(listId, list.Out())) return;
  uint32_t count = 0;
  list->GetCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    SE_Ref<ISE_SMPropSet> c;
    if (SE::SE_Failed(list->GetAt(i, c.Out()))) continue;
    int32_t id = 0;
    const bool match = ReadInt(c.Get(), SE::SE_TACProp::FavStationId, id) && id == station;
    // Our own reference on the channel is dropped before the list removes it.
    c.Reset();
    if (match) {
      // RemoveChannel also lowers the positions behind the removed channel by one.
      list->RemoveChannel(i);
      // Stopping here matters: after the removal the later channels have moved down and count is
      // out of date. A second entry with the same id would stay.
      break;
    }
  }
}

SE_Result CSE_TACSessionEx::SE_AddNewFav(ISE_SMPropSet* channel, const CSE_UAL_Desc8& listId) {
  if (!channel) return SE_TAC_FAIL;
  SE_Ref<CSE_TACChannelList> list;
  if (!FindFavoriteList(listId, list.Out())) return SE_TAC_FAIL;
  // On success the list has taken over the caller's reference, so the caller must not release it;
  // on failure it is still the caller's.
  const SE_Result r = list->AddChannel(*channel, 1);
  list.Reset();
  return SE::SE_Succeeded(r) ? SE::SE_TAC_FAV_ADDED : r;
}

SE_Result CSE_TACSessionEx::SE_AddNewFavList(const STACRequest* record) {
  if (!record || !record->m_pListId) return SE_TAC_FAIL;
  SE_Ref<CSE_TACChannelList> list;
  if (!FindFavoriteList(*record->m_pListId, list.Out())) return SE_TAC_FAIL;
  // The old channels go first. Without a pending list the favourite list therefore ends up empty,
  // and the result is still success.
  list->Cleanup();
  SE_Ref<CSE_TACChannelList> pending;
  {
    SE_OSAL::SE_LockGuard held(m_pStateLock.Get());
    // Moving the pointer out under the state lock lets one caller alone take the pending channels.
    // When the list lookup above fails, they stay pending.
    pending = std::move(m_pPendingChannelList);
  }
  if (pending) {
    uint32_t count = 0;
    pending->GetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
      SE_Ref<ISE_SMPropSet> c;
      if (SE::SE_Failed(pending->GetAt(i, c.Out()))) continue;
      if (SE::SE_Succeeded(list->AddChannel(*c, 0))) c.Detach();  // the list took the reference
    }
    pending->Cleanup();
    pending.Reset();
  }
  list.Reset();
  return SE_TAC_OK;
}

SE_Result CSE_TACSessionEx::GetFavChannelList(uint32_t index, SE::ISE_TACChannelList** out) const {
  if (!out || !m_pFavListArray) return SE_TAC_FAIL;
  SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
  if (!held) return SE_TAC_FAIL;
  // Having no lists at all gets its own result, so callers can tell it from a failure; *out is not
  // written in either case.
  if (m_pFavListArray->SE_Count() == 0) return SE::SE_TAC_NO_FAV_LISTS;
  auto* l = static_cast<CSE_TACChannelList*>((*m_pFavListArray)[index]);
  if (!l) return SE_TAC_FAIL;
  *out = SE_Ref<CSE_TACChannelList>(l).Detach();
  return SE::SE_TAC_FAV_LIST;
}

void CSE_TACSessionEx::CleanupFavListArray() {
  if (!m_pFavListArray) return;
  SE_OSAL::SE_LockGuard held(m_pCollectionLock.Get());
  while (m_pFavListArray->SE_Count() > 0) {
    auto l = SE_Ref<CSE_TACChannelList>::Adopt(static_cast<CSE_TACChannelList*>(m_pFavListArray->SE_Remove(0u)));
    // The list is cleaned up before the array's reference goes, so anyone else still holding it
    // sees the cleaned list too.
    if (l) l->Cleanup();
  }
}
