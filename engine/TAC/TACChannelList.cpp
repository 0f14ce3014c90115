/*
 * Keeps an ordered list of channel property sets beside a header set that answers the list's own
 * property reads. One lock guards the list, and the list owns one reference to each channel in it.
 * Property 506 holds a channel's position counted from 1, so position p belongs at index p - 1;
 * ordered adds, removals and moves shift the positions of the neighbours along with the entries.
 * Sorting by station number moves the entries only and leaves 506 as it was. Init has to succeed
 * before the other methods have anything to work on.
 */
#include "TAC/TACChannelList.h"

#include <algorithm>
#include <vector>

#include "Base/InterfaceTable.h"
#include "OSAL/Lock.h"
#include "TAC/TACResults.h"

using SE::SE_Result;
using SE::SE_TAC_FAIL;
using SE::SE_TAC_OK;

namespace {

// Property 506 of a set as a signed integer.
SE_Result ReadPosition(ISE_SMPropSet* channel, int32_t& position) {
  // The position is written only on success, so callers preset the value they want to see after a
  // failure.
  CSE_SMValue v;
  SE_Result r = channel->SE_GetProperty(SE::SE_TACProp::Position, v);
  if (SE::SE_Succeeded(r)) position = static_cast<int32_t>(v);
  return r;
}

void WritePosition(ISE_SMPropSet* channel, int32_t position) {
  channel->SE_SetProperty(SE::SE_TACProp::Position, CSE_SMValue(position));
}

}  // namespace

// The result is detached, so the caller receives a reference it has to adopt or release.
CSE_TACChannelList* CSE_TACChannelList::CreateNewChannelList(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* root,
                                                             const uint32_t& rows) {
  return SE_MakeInit<CSE_TACChannelList>([&](CSE_TACChannelList* l) { return l->Init(map, root, rows) == 1; })
      .Detach();
}

void CSE_TACChannelList::ReleaseParts() {
  m_pHeader.Reset();
  m_pChannels.Reset();
  m_pLock.Reset();
}

// All three parts are created or none is kept, so a list that passed Init has its list, lock and
// header. Running it again first releases the channels and the old parts.
uint8_t CSE_TACChannelList::Init(const _PROPKEY_MAP_X_* map, ISE_KeyValueSet* root, const uint32_t& rows) {
  Cleanup();
  ReleaseParts();
  m_pChannels.Attach(SE_UAL::ISE_UAL_List::SE_CreateList());
  m_pLock.Attach(SE_OSAL::ISE_OSAL_Lock::SE_CreateLock());
  m_pHeader.Attach(TACPropset::SE_CreateInstance(map, root, rows));
  if (m_pChannels && m_pLock && m_pHeader) return 1;
  ReleaseParts();
  return 0;
}

CSE_TACChannelList::~CSE_TACChannelList() {
  Cleanup();
  ReleaseParts();
}

// Returns a borrowed pointer without adding a reference. The caller holds the lock, has checked
// that the list exists and keeps the index below the count.
ISE_SMPropSet* CSE_TACChannelList::At(uint32_t index) const {
  return static_cast<ISE_SMPropSet*>((*m_pChannels)[index]);
}

void CSE_TACChannelList::Cleanup() {
  if (!m_pChannels || !m_pLock) return;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return;
  // Takes the first entry out until none is left; the temporary adopts the list's reference and
  // releases it at the end of the statement.
  while (m_pChannels->SE_Count() > 0)
    SE_Ref<ISE_SMPropSet>::Adopt(static_cast<ISE_SMPropSet*>(m_pChannels->SE_Remove(0u)));
}

SE_Result CSE_TACChannelList::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_TACChannelList> kInterfaces[] = {
      SE_As<ISE_BaseEx>(SE_IID::BaseEx), SE_As<ISE_SMPropSet>(SE_IID::SMPropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_TAC_OK, SE_TAC_FAIL, SE_TAC_FAIL});
}

SE_Result CSE_TACChannelList::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  return m_pHeader ? m_pHeader->SE_GetProperty(id, value) : SE_TAC_FAIL;
}

// From outside the header is read-only, and nothing is enumerated. CreateCopyChannel applied to a
// list would therefore give an empty set.
SE_Result CSE_TACChannelList::SE_SetProperty(int32_t, CSE_SMValue) { return SE_TAC_FAIL; }

SE_Result CSE_TACChannelList::SE_EnumProperties(int32_t, int32_t&) { return SE_TAC_FAIL; }

// Takes the lock itself and leaves count alone when that fails.
SE_Result CSE_TACChannelList::GetCount(uint32_t& count) const {
  if (!m_pLock) return SE_TAC_FAIL;
  SE_Result r = m_pLock->SE_Lock();
  if (SE::SE_Failed(r)) return r;
  count = m_pChannels ? m_pChannels->SE_Count() : 0;
  m_pLock->SE_ReleaseLock();
  return SE_TAC_OK;
}

