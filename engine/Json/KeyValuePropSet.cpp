/*
 * Keeps typed values under numeric key ids in an ordered list and renders that list as a URL
 * query. The by-id setters go through AddEntry, which appends without looking for an earlier
 * entry; reads of text, numbers and flags go through FindEntry and then insist on the stored kind.
 * Names come from the base set's key table when GetRestQuery runs, so the table must be in place
 * before rendering but not before storing. FindEntry and GetRestQuery share the list's one walking
 * position, so a walk has to end before another begins.
 */
#include "Json/KeyValuePropSet.h"

#include <cstdio>

#include "Base/InterfaceTable.h"
#include "UAL/TextEncoding.h"
#include "UAL/UALResults.h"

using SE::SE_Result;
using namespace SE_UAL;

// The local subclass opens up the protected constructor. The check turns a set whose list could
// not be created into null, which is why the other methods use m_pEntries untested.
CSE_KeyValuePropSet* CSE_KeyValuePropSet::GetInstance() {
  struct Made final : CSE_KeyValuePropSet {};
  return SE_MakeInit<Made>([&](Made* made) { return static_cast<bool>(made->m_pEntries); }).Detach();
}

CSE_KeyValuePropSet::CSE_KeyValuePropSet()
    : CSE_KeyValueSet(KEY_VALUE_BASE_PLAIN), m_pEntries(SE_Ref<ISE_UAL_List>::Adopt(ISE_UAL_List::SE_CreateList())) {}

CSE_KeyValuePropSet::~CSE_KeyValuePropSet() {
  if (!m_pEntries) return;
  while (m_pEntries->SE_Count() > 0) {
    // The list holds plain pointers, so each entry is taken back into a unique_ptr to be freed. A
    // null answer ends the loop, which would otherwise run for as long as the count stayed above
    // zero.
    std::unique_ptr<Entry> e(static_cast<Entry*>(m_pEntries->SE_Remove(0u)));
    if (!e) break;
  }
  m_pEntries.Reset();
}

SE_Result CSE_KeyValuePropSet::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_KeyValuePropSet> kInterfaces[] = {
      SE_As<ISE_KeyValueSet>(SE_IID::KeyValueSet), SE_As<CSE_KeyValuePropSet>(SE_IID::KeyValuePropSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_UAL_OK, SE_UAL_BAD_ARG, SE_UAL_FAIL, true});
}

const CSE_KeyValuePropSet::Entry* CSE_KeyValuePropSet::FindEntry(uint32_t id) const {
  void* item = nullptr;
  // The argument 1 starts the walk afresh and 0 continues it. With 5 and then 8 stored under one
  // id, reads keep answering 5.
  for (SE_Result r = m_pEntries->SE_GetNext(&item, 1); r == SE_UAL_OK && item; r = m_pEntries->SE_GetNext(&item, 0)) {
    const auto* e = static_cast<const Entry*>(item);
    if (e->keyId == id) return e;
  }
  return nullptr;
}

SE_Result CSE_KeyValuePropSet::AddEntry(uint32_t id, _KEY_VALUE_DATA_TYPE_E kind, uint32_t value,
                                        const CSE_UAL_Desc8* text) {
  // The entry stays owned here until the list has accepted it, so a failed text copy or append
  // frees it on return.
  std::unique_ptr<Entry> e = SE_MakeUnique<Entry>(Entry{id, kind, value, nullptr});
  if (!e) return SE_UAL_FAIL;
  if (text && !(e->text = SE_MakeUnique<CSE_UAL_Desc8>(*text))) return SE_UAL_FAIL;
  if (SE::SE_Failed(m_pEntries->SE_Append(e.get()))) return SE_UAL_FAIL;
  e.release();  // the list's now, freed by the destructor
  return SE_UAL_OK;
}

