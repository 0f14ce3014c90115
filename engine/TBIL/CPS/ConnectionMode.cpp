/*
 * Keeps the ways of reaching a device as property sets with numeric ids, and holds them in an
 * ordered list that owns one reference on each. Modes enter a list through AddConnMode, whether a
 * caller supplies them, ChangePriorityAsUser builds them from text or MoveConnModes brings them
 * from another list. SortList orders them by priority, and GetNextConnMode hands them out one at a
 * time, noting on each the position it was tried in. Sort before that walk: sorting rebuilds the
 * list and sets the cursor back to the start.
 */
#include "TBIL/CPS/ConnectionMode.h"

#include <new>

#include "Base/SMResults.h"

using SE::SE_Result;
namespace P = SE_ConnModeProp;

namespace {
constexpr int32_t kLocalBitRate = 500;
// Naming each of the four kinds once gives priorities 4, 3, 2 and 1, all above 0, which marks a
// disabled mode.
constexpr int32_t kUserPriorityStart = 4;

}  // namespace

const char* SE_ConnTypeName(int32_t type) {
  switch (type) {
    case SE_CONN_TCP:
      return "TCP";
    case SE_CONN_SUDP:
      return "SUDP";
    case SE_CONN_SNATT:
      return "SNATT";
    case SE_CONN_RELAY:
      return "RELAY";
    default:
      return "None";
  }
}

// ---- CSE_TBConnectionMode ----

CSE_TBConnectionMode::CSE_TBConnectionMode(int32_t type, const CSE_UAL_Desc16& name, int32_t capability,
                                           int32_t priority, int32_t bitRate)
    : m_type(type), m_name(name), m_capability(capability), m_priority(priority), m_bitRate(bitRate),
      m_status("0") {}

CSE_TBConnectionMode* CSE_TBConnectionMode::SE_CreateInstance(int32_t type, const CSE_UAL_Desc16& name,
                                                              int32_t capability, int32_t priority,
                                                              int32_t bitRate) {
  return SE_Make<CSE_TBConnectionMode>(type, name, capability, priority, bitRate).Detach();
}

CSE_TBConnectionMode* CSE_TBConnectionMode::SE_CreateInstance() {
  return SE_CreateInstance(SE_CONN_NONE, CSE_UAL_Desc16(""), 0, 0, 0);
}

SE_Result CSE_TBConnectionMode::SE_GetOtherInterface(uint32_t, void**) { return SE::SE_TB_CPS_FAIL; }

SE_Result CSE_TBConnectionMode::SE_EnumProperties(int32_t, int32_t&) { return SE::SE_TB_CPS_FAIL; }

// Each row sets exactly one of the four member pointers. The getter and setter test the first
// three in turn and take the 8-bit text without a test, so a row with no pointer set would be used
// through a null member pointer. The row count is also fixed in the class declaration.
const CSE_TBConnectionMode::PropRow CSE_TBConnectionMode::kPropRows[8] = {
    {P::Type, &CSE_TBConnectionMode::m_type, nullptr, nullptr, nullptr},
    {P::Name, nullptr, nullptr, &CSE_TBConnectionMode::m_name, nullptr},
    {P::Capability, &CSE_TBConnectionMode::m_capability, nullptr, nullptr, nullptr},
    {P::Priority, &CSE_TBConnectionMode::m_priority, nullptr, nullptr, nullptr},
    {P::BitRate, &CSE_TBConnectionMode::m_bitRate, nullptr, nullptr, nullptr},
    {P::Status, nullptr, nullptr, nullptr, &CSE_TBConnectionMode::m_status},
    {P::Elapsed, nullptr, &CSE_TBConnectionMode::m_elapsed, nullptr, nullptr},
    {P::AttemptOrder, nullptr, &CSE_TBConnectionMode::m_attemptOrder, nullptr, nullptr},
};

const CSE_TBConnectionMode::PropRow* CSE_TBConnectionMode::FindPropRow(int32_t id) {
  for (const PropRow& row : kPropRows)
    if (row.id == id) return &row;
  return nullptr;
}

