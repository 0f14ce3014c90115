// Key-value sets: the engine's typed view of a JSON document.
//
// A parsed JSON value (SE_Json::SE_Value) is turned into a tree of sets: an object becomes a set of named
// members, an array a set of elements, a string a text set. Callers read and write members by numeric key
// id, through a static key table that maps each id to a member name or to a path into nested objects
// ("config:sessiontimeout"), or directly by member name. A set built by hand (members appended by key id)
// is written back as JSON text for request bodies (GetJSONQuery).
//
// Text is held in JSON-escaped form throughout: texts filled from a parsed document keep their bytes as
// they stood (so a document read and written again is unchanged), and the text setters (SetKeyValue,
// AppendKeyValue, SetText) escape the caller's quotes, backslashes and control bytes once, with
// SE_Json::SE_JSON_Escape. Texts read back are therefore in their escaped form.
//
// Ownership follows the object model: factories hand out one reference; Get, GetKeyValue into a set and
// GetIterator hand out a reference the caller releases. A set holds one reference on each nested set and
// element; nested sets may be shared, and a set never refers back to its parent. JSON trees returned by
// the Build operations belong to the caller (delete the root value).
//
// Concurrency: sets have no lock; only their reference counts may be used from several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Base.h"
#include "Base/Types.h"
#include "Json/JsonValue.h"
#include "UAL/Desc.h"

// Kinds of a member's value.
enum _KEY_VALUE_DATA_TYPE_E : int32_t {
  KEY_VALUE_NONE = 0,    // a slot that was never filled
  KEY_VALUE_SET = 1,     // nested set (absent for a JSON null)
  KEY_VALUE_NUMBER = 2,  // unsigned 32-bit
  KEY_VALUE_TEXT = 3,    // owned text (may be absent)
  KEY_VALUE_FLAG = 4,    // 1 true, 0 false
};

// Kinds of a set.
enum _KEY_VALUE_BASE_TYPE_E : int32_t {
  KEY_VALUE_BASE_PLAIN = 0,
  KEY_VALUE_BASE_TEXT = 1,     // stands for one JSON string, held in its text
  KEY_VALUE_BASE_PROPSET = 2,  // as a requested kind: selects the property-set class
  KEY_VALUE_BASE_INDEXED = 3,  // nested members can also be walked by position
};

// Flags of a key table row.
constexpr uint32_t KEY_FLAG_NUMBER_BY_ID = 0x02;  // numbers and flags may be stored by id
constexpr uint32_t KEY_FLAG_PATH = 0x04;          // names separated by ':' lead through nested sets
constexpr uint32_t KEY_FLAG_MASK = 0x08;          // "name|mask": a flag read answers number & mask != 0
constexpr uint32_t KEY_FLAG_DISABLED = 0x10;      // every access by this id fails

// One row of a static key table. Row i carries the id of row 0 plus i.
struct _KEY_VALUE_KEY_TABLE_X {
  uint32_t keyId;
  CSE_UAL_Desc8 key;
  uint32_t flags;
};

class ISE_KeyValueSet;

// A member's name or text: bytes kept zero-terminated, or none (no array, as a descriptor without one). The
// bytes lie either in the block of texts their set was filled with (shared by its members and freed with
// the set) or in an allocation of their own.
class CSE_KeyValueText {
 public:
  CSE_KeyValueText() = default;
  CSE_KeyValueText(const CSE_KeyValueText& o) { CopyFrom(o.m_data, o.m_len); }  // an own copy
  CSE_KeyValueText(CSE_KeyValueText&& o) noexcept;
  CSE_KeyValueText& operator=(const CSE_KeyValueText&) = delete;
  CSE_KeyValueText& operator=(CSE_KeyValueText&& o) noexcept;
  ~CSE_KeyValueText() { Clear(); }

