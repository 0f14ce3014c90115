// Key-value property sets: the flavour of key-value set that keeps values as an ordered list of entries
// (key id, typed value) and renders them as a URL query: names from the set's key table, values
// percent-encoded, pairs joined with "&".
//
// The operations by key id (GetKeyValue, SetKeyValue) and GetRestQuery see only the entries; every other
// operation is the base set's and acts on its JSON members and elements (a property set filled from JSON
// keeps its members, reachable by name and written by GetJSONQuery). Entries are plain query values, not
// JSON: their texts are stored as given and percent-encoded when rendered.
//
// Entries are only ever appended (several may carry one id; reads take the first). The entry list locks
// itself; the set has no lock of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "Json/KeyValueSet.h"
#include "UAL/List.h"

class CSE_KeyValuePropSet : public CSE_KeyValueSet {
 public:
  // Results of the query renderer, those of the shared URL encoder (HTTP facility 0x08).
  static constexpr SE::SE_Result kQueryRendered = SE::SE_Code(0x80000);
  static constexpr SE::SE_Result kQueryEmptyValue = SE::SE_Code(0x80080000);

  // A new, empty property set with one reference for the caller; null when its entry list cannot be made.
  static CSE_KeyValuePropSet* GetInstance();

  // 2000 and 2001 hand out the set (reference added); other ids null and 0x80020001; null out 0x80020000.
  SE::SE_Result SE_GetOtherInterface(uint32_t id, void** out) override;

  using CSE_KeyValueSet::GetKeyValue;  // the by-name reads stay visible
  using CSE_KeyValueSet::SetKeyValue;

  // The first entry with that id: 0x80020001 when none; 0x80020000 (output unchanged) when it is of
  // another kind. The set form always fails with 0x80020000.
  SE::SE_Result GetKeyValue(uint32_t id, ISE_KeyValueSet*& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, CSE_UAL_Desc8& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, int32_t& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, uint32_t& out) const override;
  SE::SE_Result GetKeyValue(uint32_t id, uint8_t& out) const override;  // 1 for a non-zero flag
  // Append an entry (the id is not looked up): text (own copy), number, signed number (stored unsigned),
  // flag (the byte as given). 0, or 0x80020000.
  SE::SE_Result SetKeyValue(uint32_t id, const CSE_UAL_Desc8& value) override;
  SE::SE_Result SetKeyValue(uint32_t id, int32_t value) override;
  SE::SE_Result SetKeyValue(uint32_t id, uint32_t value) override;
  SE::SE_Result SetKeyValue(uint32_t id, uint8_t value) override;

  // Renders the entries in storage order as name=value&name=value (numbers and flags as signed decimal):
  // kQueryRendered; an empty set 0x80020000 (output empty); a key look-up failure or kQueryEmptyValue stops
  // the rendering (the output then holds the text so far).
  virtual SE::SE_Result GetRestQuery(CSE_UAL_Desc8& out) const;

 protected:
  CSE_KeyValuePropSet();
  ~CSE_KeyValuePropSet() override;

 private:
  struct Entry {
    uint32_t keyId;
    _KEY_VALUE_DATA_TYPE_E kind;
    uint32_t value;               // number, or the flag byte
    std::unique_ptr<CSE_UAL_Desc8> text;  // kind 3
  };
  const Entry* FindEntry(uint32_t id) const;
  SE::SE_Result AddEntry(uint32_t id, _KEY_VALUE_DATA_TYPE_E kind, uint32_t value, const CSE_UAL_Desc8* text);

  SE_Ref<SE_UAL::ISE_UAL_List> m_pEntries;
};