SE_Result CSE_KeyValuePropSet::SetKeyValue(uint32_t id, const CSE_UAL_Desc8& value) {
  return AddEntry(id, KEY_VALUE_TEXT, 0, &value);
}
SE_Result CSE_KeyValuePropSet::SetKeyValue(uint32_t id, int32_t value) {
  // A value of -1 is kept as 4294967295; the int32_t read casts it back to -1.
  return AddEntry(id, KEY_VALUE_NUMBER, static_cast<uint32_t>(value), nullptr);
}
SE_Result CSE_KeyValuePropSet::SetKeyValue(uint32_t id, uint32_t value) {
  return AddEntry(id, KEY_VALUE_NUMBER, value, nullptr);
}
SE_Result CSE_KeyValuePropSet::SetKeyValue(uint32_t id, uint8_t value) {
  return AddEntry(id, KEY_VALUE_FLAG, value, nullptr);
}

SE_Result CSE_KeyValuePropSet::GetKeyValue(uint32_t, ISE_KeyValueSet*&) const { return SE_UAL_FAIL; }

SE_Result CSE_KeyValuePropSet::GetKeyValue(uint32_t id, CSE_UAL_Desc8& out) const {
  const Entry* e = FindEntry(id);
  if (!e) return SE_UAL_BAD_ARG;
  if (e->kind != KEY_VALUE_TEXT || !e->text) return SE_UAL_FAIL;
  out = *e->text;
  return SE_UAL_OK;
}

SE_Result CSE_KeyValuePropSet::GetKeyValue(uint32_t id, int32_t& out) const {
  uint32_t v = 0;
  SE_Result r = GetKeyValue(id, v);
  if (SE::SE_Succeeded(r)) out = static_cast<int32_t>(v);
  return r;
}

SE_Result CSE_KeyValuePropSet::GetKeyValue(uint32_t id, uint32_t& out) const {
  const Entry* e = FindEntry(id);
  if (!e) return SE_UAL_BAD_ARG;
  if (e->kind != KEY_VALUE_NUMBER) return SE_UAL_FAIL;
  out = e->value;
  return SE_UAL_OK;
}

SE_Result CSE_KeyValuePropSet::GetKeyValue(uint32_t id, uint8_t& out) const {
  const Entry* e = FindEntry(id);
  if (!e) return SE_UAL_BAD_ARG;
  if (e->kind != KEY_VALUE_FLAG) return SE_UAL_FAIL;
  out = e->value ? 1 : 0;
  return SE_UAL_OK;
}

SE_Result CSE_KeyValuePropSet::GetRestQuery(CSE_UAL_Desc8& out) const {
  out = "";
  const uint32_t count = m_pEntries->SE_Count();
  SE_Result result = SE_UAL_FAIL;  // an empty list renders nothing
  void* item = nullptr;
  uint32_t i = 0;
  for (SE_Result r = m_pEntries->SE_GetNext(&item, 1); r == SE_UAL_OK && item;
       r = m_pEntries->SE_GetNext(&item, 0), ++i) {
    const auto* e = static_cast<const Entry*>(item);
    const CSE_UAL_Desc8* key = nullptr;
    uint32_t flags = 0;
    result = LookupKey(e->keyId, &key, &flags);
    if (SE::SE_Failed(result)) return result;
    out += *key;
    out += '=';
    CSE_UAL_Desc8 value("");
    if (e->kind == KEY_VALUE_TEXT) {
      if (e->text) value = *e->text;
    } else {
      // The longest result, -2147483648, takes 12 bytes with its terminator. The signed format
      // shows a stored 3000000000 as -1294967296.
      char buf[16];
      std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(e->value));
      value = buf;
    }
    CSE_UAL_Desc8 encoded;
    const bool encodedOk = SE_URLEncode(value, encoded);
    if (encodedOk) out += encoded;
    // With two entries, i = 0 adds the separator (1 < 2) and i = 1 does not. It is added before a
    // failed encoding is reported, so a stopped query can end in "name=&".
    if (i + 1 < count) out += '&';
    if (!encodedOk) return kQueryEmptyValue;
    result = kQueryRendered;
  }
  return result;
}