  // The bytes, or null.
  const char* Data() const { return m_data; }
  uint32_t Length() const { return m_len; }
  // The bytes, or the empty text.
  const char* Text() const { return m_data ? m_data : ""; }

  // Refers to n bytes (zero-terminated) that their set keeps.
  void Borrow(const char* bytes, uint32_t n);
  // An own copy of n bytes (null: none); false when memory fails (the text is then none).
  bool CopyFrom(const char* bytes, uint32_t n);
  bool CopyFrom(const CSE_UAL_Desc8& d) { return CopyFrom(d.Data(), d.Length()); }
  // Into out as assigning a descriptor holding these bytes (none frees out's array).
  void AssignTo(CSE_UAL_Desc8& out) const { out.Assign(m_data, m_len); }
  // A descriptor holding a copy (none gives one without an array).
  CSE_UAL_Desc8 ToDesc() const;
  void Clear();

 private:
  char* m_data = nullptr;
  uint32_t m_len = 0;
  bool m_owned = false;
};

// One member of a set.
struct _KEY_VALUE_DATA_NODE_X {
  CSE_KeyValueText name;
  _KEY_VALUE_DATA_TYPE_E kind = KEY_VALUE_NONE;
  SE_Ref<ISE_KeyValueSet> set;     // kind 1
  uint32_t number = 0;             // kinds 2 and 4
  CSE_KeyValueText text;           // kind 3
  bool hasText = false;            // kind 3: text present (it may still have no bytes)

  _KEY_VALUE_DATA_NODE_X() = default;
  _KEY_VALUE_DATA_NODE_X(const _KEY_VALUE_DATA_NODE_X& o);
  _KEY_VALUE_DATA_NODE_X(_KEY_VALUE_DATA_NODE_X&& o) noexcept;
  _KEY_VALUE_DATA_NODE_X& operator=(const _KEY_VALUE_DATA_NODE_X&) = delete;
  ~_KEY_VALUE_DATA_NODE_X() { ClearValue(); }
  // Frees the text or releases the nested set; the kind becomes 0.
  void ClearValue();
};

// Walks the elements of a set (or the nested members of a set of kind 3).
class ISE_KeyValueIterator : public ISE_Base {
 public:
  // The next element with a reference for the caller; null at the end or at a member that is not a set.
  virtual ISE_KeyValueSet* GetNextValue() = 0;
  // Back to before the first element.
  virtual void ReSet() = 0;

 protected:
  ~ISE_KeyValueIterator() override = default;
};

class ISE_KeyValueSet : public virtual ISE_BaseEx {
 public:
  // kind 3: an empty set of kind 3; kind 2: an empty property set; anything else: an empty set of kind 0.
  // 0, or 0x80020000 for a null out pointer or when the set cannot be made.
  static SE::SE_Result GetInstance(ISE_KeyValueSet** out, int32_t kind);

  // Reading by key id. Failures: 0x80020000 no table / id outside it / no members; 0x80020001 unknown name,
  // disabled key, member of the wrong kind; 0x80020004 no value. The output is left alone on failure.
  virtual SE::SE_Result GetKeyValue(uint32_t id, ISE_KeyValueSet*& out) const = 0;  // reference added
  virtual SE::SE_Result GetKeyValue(uint32_t id, CSE_UAL_Desc8& out) const = 0;
  virtual SE::SE_Result GetKeyValue(uint32_t id, int32_t& out) const = 0;
  virtual SE::SE_Result GetKeyValue(uint32_t id, uint32_t& out) const = 0;
  virtual SE::SE_Result GetKeyValue(uint32_t id, uint8_t& out) const = 0;
  virtual SE::SE_Result GetKeyType(uint32_t id, _KEY_VALUE_DATA_TYPE_E& out) const = 0;
  virtual SE::SE_Result GetKeyType(const CSE_UAL_Desc8& name, _KEY_VALUE_DATA_TYPE_E& out) const = 0;