SE_Result CSE_TACChannelList::GetAt(const uint32_t& index, ISE_SMPropSet** channel) const {
  if (!channel || !m_pLock || !m_pChannels) return SE::SE_TAC_BAD_INDEX;
  SE_Result r = m_pLock->SE_Lock();
  if (SE::SE_Failed(r)) return r;
  // This constructor adds a reference, and does so while the lock is held, so the channel stays
  // alive even if another thread removes it right after. The caller has to release what it gets.
  SE_Ref<ISE_SMPropSet> c(index < m_pChannels->SE_Count() ? At(index) : nullptr);
  m_pLock->SE_ReleaseLock();
  if (!c) return SE::SE_TAC_BAD_INDEX;
  *channel = c.Detach();
  return SE_TAC_OK;
}

// On success the list takes over the caller's reference; on failure the caller still owns it. With
// ordered other than 1 the channel is appended and no position changes. Otherwise it goes where
// its own position says: adding position 2 to 1, 2, 3 turns the old 2 and 3 into 3 and 4 and
// inserts at index 1.
SE_Result CSE_TACChannelList::AddChannel(ISE_SMPropSet& channel, uint8_t ordered) {
  if (!m_pChannels || !m_pLock) return SE_TAC_FAIL;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  if (ordered != 1) return SE::SE_TACFold(m_pChannels->SE_Append(&channel));
  int32_t p = 0;
  SE_Result r = ReadPosition(&channel, p);
  if (SE::SE_Failed(r)) return SE::SE_TACFold(r);
  const uint32_t count = m_pChannels->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    ISE_SMPropSet* c = At(i);
    int32_t q = 0;
    if (c && SE::SE_Succeeded(ReadPosition(c, q)) && q >= p) WritePosition(c, q + 1);
  }
  // A position below 1 gives an index past any count: the insertion refuses it.
  return SE::SE_TACFold(m_pChannels->SE_Insert(&channel, static_cast<uint32_t>(p - 1)));
}

void CSE_TACChannelList::RemoveChannel(const uint32_t& index) {
  if (!m_pChannels || !m_pLock) return;
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held || index >= m_pChannels->SE_Count()) return;
  ISE_SMPropSet* removed = At(index);
  int32_t p = -1;
  // The position has to be read before the release further down, which may destroy the channel.
  if (removed && SE::SE_Failed(ReadPosition(removed, p))) p = -1;
  m_pChannels->SE_Remove(index);
  SE_Ref<ISE_SMPropSet>::Adopt(removed).Reset();  // the list's reference
  const uint32_t count = m_pChannels->SE_Count();
  for (uint32_t i = 0; i < count; ++i) {
    ISE_SMPropSet* c = At(i);
    int32_t q = 0;
    // Closes the gap: removing position 2 from 1, 2, 3, 4 turns 3 into 2 and 4 into 3.
    if (c && SE::SE_Succeeded(ReadPosition(c, q)) && p <= q) WritePosition(c, q - 1);
  }
}

// The argument says which station to move (507) and where to (506). The entry in the list is found
// by its 507, and its real index gives the old position o. Moving 2 to 4 in A, B, C, D gives B
// position 4, C 2 and D 3, and the order A, C, D, B.
SE_Result CSE_TACChannelList::Reorder(ISE_SMPropSet& moved) {
  uint32_t count = 0;
  if (!m_pChannels || !m_pLock || SE::SE_Failed(GetCount(count))) return SE_TAC_FAIL;
  int32_t n = -1;
  // Read before the search, which rewrites 506 of the matching entry; that entry may be the very
  // object passed in.
  if (SE::SE_Failed(ReadPosition(&moved, n))) n = -1;
  CSE_SMValue sv;
  SE_Result result = moved.SE_GetProperty(SE::SE_TACProp::FavStationId, sv);
  if (SE::SE_Failed(result)) return SE::SE_TACFold(result);
  const int32_t s = static_cast<int32_t>(sv);

  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  // Counted again under the lock, since the list may have changed after the first count.
  count = m_pChannels->SE_Count();
  int32_t i = -1, o = -1;
  for (uint32_t k = 0; k < count; ++k) {
    ISE_SMPropSet* c = At(k);
    if (!c) continue;
    CSE_SMValue v;
    result = c->SE_GetProperty(SE::SE_TACProp::FavStationId, v);
    if (SE::SE_Succeeded(result) && static_cast<int32_t>(v) == s) {
      // Brings the stored position in line with the index, so that the entry is recognised by q ==
      // o below even if its 506 was out of date.
      WritePosition(c, static_cast<int32_t>(k) + 1);
      i = static_cast<int32_t>(k);
      o = i + 1;
    }
  }
  if (i < 0 || n < 0) return SE::SE_TACFold(result);
  for (uint32_t k = 0; k < count; ++k) {
    ISE_SMPropSet* c = At(k);
    int32_t q = 0;
    if (!c || SE::SE_Failed(ReadPosition(c, q))) continue;
    if (q == o) WritePosition(c, n);
    else if (o < n && o <= q && q <= n) WritePosition(c, q - 1);
    else if (o >= n && n <= q && q < o) WritePosition(c, q + 1);
  }
  // The list's reference travels with the raw pointer, so taking the entry out and putting it back
  // needs no counting. If the target index is refused, the entry returns to its old index instead
  // of being lost.
  void* item = m_pChannels->SE_Remove(static_cast<uint32_t>(i));
  result = m_pChannels->SE_Insert(item, static_cast<uint32_t>(n - 1));
  if (SE::SE_Failed(result)) result = m_pChannels->SE_Insert(item, static_cast<uint32_t>(i));
  return SE::SE_TACFold(result);
}

