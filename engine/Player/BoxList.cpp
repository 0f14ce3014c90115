/*
 * Keeps device records in an ordered list whose entries each hold a reference, and folds a second
 * record for a known finder id into one entry. AddBox drives the work: it searches with FindBox,
 * then appends, swaps the held entry through RemoveBox, or copies values into it. Those helpers
 * take the list's lock themselves, so AddBox locks only around its own append and insert. Init
 * must succeed first, since it makes the list and the lock.
 */
#include "Player/BoxList.h"

#include <new>

#include "Base/PlayerResults.h"

using SE::SE_Result;

namespace {

// The ids a merge carries from one record to the other, in order, and whether each needs the record's
// privileged setter.
struct MergedId {
  int32_t id;
  bool privileged;
};
constexpr MergedId kMergedIds[] = {{214, true},  {215, true},  {216, true},  {206, false},
                                   {207, false}, {209, true},  {211, true},  {205, false}};

// Copies every merged id that from has into to.
void CopyMerged(SE::ISE_TB_BoxProps* from, SE::ISE_TB_BoxProps* to) {
  // Null when the target is not a CTBProps; privileged ids then go through the public setter too.
  // Ids the source lacks leave the target's value as it was.
  auto* privileged = dynamic_cast<CTBProps*>(to);
  for (const MergedId& m : kMergedIds) {
    CSE_SMValue value;
    if (SE::SE_Failed(from->SE_GetProperty(m.id, value))) continue;  // not set, or not an id of the record
    if (m.privileged && privileged)
      privileged->SE_SetProperty(m.id, value, 1);
    else
      to->SE_SetProperty(m.id, value);
  }
}

}  // namespace

CBoxList* CBoxList::SE_CreateInstance() {
  return SE_MakeInit<CBoxList>([](CBoxList* l) { return l->Init(); }).Detach();
}

bool CBoxList::Init() {
  m_entries.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_lock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  return m_entries && m_lock;
}

CBoxList::~CBoxList() {
  // Init can leave either pointer null, and ClearDevList tests only the list before it locks, so
  // both are tested here.
  if (m_entries && m_lock) ClearDevList();
}

SE_Result CBoxList::GetCount(uint32_t& count) {
  if (!m_entries) return SE::SE_PLAYER_BAD_ARG;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  count = m_entries->SE_Count();
  return SE::SE_PLAYER_OK;
}

SE_Result CBoxList::GetAt(uint32_t index, SE::ISE_TB_BoxProps** record) {
  // FindBox reports a miss as index -1, which becomes 0xFFFFFFFF when cast to uint32_t and is
  // answered here as the end of the list.
  if (index == 0xFFFFFFFFu) return SE::SE_PLAYER_NO_MORE;
  if (!m_entries || !record) return SE::SE_PLAYER_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (index >= m_entries->SE_Count()) return SE::SE_PLAYER_NO_MORE;
  auto* entry = static_cast<SE::ISE_TB_BoxProps*>((*m_entries)[index]);
  if (!entry) return SE::SE_PLAYER_FAIL;
  // The reference is added under the lock, so a removal cannot drop the entry before the caller
  // holds it.
  entry->AddRef();
  *record = entry;
  return SE::SE_PLAYER_OK;
}

int32_t CBoxList::FindBox(const CSE_SMValue& finderId, int32_t& index) {
  if (!m_entries || !m_lock) return 0;
  index = -1;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  const uint32_t count = m_entries->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    auto* entry = static_cast<SE::ISE_TB_BoxProps*>((*m_entries)[i]);
    if (!entry) return 0;
    CSE_SMValue id;
    // An entry without a finder id is passed over, and the first match wins.
    if (SE::SE_Succeeded(entry->SE_GetProperty(SE::SE_BoxProp::FinderId, id)) && id == finderId) {
      index = static_cast<int32_t>(i);
      return 1;
    }
  }
  return 0;
}