  // True when the set has an element array or a member array.
  virtual bool IsList() const = 0;
  // The text of a text set: 0; empty text 0x80020000.
  virtual SE::SE_Result GetText(CSE_UAL_Desc8& out) const = 0;
  virtual _KEY_VALUE_BASE_TYPE_E GetType() const = 0;
  // The count: members or elements.
  virtual uint32_t Size() const = 0;
  // True when the set has no element array or a count of 0 (a set with members only is empty).
  virtual bool IsEmpty() const = 0;
  // Element index with a reference for the caller (for kind 3 without elements: member index when it is
  // a nested set); null otherwise.
  virtual ISE_KeyValueSet* Get(uint32_t index) const = 0;
  // A new iterator (one reference for the caller) when the set has elements, or members and kind 3.
  virtual ISE_KeyValueIterator* GetIterator() const = 0;

  // Storing by key id into an existing member (never creates one). Text is escaped for JSON. Numbers and
  // flags are stored (as numbers) only under keys with flag 0x02; otherwise nothing happens and 0 is
  // returned.
  virtual SE::SE_Result SetKeyValue(uint32_t id, const CSE_UAL_Desc8& value) = 0;
  virtual SE::SE_Result SetKeyValue(uint32_t id, int32_t value) = 0;
  virtual SE::SE_Result SetKeyValue(uint32_t id, uint32_t value) = 0;
  virtual SE::SE_Result SetKeyValue(uint32_t id, uint8_t value) = 0;
  // Makes this a text set holding the escaped text; empty text 0x80020000.
  virtual SE::SE_Result SetText(const CSE_UAL_Desc8& text) = 0;
  // Appends an element (the set's 2000 interface, reference added).
  virtual SE::SE_Result Append(ISE_KeyValueSet* set) = 0;
  // Appends a member named by the key table (duplicates stay, in order). The key is looked up first: an
  // id that fails the look-up changes nothing. Text is escaped for JSON.
  virtual SE::SE_Result AppendKeyValue(uint32_t id, ISE_KeyValueSet* set) = 0;
  virtual SE::SE_Result AppendKeyValue(uint32_t id, const CSE_UAL_Desc8& value) = 0;
  virtual SE::SE_Result AppendKeyValue(uint32_t id, uint32_t value) = 0;

 protected:
  ~ISE_KeyValueSet() override = default;
};

class CSE_KeyValueSet : public virtual ISE_KeyValueSet {
 public:
  // A set of ownKind (2 gives a property set), filled from json with childKind as the kind of the sets
  // made inside; null when filling fails. One reference for the caller.
  static CSE_KeyValueSet* GetInstance(const SE_Json::SE_Value* json, int32_t childKind, int32_t ownKind);
  // The set the 2000 interface of any key-value set stands for (no reference added), or null.
  static CSE_KeyValueSet* FromInterface(ISE_KeyValueSet* set);

  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  // Fills an existing set; no value: nothing happens, 0.
  SE::SE_Result Init(const SE_Json::SE_Value* json, int32_t childKind);