SE_Result CSE_TBConnectionMode::SE_SetProperty(int32_t id, CSE_SMValue value) {
  bool ok = false;
  // The flag is a single byte without a row in kPropRows, so it is handled apart; any nonzero
  // number is stored as 1, so 7 becomes 1.
  if (id == P::Fallback) {
    ok = value.Type() == CSE_SMValue::SE_TYPE_INT;
    if (ok) m_fallback = static_cast<uint32_t>(value) != 0 ? 1 : 0;
  } else if (const PropRow* row = FindPropRow(id)) {
    // The number setters answer 0 for success while SE_GetText answers true, hence the comparison
    // in the first two branches only.
    if (row->i32)
      ok = SE_SetI32(this->*row->i32, value) == 0;
    else if (row->u32)
      ok = SE_SetUI32(this->*row->u32, value) == 0;
    else if (row->text16)
      ok = SE_GetText(value, this->*row->text16);
    else
      ok = SE_GetText(value, this->*row->text8);
  }
  return ok ? SE::SE_SM_OK : SE::SE_TB_CPS_FAIL;
}

SE_Result CSE_TBConnectionMode::SE_GetProperty(int32_t id, CSE_SMValue& value) {
  if (id == P::Fallback) {
    value = static_cast<uint32_t>(m_fallback);
    return SE::SE_SM_OK;
  }
  const PropRow* row = FindPropRow(id);
  if (!row) return SE::SE_TB_CPS_FAIL;
  if (row->i32)
    value = this->*row->i32;
  else if (row->u32)
    value = this->*row->u32;
  else if (row->text16)
    value = this->*row->text16;
  else
    value = this->*row->text8;
  return SE::SE_SM_OK;
}

// ---- CSE_TBConnModeList ----

CSE_TBConnModeList::CSE_TBConnModeList()
    : m_list(SE_Ref<SE_UAL::ISE_UAL_List>::Adopt(SE_UAL::ISE_UAL_List::SE_CreateList())) {}

CSE_TBConnModeList::~CSE_TBConnModeList() { ClearConnectionModeList(); }

bool CSE_TBConnModeList::AddConnMode(CSE_TBConnectionMode* mode) {
  if (!mode) return false;
  // Holding the reference from here on means that each early return below releases the mode; only
  // a successful append lets go of it without a release.
  SE_Ref<CSE_TBConnectionMode> held = SE_Ref<CSE_TBConnectionMode>::Adopt(mode);
  if (!m_list) return false;
  // Modes the client cannot use are recognised and dropped, which is not a failure.
  if (mode->Type() == SE_CONN_SUDP || mode->Type() == SE_CONN_SNATT) return true;
  if (m_list->SE_Append(mode) != 0) return false;
  held.Detach();  // the list's reference now
  return true;
}

uint32_t CSE_TBConnModeList::GetConnCount() const { return m_list ? m_list->SE_Count() : 0; }

SE_Result CSE_TBConnModeList::GetAt(uint32_t index, CSE_TBConnectionMode** out) const {
  if (!out || !m_list || index >= m_list->SE_Count()) return SE::SE_TB_CPS_FAIL;
  auto* mode = static_cast<CSE_TBConnectionMode*>((*m_list)[index]);
  if (!mode) return SE::SE_TB_CPS_FAIL;
  // The list only lends its pointer, so the caller gets a reference that stays valid after the
  // mode leaves the list.
  mode->AddRef();
  *out = mode;
  return SE::SE_SM_OK;
}

// No reference is added, since the list gives up its own. The cursor is not adjusted: removing a
// mode during a walk with GetNextConnMode shifts the later ones down under it.
CSE_TBConnectionMode* CSE_TBConnModeList::RemoveConnMode(uint32_t index) {
  if (!m_list || index >= m_list->SE_Count()) return nullptr;
  return static_cast<CSE_TBConnectionMode*>(m_list->SE_Remove(index));
}

bool CSE_TBConnModeList::GetNextConnMode(CSE_TBConnectionMode** out) {
  if (!out || !m_list || m_list->SE_Count() == 0) return false;
  // The cursor starts at -1, so the first call reads index 0. With two ordinary modes the calls
  // give orders 1 and 2, and the third moves the cursor to 2, where GetAt fails. An empty list
  // returns before this step and leaves the cursor alone.
  m_cursor = m_cursor < 0 ? 0 : m_cursor + 1;
  CSE_TBConnectionMode* mode = nullptr;
  if (GetAt(static_cast<uint32_t>(m_cursor), &mode) != SE::SE_SM_OK) return false;
  uint32_t order = mode->IsFallback() ? 5u : static_cast<uint32_t>(m_cursor) + 1;
  mode->SE_SetProperty(P::AttemptOrder, CSE_SMValue(order));
  *out = mode;
  return true;
}