SE_Result CBoxList::AddBox(SE::ISE_TB_BoxProps* record) {
  if (!record) return SE::SE_PLAYER_NO_MORE;
  CSE_SMValue finderId;
  int32_t index = -1;
  // A record without a finder id is appended without a search, as nothing can be compared.
  if (SE::SE_Failed(record->SE_GetProperty(SE::SE_BoxProp::FinderId, finderId)) || !FindBox(finderId, index)) {
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    return SE::SE_Failed(m_entries->SE_Append(record)) ? SE::SE_PLAYER_FAIL : SE::SE_PLAYER_OK;
  }
  CSE_SMValue onLan;
  if (SE::SE_Failed(record->SE_GetProperty(SE::SE_BoxProp::FoundOnLan, onLan))) return SE::SE_PLAYER_FAIL;
  // For example, with the device held at index 2 and 208 = 0, a record with 208 = 1 takes the old
  // entry's values and goes in at index 2. If the held entry already has 208 = 1, nothing is
  // changed.
  if (static_cast<uint32_t>(onLan) == 1) {
    SE::ISE_TB_BoxProps* held = nullptr;
    if (SE::SE_Failed(GetAt(static_cast<uint32_t>(index), &held))) return SE::SE_PLAYER_FAIL;
    SE_Ref<SE::ISE_TB_BoxProps> entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(held);
    CSE_SMValue entryOnLan;
    if (SE::SE_Failed(entry->SE_GetProperty(SE::SE_BoxProp::FoundOnLan, entryOnLan)) ||
        static_cast<uint32_t>(entryOnLan) == 1)
      return SE::SE_PLAYER_FAIL;
    auto removed = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(RemoveBox(static_cast<uint32_t>(index)));
    if (!removed) return SE::SE_PLAYER_FAIL;
    // Copying comes before the insert, so the record enters the list already merged; the old
    // entry's values overwrite the record's own.
    CopyMerged(removed.Get(), record);
    removed.Reset();
    SE_OSAL::SE_LockGuard g(m_lock.Get());
    return SE::SE_Failed(m_entries->SE_Insert(record, static_cast<uint32_t>(index))) ? SE::SE_PLAYER_FAIL
                                                                                       : SE::SE_PLAYER_OK;
  }
  SE_Ref<SE::ISE_TB_BoxProps> held;
  if (SE::SE_Succeeded(GetAt(static_cast<uint32_t>(index), held.Out()))) CopyMerged(record, held.Get());
  // The failure code is also the answer after a successful merge: the list took no reference, so
  // the caller must still release the record.
  return SE::SE_PLAYER_FAIL;
}

SE_Result CBoxList::InsertBox(uint32_t index, SE::ISE_TB_BoxProps* record) {
  if (!m_entries || !record) return SE::SE_PLAYER_FAIL;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  // On a failed insert this reference is released on return.
  SE_Ref<SE::ISE_TB_BoxProps> held(record);
  if (SE::SE_Failed(m_entries->SE_Insert(record, index))) return SE::SE_PLAYER_FAIL;
  held.Detach();  // the list keeps this reference
  return SE::SE_PLAYER_OK;
}

SE::ISE_TB_BoxProps* CBoxList::RemoveBox(uint32_t index) {
  if (!m_entries) return nullptr;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  if (index >= m_entries->SE_Count()) return nullptr;
  return static_cast<SE::ISE_TB_BoxProps*>(m_entries->SE_Remove(index));
}

void CBoxList::ClearDevList() {
  if (!m_entries) return;
  SE_OSAL::SE_LockGuard g(m_lock.Get());
  const uint32_t count = m_entries->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    // The list's reference, given back.
    auto entry = SE_Ref<SE::ISE_TB_BoxProps>::Adopt(static_cast<SE::ISE_TB_BoxProps*>((*m_entries)[i]));
    if (!entry) break;
  }
  m_entries->SE_Empty();
}