  // Into a set. For a path key the answer is the set the whole path names or, when the path's last name
  // holds a number, text or flag, the set holding it ("capabilities:playto:maxsizeinmb" answers
  // "playto"). A path that does not lead there (a name missing, or a name before the last that holds no
  // set) gives 0x80020001 and leaves out untouched.
  SE::SE_Result GetKeyValue(uint32_t id, ISE_KeyValueSet*& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, CSE_UAL_Desc8& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, int32_t& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, uint32_t& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, uint8_t& out) const override;
  SE::SE_Result GetKeyType(uint32_t id, _KEY_VALUE_DATA_TYPE_E& out) const override;
  SE::SE_Result GetKeyType(const CSE_UAL_Desc8& name, _KEY_VALUE_DATA_TYPE_E& out) const override;
  bool IsList() const override;
  SE::SE_Result GetText(CSE_UAL_Desc8& out) const override;
  _KEY_VALUE_BASE_TYPE_E GetType() const override { return m_type; }
  uint32_t Size() const override { return m_count; }
  bool IsEmpty() const override;
  ISE_KeyValueSet* Get(uint32_t index) const override;
  ISE_KeyValueIterator* GetIterator() const override;
  SE::SE_Result SetKeyValue(uint32_t id, const CSE_UAL_Desc8& value) override;
  SE::SE_Result SetKeyValue(uint32_t id, int32_t value) override;
  SE::SE_Result SetKeyValue(uint32_t id, uint32_t value) override;
  SE::SE_Result SetKeyValue(uint32_t id, uint8_t value) override;
  SE::SE_Result SetText(const CSE_UAL_Desc8& text) override;
  SE::SE_Result Append(ISE_KeyValueSet* set) override;
  SE::SE_Result AppendKeyValue(uint32_t id, ISE_KeyValueSet* set) override;
  SE::SE_Result AppendKeyValue(uint32_t id, const CSE_UAL_Desc8& value) override;
  SE::SE_Result AppendKeyValue(uint32_t id, uint32_t value) override;

  // May change the kind of the nested set made for member name while filling from JSON (default: no
  // change, 0).
  virtual SE::SE_Result GetSubTypeForKey(const CSE_UAL_Desc8& name, int32_t& kind) const;
  // Fills this set from json; start, when given, is the element of an array value at which filling begins.
  // An empty array or object at the top gives 0x80020004; inside the document it is no failure: as a
  // member it stays a member without a value (written as null), as an element an empty set.
  virtual SE::SE_Result SetSEValue(const SE_Json::SE_Value* json, int32_t childKind,
                                   const SE_Json::SE_Value* start = nullptr);
  // Reading by member name of this set (never a path).
  virtual SE::SE_Result GetKeyValue(const CSE_UAL_Desc8& name, CSE_UAL_Desc8& out) const;
  virtual SE::SE_Result GetKeyValue(const CSE_UAL_Desc8& name, int32_t& out) const;
  virtual SE::SE_Result GetKeyValue(const CSE_UAL_Desc8& name, uint32_t& out) const;
  virtual SE::SE_Result GetKeyValue(const CSE_UAL_Desc8& name, uint8_t& out) const;
  // New JSON trees owned by the caller, or null when the set builds nothing.
  virtual SE_Json::SE_Value* BuildJSONTree() const;
  virtual SE_Json::SE_Value* BuildJSONObject() const;
  virtual SE_Json::SE_Value* BuildJSONArray() const;
  // Succeeds only while the kind is 0 (else 0x80020000).
  virtual SE::SE_Result SetType(int32_t kind);
  // Installs this set's own key table of rows [table, table + (bound - table[0].keyId)); null table:
  // 0x80020000. An id is looked up in it first, then in the class table of GetLocalKeyDetails.
  virtual SE::SE_Result SetLocalKeyDetails(const _KEY_VALUE_KEY_TABLE_X* table, uint32_t bound);
  // Writes the set as JSON text into out: 0x90000 / 0x80090000; 0 with out unchanged when the set builds
  // nothing.
  virtual SE::SE_Result GetJSONQuery(CSE_UAL_Desc8& out) const;
  // Maps an id before every get, set or kind look-up by id (default: the id itself).
  virtual uint32_t ReplaceKey(uint32_t id) const;
  // The class table (default: the set's own table); a subclass answers with the table of its class.
  virtual SE::SE_Result GetLocalKeyDetails(const _KEY_VALUE_KEY_TABLE_X** table, uint32_t* bound) const;
  virtual SE::SE_Result ReplaceGetValue(uint32_t id, uint32_t value, CSE_UAL_Desc8& out) const;
  virtual SE::SE_Result ReplaceGetValue(uint32_t id, uint32_t value, uint32_t& out) const;
  // Maps a number before it is stored by id (default: unchanged).
  virtual SE::SE_Result ReplaceSetValue(uint32_t id, uint32_t value, uint32_t& out) const;