bool CSE_TBConnModeList::GetConnectionMode(int32_t type, CSE_TBConnectionMode** out) const {
  if (!out || !m_list) return false;
  CSE_TBConnectionMode* found = nullptr;
  for (uint32_t i = 0, n = m_list->SE_Count(); i < n; ++i) {
    auto* mode = static_cast<CSE_TBConnectionMode*>((*m_list)[i]);
    // The search runs on after a match, so a later mode of the same kind replaces an earlier one.
    if (mode && mode->Type() == type) found = mode;
  }
  if (!found) return false;
  found->AddRef();
  *out = found;
  return true;
}

void CSE_TBConnModeList::ClearConnectionModeList() {
  if (m_list) {
    // SE_Remove gives back the list's reference, and the temporary that adopts it releases it at
    // the end of the statement.
    while (m_list->SE_Count() > 0)
      SE_Ref<CSE_TBConnectionMode>::Adopt(static_cast<CSE_TBConnectionMode*>(m_list->SE_Remove(0u)));
  }
  m_cursor = -1;
}

void CSE_TBConnModeList::MoveConnModes(CSE_TBConnModeList& destination) {
  // Moving a list into itself would append each mode again as soon as it was removed, and the loop
  // would not end.
  if (m_list && &destination != this) {
    while (m_list->SE_Count() > 0) destination.AddConnMode(static_cast<CSE_TBConnectionMode*>(m_list->SE_Remove(0u)));
  }
  m_cursor = -1;
}

SE_Result CSE_TBConnModeList::SortList() {
  if (!m_list) return SE::SE_TB_CPS_FAIL;
  CSE_TBConnModeList rest;
  // Checked before the move, because AddConnMode on an object without a list releases the mode it
  // is given, and the modes would be gone.
  if (!rest.m_list) return SE::SE_TB_CPS_FAIL;
  MoveConnModes(rest);
  while (rest.GetConnCount() > 0) {
    uint32_t best = 0;
    uint32_t bestPriority = 0;
    for (uint32_t i = 0, n = rest.GetConnCount(); i < n; ++i) {
      auto* mode = static_cast<CSE_TBConnectionMode*>((*rest.m_list)[i]);
      if (!mode) {
        // What could not be read goes back unsorted, so no mode is lost.
        rest.MoveConnModes(*this);
        return SE::SE_TB_CPS_FAIL;
      }
      // The strict comparison keeps equal priorities in their former order. For priorities 1, 4, 4
      // the first pass picks index 1, the next pass the other 4, and the last one the 1.
      if (i == 0 || mode->Priority() > bestPriority) {
        best = i;
        bestPriority = mode->Priority();
      }
    }
    AddConnMode(rest.RemoveConnMode(best));
  }
  return SE::SE_SM_OK;
}

bool CSE_TBConnModeList::ChangePriorityAsUser(const CSE_UAL_Desc16* text, char delimiter) {
  if (!text || text->Length() == 0) return false;
  CSE_UAL_Desc8 names("");
  SE_ConvertDesc16ToDescr8(*text, names);
  int32_t priority = kUserPriorityStart;
  uint32_t start = 0;
  const uint32_t n = names.Length();
  // Fields are compared without trimming, so " TCP" with a leading blank names no kind. A text
  // without a known name adds nothing, yet the answer is still true.
  while (start < n) {
    uint32_t end = start;
    while (end < n && names.Data()[end] != delimiter) ++end;
    if (end == start) break;  // an empty field ends the list
    CSE_UAL_Desc8 field(names.Data() + start, end - start);
    int32_t type = SE_CONN_NONE;
    if (field.iCompare("RELAY") == 0)
      type = SE_CONN_RELAY;
    else if (field.iCompare("SNATT") == 0)
      type = SE_CONN_SNATT;
    else if (field.iCompare("SUDP") == 0)
      type = SE_CONN_SUDP;
    else if (field.iCompare("TCP") == 0)
      type = SE_CONN_TCP;
    // Only a recognised name uses up a priority: "foo,TCP" gives TCP 4, while "SUDP,TCP" gives it
    // 3.
    if (type != SE_CONN_NONE) {
      AddConnMode(CSE_TBConnectionMode::SE_CreateInstance(type, CSE_UAL_Desc16(field.Data()), SE_CONN_CAP_LOCAL,
                                                          priority, kLocalBitRate));
      --priority;
    }
    start = end + 1;
  }
  return true;
}
