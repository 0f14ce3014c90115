/*
 * Holds a JSON-like node as a named-member object, a list of element sets or a single text, and
 * converts between that form and JSON trees. Filling runs from SetSEValue through FillFromNode,
 * which recurses into nested objects and arrays; writing runs from GetJSONQuery through
 * BuildJSONTree, which recurses the same way. Access by id first turns the id into a key name
 * through LookupKey, then works by name on the members. Members and elements share m_count, and
 * texts are held JSON-escaped, so plain text is escaped once on its way in. Names and texts filled
 * from JSON point into m_filledTexts, which must outlive the members.
 */
#include "Json/KeyValueSet.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "Base/InterfaceTable.h"
#include "Json/JsonEscape.h"
#include "Json/JsonMemberIndex.h"
#include "Json/KeyValuePropSet.h"
#include "OSAL/Memory.h"
#include "UAL/UALResults.h"

using SE::SE_Result;
using SE_Json::SE_Value;
using namespace SE_UAL;

namespace {

// Append raises the capacity by this much: an empty list goes to 10, and the eleventh element
// takes it to 20.
constexpr uint32_t kElementStep = 10;

// Folds every escaping failure into SE_UAL_FAIL, so callers here do not pass on the JSON layer's
// own codes.
SE_Result Escaped(const CSE_UAL_Desc8& in, CSE_UAL_Desc8& out) {
  return SE::SE_Failed(SE_Json::SE_JSON_Escape(in, out)) ? SE_UAL_FAIL : SE_UAL_OK;
}

// A descriptor without data reads as the empty string, which lets callers hand the result straight
// to strcmp and strchr.
const char* TextOf(const CSE_UAL_Desc8& d) { return d.Data() ? d.Data() : ""; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Members

CSE_KeyValueText::CSE_KeyValueText(CSE_KeyValueText&& o) noexcept
    : m_data(std::exchange(o.m_data, nullptr)), m_len(std::exchange(o.m_len, 0u)),
      m_owned(std::exchange(o.m_owned, false)) {}

// The self-test matters: Clear would otherwise release the very bytes about to be taken over. The
// source ends up empty and not owning, so the buffer is freed once.
CSE_KeyValueText& CSE_KeyValueText::operator=(CSE_KeyValueText&& o) noexcept {
  if (this != &o) {
    Clear();
    m_data = std::exchange(o.m_data, nullptr);
    m_len = std::exchange(o.m_len, 0u);
    m_owned = std::exchange(o.m_owned, false);
  }
  return *this;
}

// Points at bytes owned elsewhere; Clear has set m_owned to false, so they are not freed from
// here. The bytes must outlive this text or its next change, and Text users expect a terminating
// zero, which FillObject writes into its block.
void CSE_KeyValueText::Borrow(const char* bytes, uint32_t n) {
  Clear();
  m_data = const_cast<char*>(bytes);
  m_len = n;
}

// Null bytes leave the text null and still count as success, while a length of 0 gives an owned
// empty string. The old content is dropped first, so bytes must not point into this text's own
// buffer.
bool CSE_KeyValueText::CopyFrom(const char* bytes, uint32_t n) {
  Clear();
  if (!bytes) return true;
  auto* copy = static_cast<char*>(SE_OSAL::ISE_OSAL_Memory::SE_Alloc(n + 1));
  if (!copy) return false;
  if (n) std::memcpy(copy, bytes, n);
  copy[n] = 0;
  m_data = copy;
  m_len = n;
  m_owned = true;
  return true;
}

// Keeps the difference between no text (a null descriptor) and an empty text.
CSE_UAL_Desc8 CSE_KeyValueText::ToDesc() const {
  return m_data ? CSE_UAL_Desc8(m_data, m_len) : CSE_UAL_Desc8(static_cast<const char*>(nullptr));
}

void CSE_KeyValueText::Clear() {
  if (m_owned) SE_OSAL::ISE_OSAL_Memory::SE_Free(m_data);
  m_data = nullptr;
  m_len = 0;
  m_owned = false;
}

// The copy shares the nested set through its own reference; the set's content is not duplicated.
_KEY_VALUE_DATA_NODE_X::_KEY_VALUE_DATA_NODE_X(const _KEY_VALUE_DATA_NODE_X& o)
    : name(o.name), kind(o.kind), set(o.set), number(o.number), text(o.text), hasText(o.hasText) {}

_KEY_VALUE_DATA_NODE_X::_KEY_VALUE_DATA_NODE_X(_KEY_VALUE_DATA_NODE_X&& o) noexcept
    : name(std::move(o.name)),
      kind(o.kind),
      set(std::move(o.set)),
      number(o.number),
      text(std::move(o.text)),
      hasText(std::exchange(o.hasText, false)) {
  // Together with hasText set to false, this leaves the source as a member without a value, so it
  // does not claim a text or set that has moved away.
  o.kind = KEY_VALUE_NONE;
}

// Drops the value but keeps the name, so StoreByName can give the same member a value of another
// kind.
void _KEY_VALUE_DATA_NODE_X::ClearValue() {
  set.Reset();
  text.Clear();
  hasText = false;
  number = 0;
  kind = KEY_VALUE_NONE;
}

// ---------------------------------------------------------------------------------------------------------
// Iterator

class CSE_KeyValueIterator final : public ISE_KeyValueIterator {
 public:
  // The set is held without const because keeping it alive changes its reference count.
  explicit CSE_KeyValueIterator(const CSE_KeyValueSet* set) : m_set(const_cast<CSE_KeyValueSet*>(set)) {}
  // Steps first and reads second, so the start position -1 yields index 0. The caller gets a
  // reference of its own from Get. Null is not proof of the end: in an indexed set, a member that
  // holds no set also answers null.
  ISE_KeyValueSet* GetNextValue() override {
    ++m_position;
    return m_set->Get(static_cast<uint32_t>(m_position));
  }
  void ReSet() override { m_position = -1; }

 private:
  ~CSE_KeyValueIterator() override = default;
  int32_t m_position = -1;
  const SE_Ref<CSE_KeyValueSet> m_set;  // kept alive while iterated
};

// ---------------------------------------------------------------------------------------------------------
// Creation

CSE_KeyValueSet* SE_MakeKeyValueSet(int32_t kind) {
  // A property set has its own factory because it can fail on its entry list. Any other kind
  // except KEY_VALUE_BASE_INDEXED becomes a plain set, so an unknown number is not an error.
  if (kind == KEY_VALUE_BASE_PROPSET) return CSE_KeyValuePropSet::GetInstance();
  struct Plain final : CSE_KeyValueSet {
    explicit Plain(_KEY_VALUE_BASE_TYPE_E t) : CSE_KeyValueSet(t) {}
  };
  return SE_Make<Plain>(kind == KEY_VALUE_BASE_INDEXED ? KEY_VALUE_BASE_INDEXED : KEY_VALUE_BASE_PLAIN).Detach();
}

// On success *out carries one reference for the caller; on failure it is left untouched.
SE_Result ISE_KeyValueSet::GetInstance(ISE_KeyValueSet** out, int32_t kind) {
  if (!out) return SE_UAL_FAIL;
  CSE_KeyValueSet* s = SE_MakeKeyValueSet(kind);
  if (!s) return SE_UAL_FAIL;
  *out = s;
  return SE_UAL_OK;
}

CSE_KeyValueSet* CSE_KeyValueSet::GetInstance(const SE_Value* json, int32_t childKind, int32_t ownKind) {
  // The reference is held by s until filling has succeeded, so a failure releases the half-filled
  // set. A null json yields an empty set, but an empty JSON object or array yields null, because
  // filling answers SE_UAL_NOT_FOUND for it.
  SE_Ref<CSE_KeyValueSet> s = SE_Ref<CSE_KeyValueSet>::Adopt(SE_MakeKeyValueSet(ownKind));
  if (!s || SE::SE_Failed(s->Init(json, childKind))) return nullptr;
  return s.Detach();
}

// Null for a null pointer and for an implementation of the interface that is not this class. Path
// walking stops at such a set, and the JSON builders leave it out.
CSE_KeyValueSet* CSE_KeyValueSet::FromInterface(ISE_KeyValueSet* set) { return dynamic_cast<CSE_KeyValueSet*>(set); }

// The text starts empty without an array: most sets never hold one.
CSE_KeyValueSet::CSE_KeyValueSet(_KEY_VALUE_BASE_TYPE_E type)
    : m_type(type), m_text(static_cast<const char*>(nullptr)) {}

CSE_KeyValueSet::~CSE_KeyValueSet() {
  // Members filled from JSON point into m_filledTexts, so they go before the block is freed.
  m_members.clear();
  for (SE_Ref<ISE_KeyValueSet>& e : m_elements) e.Reset();
  SE_OSAL::ISE_OSAL_Memory::SE_Free(m_filledTexts);
}

SE_Result CSE_KeyValueSet::Init(const SE_Value* json, int32_t childKind) {
  return json ? SetSEValue(json, childKind) : SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::SE_GetOtherInterface(uint32_t id, void** out) {
  static constexpr SE_InterfaceRow<CSE_KeyValueSet> kInterfaces[] = {SE_As<ISE_KeyValueSet>(SE_IID::KeyValueSet)};
  return SE_AnswerInterface(this, kInterfaces, id, out, {SE_UAL_OK, SE_UAL_BAD_ARG, SE_UAL_FAIL, true});
}

// ---------------------------------------------------------------------------------------------------------
// Key table

SE_Result CSE_KeyValueSet::SetLocalKeyDetails(const _KEY_VALUE_KEY_TABLE_X* table, uint32_t bound) {
  // Only the pointer is kept, so the table must outlive the set. The bound is the first id past
  // the table, not a row count.
  if (!table) return SE_UAL_FAIL;
  m_pKeyTable = table;
  m_keyBound = bound;
  return SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::GetLocalKeyDetails(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* bound) const {
  if (!table || !bound) return SE_UAL_FAIL;
  *table = m_pKeyTable;
  *bound = m_keyBound;
  return SE_UAL_OK;
}

// Rows are found by subtraction, so a table must list consecutive ids from its first row. With a
// first id of 100 and a bound of 103, id 102 is row 2 and id 103 is outside. An id outside both
// tables answers SE_UAL_FAIL, a disabled row SE_UAL_BAD_ARG. The key handed out points into the
// table and is not a copy.
SE_Result CSE_KeyValueSet::LookupKey(uint32_t id, const CSE_UAL_Desc8** key, uint32_t* flags) const {
  // The table given to this very set answers first; the class table (GetLocalKeyDetails, which a subclass
  // may answer with its own) answers the ids outside it.
  const _KEY_VALUE_KEY_TABLE_X* table = m_pKeyTable;
  uint32_t bound = m_keyBound;
  if (!table || id < table[0].keyId || id >= bound) {
    table = nullptr;
    bound = 0;
    if (SE::SE_Failed(GetLocalKeyDetails(&table, &bound)) || !table) return SE_UAL_FAIL;
    // The range is tested again because the second table may be another one, with its own first id
    // and bound.
    if (id < table[0].keyId || id >= bound) return SE_UAL_FAIL;
  }
  const _KEY_VALUE_KEY_TABLE_X& row = table[id - table[0].keyId];
  if (row.flags & KEY_FLAG_DISABLED) return SE_UAL_BAD_ARG;
  *key = &row.key;
  *flags = row.flags;
  return SE_UAL_OK;
}

// Leaves the id as it is. By-id reads, GetKeyType and SetKeyValue pass ids through here before the
// look-up; AppendMember looks up the id it was given.
uint32_t CSE_KeyValueSet::ReplaceKey(uint32_t id) const { return id; }

SE_Result CSE_KeyValueSet::ReplaceGetValue(uint32_t, uint32_t value, CSE_UAL_Desc8& out) const {
  // The largest value, 4294967295, needs 11 bytes with its terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u", value);
  out = buf;
  return SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::ReplaceGetValue(uint32_t, uint32_t value, uint32_t& out) const {
  out = value;
  return SE_UAL_OK;
}

// StoreNumberById stores whatever comes out of here, and a failure here stops the write.
SE_Result CSE_KeyValueSet::ReplaceSetValue(uint32_t, uint32_t value, uint32_t& out) const {
  out = value;
  return SE_UAL_OK;
}

// Leaves the kind alone, so FillObject keeps the child kind it put there beforehand.
SE_Result CSE_KeyValueSet::GetSubTypeForKey(const CSE_UAL_Desc8&, int32_t&) const { return SE_UAL_OK; }

// ---------------------------------------------------------------------------------------------------------
// Reading

const _KEY_VALUE_DATA_NODE_X* CSE_KeyValueSet::FindMember(const CSE_UAL_Desc8& name, SE_Result& failure) const {
  // The two failures are told apart: a set without members gives SE_UAL_FAIL, a name that is not
  // among them SE_UAL_BAD_ARG. failure is written only when null is returned.
  if (m_members.empty()) {
    failure = SE_UAL_FAIL;
    return nullptr;
  }
  const char* n = TextOf(name);
  for (const auto& m : m_members) {
    if (std::strcmp(m.name.Text(), n) == 0) return &m;
  }
  failure = SE_UAL_BAD_ARG;
  return nullptr;
}

// Walks a key such as "user:address:city" through nested sets. If user and address are sets and
// city is text, the result is the address set with leaf "city" and lastName true. If address is no
// set, the walk stops at user with leaf "address" and lastName false. If every name is a set, the
// last one is returned and hasLeaf stays false.
SE_Result CSE_KeyValueSet::ResolvePath(const CSE_UAL_Desc8& key, CSE_KeyValueSet** set, CSE_UAL_Desc8& leaf,
                                       bool& hasLeaf, bool& lastName) const {
  CSE_KeyValueSet* cur = const_cast<CSE_KeyValueSet*>(this);
  hasLeaf = false;
  lastName = false;
  const char* p = TextOf(key);
  while (*p) {
    const char* colon = std::strchr(p, ':');
    const uint32_t len = static_cast<uint32_t>(colon ? colon - p : std::strlen(p));
    if (len == 0) break;  // an empty segment ends the path
    CSE_UAL_Desc8 segment(p, len);
    SE_Result ignored;
    const _KEY_VALUE_DATA_NODE_X* m = cur->FindMember(segment, ignored);
    // A set member without a set, as a JSON null leaves behind, cannot be entered and so becomes
    // the leaf.
    CSE_KeyValueSet* next = (m && m->kind == KEY_VALUE_SET && m->set) ? FromInterface(m->set.Get()) : nullptr;
    if (!next) {
      leaf = segment;
      hasLeaf = true;
      // An empty segment ends a path, so the name in "a:" or "a::b" counts as the last one too.
      lastName = !colon || colon[1] == 0 || colon[1] == ':';
      break;
    }
    cur = next;
    if (!colon) break;
    p = colon + 1;
  }
  // The caller owns this reference, even when the walk never left this set.
  cur->AddRef();
  *set = cur;
  return SE_UAL_OK;
}

// Reads one bit out of a number by a key of the form name|mask, the mask in decimal. For
// "state|4", a stored 6 gives 1 (6 & 4 is 4) and a stored 1 gives 0. A key without a bar, or with
// nothing after it, fails. The number is read by name, so a member holding the text "6" works as
// well.
SE_Result CSE_KeyValueSet::ReadMaskFlag(const CSE_UAL_Desc8& keyText, uint8_t& out) const {
  const char* k = TextOf(keyText);
  const char* bar = std::strchr(k, '|');
  if (!bar || bar[1] == 0) return SE_UAL_FAIL;
  CSE_UAL_Desc8 name(k, static_cast<uint32_t>(bar - k));
  const uint32_t mask = static_cast<uint32_t>(CSE_UAL_Desc8::SE_Atoi(bar + 1));
  uint32_t number = 0;
  SE_Result r = GetKeyValue(name, number);
  if (SE::SE_Failed(r)) return r;
  out = (number & mask) ? 1 : 0;
  return SE_UAL_OK;
}

// The result is that of the key look-up alone; how far a path got is told by target.hasLeaf and
// target.lastName. For a key without the path flag target.set stays unset, and callers must use
// this set.
SE_Result CSE_KeyValueSet::LocateKey(uint32_t id, KeyTarget& target) const {
  SE_Result r = LookupKey(ReplaceKey(id), &target.key, &target.flags);
  if (SE::SE_Succeeded(r) && (target.flags & KEY_FLAG_PATH))
    ResolvePath(*target.key, target.set.Out(), target.leaf, target.hasLeaf, target.lastName);
  return r;
}

// Shared by the by-id reads of text, numbers and flags: look up the key, follow it if it is a
// path, then read by name on the set reached.
template <class T>
SE_Result CSE_KeyValueSet::ReadById(uint32_t id, T& out) const {
  // The target also holds the reference to the set a path leads to, so that set lives until the
  // read is done.
  KeyTarget t;
  SE_Result r = LocateKey(id, t);
  if (SE::SE_Failed(r)) return r;
  // The set and name to read: where a path key leads, or this set and the key itself.
  if ((t.flags & KEY_FLAG_PATH) && !t.hasLeaf) return SE_UAL_BAD_ARG;
  const CSE_KeyValueSet& set = (t.flags & KEY_FLAG_PATH) ? *t.set : *this;
  const CSE_UAL_Desc8& name = (t.flags & KEY_FLAG_PATH) ? t.leaf : *t.key;
  // The mask form exists for flag reads; the other types take the key's text as a plain member
  // name.
  if constexpr (std::is_same_v<T, uint8_t>) {
    if (t.flags & KEY_FLAG_MASK) return set.ReadMaskFlag(name, out);
  }
  return set.GetKeyValue(name, out);
}

SE_Result CSE_KeyValueSet::GetKeyValue(uint32_t id, ISE_KeyValueSet*& out) const {
  if (m_members.empty()) return SE_UAL_FAIL;
  KeyTarget t;
  SE_Result r = LocateKey(id, t);
  if (SE::SE_Failed(r)) return r;
  if (t.flags & KEY_FLAG_PATH) {
    if (t.hasLeaf) {
      // Not a set of its own at the end: the answer is the set holding the last name, and only when that
      // name is there with a value. Anything else is a path that does not exist, not the last set reached.
      _KEY_VALUE_DATA_TYPE_E kind = KEY_VALUE_NONE;
      const bool value = t.lastName && SE::SE_Succeeded(t.set->GetKeyType(t.leaf, kind)) &&
                         kind != KEY_VALUE_NONE && kind != KEY_VALUE_SET;
      // With user a set and name a text, "user:name" answers the user set, while a missing name
      // ends here. The reference taken by the walk is released with t.
      if (!value) return SE_UAL_BAD_ARG;
    }
    // Hands the reference that ResolvePath took on to the caller.
    out = t.set.Detach();
    return SE_UAL_OK;
  }
  return GetKeyValue(*t.key, out);
}

SE_Result CSE_KeyValueSet::GetKeyValue(uint32_t id, CSE_UAL_Desc8& out) const { return ReadById(id, out); }
SE_Result CSE_KeyValueSet::GetKeyValue(uint32_t id, int32_t& out) const { return ReadById(id, out); }
SE_Result CSE_KeyValueSet::GetKeyValue(uint32_t id, uint32_t& out) const { return ReadById(id, out); }
SE_Result CSE_KeyValueSet::GetKeyValue(uint32_t id, uint8_t& out) const { return ReadById(id, out); }

// The key's text is looked up as one name in this set; path and mask flags are not followed here.
SE_Result CSE_KeyValueSet::GetKeyType(uint32_t id, _KEY_VALUE_DATA_TYPE_E& out) const {
  const CSE_UAL_Desc8* key = nullptr;
  uint32_t flags = 0;
  SE_Result r = LookupKey(ReplaceKey(id), &key, &flags);
  if (SE::SE_Failed(r)) return r;
  return GetKeyType(*key, out);
}

SE_Result CSE_KeyValueSet::GetKeyType(const CSE_UAL_Desc8& name, _KEY_VALUE_DATA_TYPE_E& out) const {
  SE_Result failure = SE_UAL_FAIL;
  const _KEY_VALUE_DATA_NODE_X* m = FindMember(name, failure);
  // Both reasons for a missing member become SE_UAL_FAIL here, unlike in the value reads.
  if (!m) return SE_UAL_FAIL;
  out = m->kind;
  return SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::GetKeyValue(const CSE_UAL_Desc8& name, ISE_KeyValueSet*& out) const {
  SE_Result failure = SE_UAL_FAIL;
  const _KEY_VALUE_DATA_NODE_X* m = FindMember(name, failure);
  if (!m) return failure;
  // A member read from a JSON null has the set kind but no set, and is refused here like a member
  // of another kind.
  if (m->kind != KEY_VALUE_SET || !m->set) return SE_UAL_BAD_ARG;
  out = SE_Ref<ISE_KeyValueSet>(m->set).Detach();  // one reference for the caller
  return SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::GetKeyValue(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out) const {
  SE_Result failure = SE_UAL_FAIL;
  const _KEY_VALUE_DATA_NODE_X* m = FindMember(name, failure);
  if (!m) return failure;
  switch (m->kind) {
    case KEY_VALUE_NUMBER:
    case KEY_VALUE_FLAG: {
      const int32_t v = static_cast<int32_t>(m->number);
      // Text reads treat numbers below 1 as not found, so 0, a false flag and a value such as
      // 3000000000, negative as int32_t, leave out unchanged. A stored 5 gives "5".
      if (v < 1) return SE_UAL_NOT_FOUND;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%d", v);
      out = buf;
      return SE_UAL_OK;
    }
    case KEY_VALUE_TEXT:
      if (!m->hasText) return SE_UAL_FAIL;
      m->text.AssignTo(out);
      return SE_UAL_OK;
    default:
      return SE_UAL_BAD_ARG;
  }
}

namespace {
// The member must not be null. Unlike the text and flag reads, a stored 0 is a valid answer here.
// For text, "42" gives 42, an empty text is not found, and a missing text fails.
template <class N>
SE_Result NumberFromMember(const _KEY_VALUE_DATA_NODE_X* m, N& out) {
  switch (m->kind) {
    case KEY_VALUE_NUMBER:
    case KEY_VALUE_FLAG:
      out = static_cast<N>(m->number);
      return SE_UAL_OK;
    case KEY_VALUE_TEXT:
      if (!m->hasText || !m->text.Data()) return SE_UAL_FAIL;
      if (m->text.Length() == 0) return SE_UAL_NOT_FOUND;
      out = static_cast<N>(CSE_UAL_Desc8::SE_Atoi(m->text.Data()));
      return SE_UAL_OK;
    default:
      return SE_UAL_BAD_ARG;
  }
}
}  // namespace

SE_Result CSE_KeyValueSet::GetKeyValue(const CSE_UAL_Desc8& name, int32_t& out) const {
  SE_Result failure = SE_UAL_FAIL;
  const _KEY_VALUE_DATA_NODE_X* m = FindMember(name, failure);
  return m ? NumberFromMember(m, out) : failure;
}

SE_Result CSE_KeyValueSet::GetKeyValue(const CSE_UAL_Desc8& name, uint32_t& out) const {
  SE_Result failure = SE_UAL_FAIL;
  const _KEY_VALUE_DATA_NODE_X* m = FindMember(name, failure);
  return m ? NumberFromMember(m, out) : failure;
}

// Answers 1 for a number or flag of at least 1, and SE_UAL_NOT_FOUND, not 0, for anything lower.
// An explicit 0 comes only from the texts "N", "false" and "0". Comparison is exact, so "True" is
// refused. Callers that need a false value must handle the not-found result, which leaves out
// unchanged.
SE_Result CSE_KeyValueSet::GetKeyValue(const CSE_UAL_Desc8& name, uint8_t& out) const {
  SE_Result failure = SE_UAL_FAIL;
  const _KEY_VALUE_DATA_NODE_X* m = FindMember(name, failure);
  if (!m) return failure;
  switch (m->kind) {
    case KEY_VALUE_NUMBER:
    case KEY_VALUE_FLAG:
      if (static_cast<int32_t>(m->number) < 1) return SE_UAL_NOT_FOUND;
      out = 1;
      return SE_UAL_OK;
    case KEY_VALUE_TEXT: {
      if (!m->hasText || !m->text.Data()) return SE_UAL_FAIL;
      if (m->text.Length() == 0) return SE_UAL_NOT_FOUND;
      const char* t = m->text.Data();
      if (!std::strcmp(t, "Y") || !std::strcmp(t, "true") || !std::strcmp(t, "1")) out = 1;
      else if (!std::strcmp(t, "N") || !std::strcmp(t, "false") || !std::strcmp(t, "0")) out = 0;
      else return SE_UAL_BAD_ARG;
      return SE_UAL_OK;
    }
    default:
      return SE_UAL_FAIL;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Shape and elements

bool CSE_KeyValueSet::IsList() const { return m_elementCapacity > 0 || !m_members.empty(); }
// Speaks of the element list: a set that holds nothing but members answers true.
bool CSE_KeyValueSet::IsEmpty() const { return m_elementCapacity == 0 || m_count == 0; }

// Decides by length, not by m_type, so a set filled from an empty JSON string fails here as well.
SE_Result CSE_KeyValueSet::GetText(CSE_UAL_Desc8& out) const {
  if (m_text.Length() == 0) return SE_UAL_FAIL;
  out = m_text;
  return SE_UAL_OK;
}

// Elements come first; members are reachable by position only in an indexed set, and only those
// that hold a set. A non-null result carries a reference the caller must release.
ISE_KeyValueSet* CSE_KeyValueSet::Get(uint32_t index) const {
  ISE_KeyValueSet* s = nullptr;
  if (!m_elements.empty()) {
    if (index < m_elements.size()) s = m_elements[index].Get();
  } else if (m_type == KEY_VALUE_BASE_INDEXED && index < m_members.size() &&
             m_members[index].kind == KEY_VALUE_SET) {
    s = m_members[index].set.Get();
  }
  if (s) s->AddRef();
  return s;
}

ISE_KeyValueIterator* CSE_KeyValueSet::GetIterator() const {
  // Iteration needs an element list or an indexed set with members, matching what Get can answer.
  if (m_elementCapacity == 0 && (m_members.empty() || m_type != KEY_VALUE_BASE_INDEXED)) return nullptr;
  return SE_Make<CSE_KeyValueIterator>(this).Detach();
}

SE_Result CSE_KeyValueSet::SetType(int32_t kind) {
  // A kind can be chosen while the set is still plain; a second choice is refused. SetText and
  // filling from a JSON string write m_type directly.
  if (m_type != KEY_VALUE_BASE_PLAIN) return SE_UAL_FAIL;
  m_type = static_cast<_KEY_VALUE_BASE_TYPE_E>(kind);
  return SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::Append(ISE_KeyValueSet* set) {
  if (!set) return SE_UAL_FAIL;
  void* p = nullptr;
  // The query adds the reference that the list adopts below, so the caller keeps its own.
  SE_Result r = set->SE_GetOtherInterface(SE_IID::KeyValueSet, &p);
  if (SE::SE_Failed(r) || !p) return SE::SE_Failed(r) ? r : SE_UAL_FAIL;
  if (m_elementCapacity == 0) {
    m_elementCapacity = kElementStep;
    m_count = 0;
  } else if (m_elements.size() >= m_elementCapacity) {
    // After filling from an array of 3 the capacity is 3, so the next append raises it to 13.
    m_elementCapacity += kElementStep;
  }
  m_elements.reserve(m_elementCapacity);
  m_elements.push_back(SE_Ref<ISE_KeyValueSet>::Adopt(static_cast<ISE_KeyValueSet*>(p)));
  // The count now speaks for the elements, even if it counted members before; BuildJSONTree still
  // prefers members when there are any.
  m_count = static_cast<uint32_t>(m_elements.size());
  return SE_UAL_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

SE_Result CSE_KeyValueSet::StoreByName(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8* text, uint32_t number) {
  // Writing by name changes existing members and never adds one; new members come from
  // AppendKeyValue or from filling.
  if (m_members.empty()) return SE_UAL_FAIL;
  const char* n = TextOf(name);
  for (auto& m : m_members) {
    if (std::strcmp(m.name.Text(), n) != 0) continue;
    // The copy is made before the old value is cleared. A failed allocation thus keeps the member
    // as it was, and the new text may come from the value being replaced.
    CSE_KeyValueText copy;
    if (text && !copy.CopyFrom(*text)) return SE_UAL_FAIL;
    m.ClearValue();
    if (text) {
      m.kind = KEY_VALUE_TEXT;
      m.text = std::move(copy);
      m.hasText = true;
    } else {
      m.kind = KEY_VALUE_NUMBER;
      m.number = number;
    }
    return SE_UAL_OK;
  }
  return SE_UAL_BAD_ARG;
}

SE_Result CSE_KeyValueSet::SetKeyValue(uint32_t id, const CSE_UAL_Desc8& value) {
  const CSE_UAL_Desc8* key = nullptr;
  uint32_t flags = 0;
  SE_Result r = LookupKey(ReplaceKey(id), &key, &flags);
  if (SE::SE_Failed(r)) return r;
  CSE_UAL_Desc8 escaped;
  // Callers pass plain text. Text that is already escaped would get its backslashes escaped a
  // second time.
  if (SE::SE_Failed(r = Escaped(value, escaped))) return r;
  return StoreByName(*key, &escaped, 0);
}

SE_Result CSE_KeyValueSet::StoreNumberById(uint32_t id, uint32_t value) {
  const CSE_UAL_Desc8* key = nullptr;
  uint32_t flags = 0;
  SE_Result r = LookupKey(ReplaceKey(id), &key, &flags);
  if (SE::SE_Failed(r)) return r;
  // A key without this flag is skipped with SE_UAL_OK, so success alone does not mean that a
  // number was stored.
  if (!(flags & KEY_FLAG_NUMBER_BY_ID)) return SE_UAL_OK;
  uint32_t mapped = value;
  // The hook receives the id the caller gave, not the one ReplaceKey returned.
  if (SE::SE_Failed(r = ReplaceSetValue(id, value, mapped))) return r;
  return StoreByName(*key, nullptr, mapped);
}

// A negative number is stored as its unsigned image, -1 as 4294967295, and the int32_t read turns
// it back.
SE_Result CSE_KeyValueSet::SetKeyValue(uint32_t id, int32_t value) { return StoreNumberById(id, static_cast<uint32_t>(value)); }
SE_Result CSE_KeyValueSet::SetKeyValue(uint32_t id, uint32_t value) { return StoreNumberById(id, value); }
// The value is stored as a number, not a flag, so a member set to 1 this way is written to JSON as
// 1 and not as true.
SE_Result CSE_KeyValueSet::SetKeyValue(uint32_t id, uint8_t value) { return StoreNumberById(id, value); }

SE_Result CSE_KeyValueSet::SetText(const CSE_UAL_Desc8& text) {
  // An empty text is refused, and the set keeps its former text and kind.
  if (!text.Data() || text.Length() == 0) return SE_UAL_FAIL;
  CSE_UAL_Desc8 escaped;
  if (SE::SE_Failed(Escaped(text, escaped))) return SE_UAL_FAIL;
  m_text = escaped;
  m_type = KEY_VALUE_BASE_TEXT;
  return SE_UAL_OK;
}

// The name is copied from the key table, so the member does not depend on the table later.
// Repeated names are not checked for: reads find the first, while writing JSON visits every
// member. The argument is moved from only at push_back, so on failure the caller still holds it
// and releases what it contains.
SE_Result CSE_KeyValueSet::AppendMember(uint32_t id, _KEY_VALUE_DATA_NODE_X&& member) {
  // The key is looked up before the member array grows, so a failed look-up leaves the set unchanged.
  const CSE_UAL_Desc8* key = nullptr;
  uint32_t flags = 0;
  SE_Result r = LookupKey(id, &key, &flags);
  if (SE::SE_Failed(r)) return r;
  if (!member.name.CopyFrom(*key)) return SE_UAL_FAIL;
  m_members.push_back(std::move(member));
  m_count = static_cast<uint32_t>(m_members.size());
  return SE_UAL_OK;
}

SE_Result CSE_KeyValueSet::AppendKeyValue(uint32_t id, ISE_KeyValueSet* set) {
  if (!set) return SE_UAL_FAIL;
  _KEY_VALUE_DATA_NODE_X m;
  m.kind = KEY_VALUE_SET;
  // Takes a reference of its own; the caller keeps the one it has.
  m.set = SE_Ref<ISE_KeyValueSet>(set);
  return AppendMember(id, std::move(m));  // a refused member releases its reference again
}

SE_Result CSE_KeyValueSet::AppendKeyValue(uint32_t id, const CSE_UAL_Desc8& value) {
  _KEY_VALUE_DATA_NODE_X m;
  CSE_UAL_Desc8 escaped;
  if (SE::SE_Failed(Escaped(value, escaped)) || !m.text.CopyFrom(escaped)) return SE_UAL_FAIL;
  m.hasText = true;
  m.kind = KEY_VALUE_TEXT;
  return AppendMember(id, std::move(m));
}

SE_Result CSE_KeyValueSet::AppendKeyValue(uint32_t id, uint32_t value) {
  _KEY_VALUE_DATA_NODE_X m;
  // Stored without asking for KEY_FLAG_NUMBER_BY_ID, which only SetKeyValue requires.
  m.kind = KEY_VALUE_NUMBER;
  m.number = value;
  return AppendMember(id, std::move(m));
}

// ---------------------------------------------------------------------------------------------------------
// Filling from JSON

SE_Result CSE_KeyValueSet::SetSEValue(const SE_Value* json, int32_t childKind, const SE_Value* start) {
  if (!json) return SE_UAL_FAIL;
  // The start value matters for arrays alone; FillFromNode ignores it for objects and strings.
  return FillFromNode(json->GetNode(), childKind, start ? start->GetNode() : nullptr);
}

namespace {

// What SE_Value::size answers for the node: an object's or array's completed count, or its number of
// children when that is 0.
uint32_t SizeOfNode(const SE_Json::_JSON_Node* node) {
  if (node->type != SE_Json::EJSONType_Object && node->type != SE_Json::EJSONType_Array) return 0;
  if (const uint32_t completed = SE_Json::SE_JSONCompleted(node)) return completed;
  uint32_t n = 0;
  for (const SE_Json::_JSON_Node* c = node->child; c; c = c->next) ++n;
  return n;
}

}  // namespace

// Sets inside the document are made here by SE_MakeKeyValueSet, whose classes fill as this one does, so
// they are filled from their nodes directly (no value object per node).
SE_Result CSE_KeyValueSet::FillFromNode(const SE_Json::_JSON_Node* node, int32_t childKind,
                                        const SE_Json::_JSON_Node* start) {
  if (!node) return SE_UAL_FAIL;
  // The node's type number is read directly as a value kind, so the two enumerations must keep the
  // same numbering. Numbers, booleans and null have no set form of their own and fail.
  switch (static_cast<SE_Json::_SE_VALUE_TYPE_E>(node->type)) {
    case SE_Json::SE_VALUE_ARRAY: return FillArray(node, childKind, start);
    case SE_Json::SE_VALUE_OBJECT: return FillObject(node, childKind);
    case SE_Json::SE_VALUE_STRING: {
      m_type = KEY_VALUE_BASE_TEXT;
      // An exact copy of the string's text.
      const char* text = node->text;
      if (!text) return SE_Json::SE_JSON_FAIL;
      m_text = CSE_UAL_Desc8(text, static_cast<uint32_t>(std::strlen(text)));
      return SE_Json::SE_JSON_OK;
    }
    default:
      return SE_UAL_FAIL;
  }
}

SE_Result CSE_KeyValueSet::FillArray(const SE_Json::_JSON_Node* array, int32_t childKind,
                                     const SE_Json::_JSON_Node* start) {
  // An empty array returns before anything is changed, so earlier elements stay in place.
  const uint32_t n = SizeOfNode(array);
  if (n == 0) return SE_UAL_NOT_FOUND;
  const SE_Json::_JSON_Node* v = array->child;
  // Batch reading starts at a later child: with a completed count of 3 and start at the fourth
  // child, children four to six are taken. If start is not a child of this array, v becomes null
  // and the fill fails with no elements.
  if (start) {
    while (v && v != start) v = v->next;
  }
  for (SE_Ref<ISE_KeyValueSet>& e : m_elements) e.Reset();
  m_elements.clear();
  m_elements.reserve(n);
  m_elementCapacity = n;
  SE_Result result = SE_UAL_FAIL;
  // Both limits are needed: the array may have more children than the completed count, or fewer
  // than n from start onwards.
  for (uint32_t i = 0; i < n && v; ++i, v = v->next) {
    CSE_KeyValueSet* element = SE_MakeKeyValueSet(childKind);
    if (!element) {
      result = SE_UAL_FAIL;
      break;
    }
    // The outcome is overwritten for each element, so the call answers for the last one filled.
    result = element->FillFromNode(v, childKind, nullptr);
    m_elements.push_back(SE_Ref<ISE_KeyValueSet>::Adopt(element));  // kept whatever the outcome of its filling
    // An empty array or object is an empty element, not a failure of the list.
    if (result == SE_UAL_NOT_FOUND) result = SE_UAL_OK;
  }
  m_count = static_cast<uint32_t>(m_elements.size());
  return result;
}

// Works in two passes: the first measures all names and string values, the second copies them into
// a single block that the members point into. For {"a":"xy","b":7} the block takes 2 + 3 + 2 = 7
// bytes, terminators included. An empty object returns at once and leaves the set as it was.
SE_Result CSE_KeyValueSet::FillObject(const SE_Json::_JSON_Node* object, int32_t childKind) {
  const uint32_t n = SizeOfNode(object);
  if (n == 0) return SE_UAL_NOT_FOUND;
  // A repeated name reads the value of its first occurrence: the first labels of all members at once
  // (kept on the stack for objects of usual size), with the lengths of names and string values.
  constexpr uint32_t kOnStack = 32;
  const SE_Json::_JSON_Node* firstOnStack[kOnStack];
  uint32_t lengthsOnStack[2 * kOnStack];
  std::vector<const SE_Json::_JSON_Node*> firstOnHeap;
  std::vector<uint32_t> lengthsOnHeap;
  if (n > kOnStack) {
    firstOnHeap.resize(n);
    lengthsOnHeap.resize(2 * static_cast<size_t>(n));
  }
  SE_Json::SE_LabelSpan labels{n > kOnStack ? firstOnHeap.data() : firstOnStack, 0};
  uint32_t* lengths = n > kOnStack ? lengthsOnHeap.data() : lengthsOnStack;
  // For {"a":1,"a":2} both entries point at the first label, so both members get the value 1.
  labels.count = SE_Json::SE_FirstLabels(object, n, labels.first);

  // Every name and every string value is copied exactly, zero-terminated, into one block the set keeps.
  size_t total = 0;
  const SE_Json::_JSON_Node* label = object->child;
  for (uint32_t i = 0; i < labels.count; ++i, label = label->next) {
    // Even slots hold name lengths and odd slots the lengths of string values. The second pass
    // relies on the same layout.
    lengths[2 * i] = label->text ? static_cast<uint32_t>(std::strlen(label->text)) : 0;
    const SE_Json::_JSON_Node* value = labels.first[i]->child;
    const bool text = value && value->type == SE_Json::EJSONType_String && value->text;
    lengths[2 * i + 1] = text ? static_cast<uint32_t>(std::strlen(value->text)) : 0;
    total += lengths[2 * i] + 1 + (text ? lengths[2 * i + 1] + 1 : 0);
  }
  auto* block = static_cast<char*>(SE_OSAL::ISE_OSAL_Memory::SE_Alloc(static_cast<uint32_t>(total)));
  // The allocator takes a 32-bit size, so a larger total would get a block that is too short; it
  // is refused before a byte is copied. The old members are still intact at this point.
  if (!block || total > 0xffffffffu) {
    SE_OSAL::ISE_OSAL_Memory::SE_Free(block);
    return SE_UAL_FAIL;
  }
  // The old members point into the old block, so they go before it is freed.
  m_members.clear();
  SE_OSAL::ISE_OSAL_Memory::SE_Free(m_filledTexts);
  m_filledTexts = block;
  char* at = block;
  // Copies one piece, terminates it and moves on. The block has room for exactly the pieces
  // counted above, so each may be kept once and no other text may be added.
  auto keep = [&at](const char* bytes, uint32_t len) {
    if (len) std::memcpy(at, bytes, len);
    at[len] = 0;
    const char* kept = at;
    at += len + 1;
    return kept;
  };
  m_members.reserve(n);
  label = object->child;
  for (uint32_t i = 0; i < labels.count; ++i, label = label->next) {
    // All names are in place before any value is read, so a value that fails still leaves a named
    // member of kind KEY_VALUE_NONE.
    m_members.emplace_back();
    m_members.back().name.Borrow(keep(label->text ? label->text : "", lengths[2 * i]), lengths[2 * i]);
  }
  // If the completed count exceeds the labels found, the remaining members are nameless and
  // without a value, which keeps m_count and the array size equal.
  m_members.resize(n);
  m_count = n;
  SE_Result result = SE_UAL_FAIL;
  for (uint32_t i = 0; i < labels.count; ++i) {
    _KEY_VALUE_DATA_NODE_X& m = m_members[i];
    // Scalars are read from the node itself; only a nested object or array is filled into a set.
    const SE_Json::_JSON_Node* valueNode = labels.first[i]->child;
    if (!valueNode) {
      // Each member overwrites the result, so the answer of the whole call is that of the last
      // one.
      result = SE_UAL_FAIL;
      continue;
    }
    const auto type = static_cast<SE_Json::_SE_VALUE_TYPE_E>(valueNode->type);
    switch (type) {
      case SE_Json::SE_VALUE_STRING:
        // An exact copy of the text, as the member keeps it; the JSON reader's result, as reading the
        // string through its value gives it.
        if (valueNode->text) {
          m.text.Borrow(keep(valueNode->text, lengths[2 * i + 1]), lengths[2 * i + 1]);
          m.hasText = true;
          m.kind = KEY_VALUE_TEXT;
          result = SE_Json::SE_JSON_OK;
        } else {
          result = SE_Json::SE_JSON_FAIL;
        }
        break;
      case SE_Json::SE_VALUE_NUMBER:
      case SE_Json::SE_VALUE_TRUE:
      case SE_Json::SE_VALUE_FALSE: {
        uint32_t u = 0;
        // A number is cut to its leading integer, so 12.7 is stored as 12. For 0.5 the reading is
        // 0 from a text other than "0", which fails and leaves the member without a value.
        result = SE_Json::SE_JSONNodeAsUInt(valueNode, u);
        if (SE::SE_Succeeded(result)) {
          m.number = u;
          m.kind = type == SE_Json::SE_VALUE_NUMBER ? KEY_VALUE_NUMBER : KEY_VALUE_FLAG;
        }
        break;
      }
      case SE_Json::SE_VALUE_NULL:
        m.kind = KEY_VALUE_SET;  // a JSON null: a set member without a set
        result = SE_UAL_OK;
        break;
      default: {
        // Starts from the caller's child kind, which stays unless the hook changes it. The nested
        // set itself is made with childKind, while subKind goes to the sets below it.
        int32_t subKind = childKind;
        GetSubTypeForKey(m.name.ToDesc(), subKind);
        SE_Ref<CSE_KeyValueSet> nested = SE_Ref<CSE_KeyValueSet>::Adopt(SE_MakeKeyValueSet(childKind));
        if (!nested) {
          result = SE_UAL_FAIL;
          break;
        }
        result = nested->FillFromNode(valueNode, subKind, nullptr);
        if (SE::SE_Succeeded(result)) {
          m.kind = KEY_VALUE_SET;
          m.set = SE_Ref<ISE_KeyValueSet>::Adopt(nested.Detach());
        } else {
          nested.Reset();
          // An empty array or object leaves the member without a value, wherever it stands: a valid
          // document is not refused because its last member is an empty list.
          if (result == SE_UAL_NOT_FOUND) result = SE_UAL_OK;
        }
        break;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// Building JSON

SE_Value* CSE_KeyValueSet::BuildJSONTree() const {
  // Members win over elements when both are present, and the text is written only when the count
  // is 0. A set with nothing to write gives null, which the callers treat as nothing to add. The
  // caller deletes the result.
  if (m_count > 0) {
    if (!m_members.empty()) return BuildJSONObject();
    if (!m_elements.empty()) return BuildJSONArray();
    return nullptr;
  }
  if (m_type != KEY_VALUE_BASE_TEXT) return nullptr;
  SE_Value* v = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_STRING);
  // m_text is already escaped, and SetString stores it as given.
  if (v && SE::SE_Failed(v->SetString(&m_text))) {
    delete v;
    v = nullptr;
  }
  return v;
}

SE_Value* CSE_KeyValueSet::BuildJSONObject() const {
  SE_Value* obj = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_OBJECT);
  if (!obj) return nullptr;
  for (const auto& m : m_members) {
    SE_Value* child = nullptr;
    switch (m.kind) {
      case KEY_VALUE_NONE:
        // A member that never got a value is written as null, so its name stays in the object.
        child = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_NULL);
        break;
      case KEY_VALUE_SET:
        // A set member without a set, or whose set has nothing to write, gives no child and is
        // left out.
        if (CSE_KeyValueSet* s = m.set ? FromInterface(m.set.Get()) : nullptr) child = s->BuildJSONTree();
        break;
      case KEY_VALUE_NUMBER:
        // The setter's result can be ignored: when memory runs out it leaves a null node, which is
        // linked in like any other value.
        if ((child = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_NUMBER))) child->SetUInt(m.number);
        break;
      case KEY_VALUE_TEXT:
        if (m.hasText && (child = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_STRING))) {
          const CSE_UAL_Desc8 text = m.text.ToDesc();
          child->SetString(&text);
        }
        break;
      case KEY_VALUE_FLAG:
        // Created as true merely to have a boolean node; SetBool then gives it the stored value.
        if ((child = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_TRUE))) child->SetBool(m.number != 0 ? 1 : 0);
        break;
    }
    if (!child) continue;
    obj->SetValue(m.name.Text(), child);
    delete child;  // linked in: its node belongs to obj now (else this releases it)
  }
  return obj;
}

SE_Value* CSE_KeyValueSet::BuildJSONArray() const {
  SE_Value* arr = SE_Value::CreateValueInstance(SE_Json::SE_VALUE_ARRAY);
  if (!arr) return nullptr;
  for (const SE_Ref<ISE_KeyValueSet>& e : m_elements) {
    CSE_KeyValueSet* s = FromInterface(e.Get());
    SE_Value* t = s ? s->BuildJSONTree() : nullptr;
    // An element with nothing to write is skipped, so later elements move up: three elements with
    // an empty second one give an array of two.
    if (!t) continue;
    arr->Insert(t);
    // Deletes the handle alone once Insert has linked the node into arr; if it was not linked, the
    // handle is still a root and releases its tree.
    delete t;
  }
  return arr;
}

SE_Result CSE_KeyValueSet::GetJSONQuery(CSE_UAL_Desc8& out) const {
  std::unique_ptr<SE_Value> tree(BuildJSONTree());
  // With nothing to write the call succeeds and leaves out as the caller passed it.
  if (!tree) return SE_UAL_OK;
  SE_Json::SE_JSON_Parser writer;
  char* text = nullptr;
  uint32_t len = 0;
  SE_Result r = writer.SE_WriteJSON(tree.get(), &text, &len);
  if (SE::SE_Succeeded(r)) {
    // out is emptied only after the writer has succeeded, so a failure keeps its former content.
    out = "";
    out.Append(text, len);
    SE_OSAL::ISE_OSAL_Memory::SE_Free(text);
  }
  return r;
}