// Splits the text at the first dot: "7.2" gives 7 and 2. Without a dot minor keeps the caller's
// value, which is -1 in the sort, so "7" comes before "7.1". Parts compare as numbers, so "7.10"
// follows "7.2".
uint8_t CSE_TACChannelList::GetStationNumber(ISE_SMPropSet& channel, int32_t& major, int32_t& minor) const {
  CSE_SMValue v;
  if (SE::SE_Failed(channel.SE_GetProperty(SE::SE_TACProp::StationNumber, v))) return 0;
  const CSE_UAL_Desc8* text = v;
  if (!text || text->Length() == 0 || !text->Data()) return 0;
  const char* t = text->Data();
  major = CSE_UAL_Desc8::SE_Atoi(t);
  for (const char* c = t; *c; ++c) {
    if (*c == '.') {
      minor = CSE_UAL_Desc8::SE_Atoi(c + 1);
      break;
    }
  }
  return 1;
}

SE_Result CSE_TACChannelList::ReorderByStationNumber() {
  uint32_t count = 0;
  if (!m_pChannels || SE::SE_Failed(GetCount(count)) || count == 0) return SE_TAC_FAIL;
  // The whole sort runs under the list lock, so a channel removed by another thread is never read after
  // its release.
  SE_OSAL::SE_LockGuard held(m_pLock.Get());
  if (!held) return SE_TAC_FAIL;
  count = m_pChannels->SE_Count();
  // Each channel's number is read once per sort, and the list's order is followed in a copy (reading a
  // list node by its index walks the list): reading the numbers of every pair made a sort of a few hundred
  // channels take seconds on a busy machine. A channel without a readable number is never compared.
  struct Entry {
    ISE_SMPropSet* channel = nullptr;
    bool numbered = false;
    int32_t major = -1;
    int32_t minor = -1;
  };
  std::vector<Entry> order(count);
  for (uint32_t i = 0; i < count; ++i) {
    Entry& e = order[i];
    e.channel = At(i);
    if (e.channel) e.numbered = GetStationNumber(*e.channel, e.major, e.minor) != 0;
  }
  SE_Result result = SE_TAC_FAIL;
  for (uint32_t i = 0; i < count; ++i) {
    if (!order[i].channel) continue;
    // Looks for the smallest number from i onwards. Only a strictly smaller one replaces the pick,
    // so equal numbers keep their order. A channel without a number at i stays the pick and keeps
    // its place.
    uint32_t pick = i;
    for (uint32_t j = i + 1; j < count; ++j) {
      const Entry& c = order[pick];
      const Entry& d = order[j];
      if (!d.channel || !c.numbered || !d.numbered) continue;
      if (d.major < c.major || (d.major == c.major && d.minor < c.minor)) pick = j;
    }
    // The list's remove takes the first entry of the channel; the copy does the same.
    ISE_SMPropSet* candidate = order[pick].channel;
    m_pChannels->SE_Remove(static_cast<const void*>(candidate));
    m_pChannels->SE_Insert(candidate, i);
    const auto first = std::find_if(order.begin(), order.end(), [&](const Entry& e) { return e.channel == candidate; });
    // Copied first because erase invalidates the iterator. Moving the entry to i instead of
    // swapping keeps the others in order: 7, 5, 4 becomes 4, 7, 5 after the first round.
    const Entry moved = *first;
    order.erase(first);
    order.insert(order.begin() + i, moved);
    result = SE_TAC_OK;
  }
  return result;
}

// Makes a separate plain set from the properties the source enumerates; one that cannot be read is
// left out and the copy still succeeds. The caller owns the reference in copy, which is written
// only when 1 is returned.
uint8_t SE::ISE_TACChannelList::CreateCopyChannel(const ISE_SMPropSet* channel, ISE_SMPropSet** copy) {
  if (!channel || !copy) return 0;
  CSE_SMPropSet* plain = CSE_SMPropSet::SE_CreateInstance();
  if (!plain) return 0;
  // Reading a property set is not const in its interface; the channel is only read here.
  auto* source = const_cast<ISE_SMPropSet*>(channel);
  int32_t id = 0;
  for (int32_t position = 0; SE::SE_Succeeded(source->SE_EnumProperties(position, id)); ++position) {
    CSE_SMValue v;
    if (SE::SE_Succeeded(source->SE_GetProperty(id, v))) plain->SE_SetProperty(id, v);
  }
  *copy = plain;
  return 1;
}
