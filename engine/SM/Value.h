// CSE_SMValue: the small tagged value in which property sets take and hand out their values.
//
// A value holds exactly one thing, the one its tag names:
//   0 empty; 1 a 32-bit integer; 2 a byte buffer (ISE_SMData); 3 a UTF-16 string; 4 an 8-bit string;
//   5 an engine object (ISE_BaseEx).
// Objects (tags 2 and 5) are held with one reference owned by the value; strings (tags 3 and 4) are the
// value's own heap copies, never shared. Copies add references and copy strings. When a string copy
// cannot be allocated the value becomes empty. Values do not lock.
//
// Equality: an empty left side is never equal to anything (not even another empty value); integers by
// value, buffers by content (SE_SMDataCompare), strings by text, objects by identity.
#pragma once

#include <cstdint>

#include "Base/Base.h"
#include "UAL/Data.h"
#include "UAL/Desc.h"

class CSE_SMValue {
 public:
  enum EType : int32_t {
    SE_TYPE_EMPTY = 0,
    SE_TYPE_INT = 1,
    SE_TYPE_DATA = 2,
    SE_TYPE_STRING = 3,   // UTF-16
    SE_TYPE_ASTRING = 4,  // 8-bit
    SE_TYPE_OBJECT = 5,
  };

  CSE_SMValue() = default;
  CSE_SMValue(const uint32_t& v);
  CSE_SMValue(const int32_t& v);
  CSE_SMValue(const CSE_UAL_Desc16& s);
  CSE_SMValue(const CSE_UAL_Desc8& s);
  // Tag 5 with a reference added; null gives an empty value.
  CSE_SMValue(ISE_BaseEx* obj);
  // Tag 2 with a reference added; null gives an empty value.
  CSE_SMValue(ISE_SMData* data);
  CSE_SMValue(const CSE_SMValue& o);
  CSE_SMValue(CSE_SMValue&& o) noexcept;
  ~CSE_SMValue();

  // Each assignment replaces the whole content; empty values and null objects leave the target empty.
  CSE_SMValue& operator=(const CSE_SMValue& o);
  CSE_SMValue& operator=(CSE_SMValue&& o) noexcept;
  CSE_SMValue& operator=(const uint32_t& v);
  CSE_SMValue& operator=(const int32_t& v);
  CSE_SMValue& operator=(const CSE_UAL_Desc16& s);
  CSE_SMValue& operator=(const CSE_UAL_Desc8& s);
  CSE_SMValue& operator=(ISE_BaseEx* obj);
  CSE_SMValue& operator=(ISE_SMData* data);

  // A value holding a string of that kind (tag 3, respectively 4) is first emptied; with a non-null
  // argument the whole content is replaced by a fresh copy and the tag set. 1, or 0 when the copy could
  // not be allocated (the value is then empty). A null argument leaves other kinds of content alone.
  uint8_t SetString(const CSE_UAL_Desc16* s);
  uint8_t SetAString(const CSE_UAL_Desc8* s);

  int32_t Type() const { return m_tag; }
  // The held object (tags 2 and 5), no reference added; null when none.
  ISE_BaseEx* GetBase() const { return m_object.Get(); }
  // The held buffer (tag 2, or a tag-5 object that is a buffer), no reference added; null when none.
  ISE_SMData* GetData() const;

  // The 32-bit value field, whole or its low 16 or 8 bits, whatever the tag (meaningful for tag 1; 0 for
  // the other tags).
  operator int32_t() const { return static_cast<int32_t>(m_value); }
  operator uint32_t() const { return m_value; }
  operator uint16_t() const { return static_cast<uint16_t>(m_value); }
  operator uint8_t() const { return static_cast<uint8_t>(m_value); }
  // The owned string when the tag is 3, respectively 4; else null.
  operator const CSE_UAL_Desc16*() const { return m_tag == SE_TYPE_STRING ? m_str16 : nullptr; }
  operator const CSE_UAL_Desc8*() const { return m_tag == SE_TYPE_ASTRING ? m_str8 : nullptr; }

  bool operator==(const CSE_SMValue& o) const;
  bool operator!=(const CSE_SMValue& o) const { return !(*this == o); }

 private:
  void Clear();
  void TakeObject(ISE_BaseEx* obj, ISE_SMData* data, int32_t tag);
  void CopyFrom(const CSE_SMValue& o);

  int32_t m_tag = SE_TYPE_EMPTY;
  SE_Ref<ISE_BaseEx> m_object;      // tags 2 and 5
  ISE_SMData* m_data = nullptr;     // tag 2: the same object seen as a buffer
  uint32_t m_value = 0;             // tag 1
  CSE_UAL_Desc16* m_str16 = nullptr;  // tag 3
  CSE_UAL_Desc8* m_str8 = nullptr;    // tag 4
};