  // Member name into a set (reference added): 0; 0x80020000 no members; 0x80020001 missing or not a set.
  SE::SE_Result GetKeyValue(const CSE_UAL_Desc8& name, ISE_KeyValueSet*& out) const;

  // Room of the element array (for tests and diagnostics).
  uint32_t ElementCapacity() const { return m_elementCapacity; }

 protected:
  explicit CSE_KeyValueSet(_KEY_VALUE_BASE_TYPE_E type);
  ~CSE_KeyValueSet() override;

  // Looks id up in the table: key text and flags. 0x80020000 / 0x80020001 as described above.
  SE::SE_Result LookupKey(uint32_t id, const CSE_UAL_Desc8** key, uint32_t* flags) const;

 private:
  template <class T>
  SE::SE_Result ReadById(uint32_t id, T& out) const;
  // Walks the path key from this set while its names hold nested sets: *set (a reference added) is the
  // last set reached, leaf the first name that holds none (hasLeaf), and lastName whether that name is
  // the path's last.
  SE::SE_Result ResolvePath(const CSE_UAL_Desc8& key, CSE_KeyValueSet** set, CSE_UAL_Desc8& leaf, bool& hasLeaf,
                            bool& lastName) const;
  // Where the key of id leads: its text and flags and, for a path key, what ResolvePath finds.
  struct KeyTarget {
    const CSE_UAL_Desc8* key = nullptr;
    uint32_t flags = 0;
    SE_Ref<CSE_KeyValueSet> set;
    CSE_UAL_Desc8 leaf;
    bool hasLeaf = false;
    bool lastName = false;
  };
  // Looks id up (as LookupKey) and resolves a path key.
  SE::SE_Result LocateKey(uint32_t id, KeyTarget& target) const;
  SE::SE_Result ReadMaskFlag(const CSE_UAL_Desc8& keyText, uint8_t& out) const;
  const _KEY_VALUE_DATA_NODE_X* FindMember(const CSE_UAL_Desc8& name, SE::SE_Result& failure) const;
  SE::SE_Result StoreByName(const CSE_UAL_Desc8& name, const CSE_UAL_Desc8* text, uint32_t number);
  SE::SE_Result StoreNumberById(uint32_t id, uint32_t value);
  SE::SE_Result AppendMember(uint32_t id, _KEY_VALUE_DATA_NODE_X&& member);
  // Filling from a node of a parsed tree (what SetSEValue does for the node of its value).
  SE::SE_Result FillFromNode(const SE_Json::_JSON_Node* node, int32_t childKind, const SE_Json::_JSON_Node* start);
  SE::SE_Result FillArray(const SE_Json::_JSON_Node* array, int32_t childKind, const SE_Json::_JSON_Node* start);
  SE::SE_Result FillObject(const SE_Json::_JSON_Node* object, int32_t childKind);

  const _KEY_VALUE_KEY_TABLE_X* m_pKeyTable = nullptr;
  uint32_t m_keyBound = 0;
  _KEY_VALUE_BASE_TYPE_E m_type;
  std::vector<_KEY_VALUE_DATA_NODE_X> m_members;   // empty: no member array
  std::vector<SE_Ref<ISE_KeyValueSet>> m_elements;
  uint32_t m_elementCapacity = 0;                  // 0: no element array
  uint32_t m_count = 0;
  CSE_UAL_Desc8 m_text;
  // Names and texts of the members filled from JSON, each zero-terminated, in one block.
  char* m_filledTexts = nullptr;

  friend class CSE_KeyValueIterator;
};

// Makes a new empty set for a requested kind: 2 a property set, 3 a set of kind 3, anything else kind 0.
// One reference for the caller; null when memory fails.
CSE_KeyValueSet* SE_MakeKeyValueSet(int32_t kind);
