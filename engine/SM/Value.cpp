/*
 * Keeps one value under one tag, with Clear as the common way back to empty: it drops whatever is
 * held and resets every field. Objects and buffers go in through TakeObject, strings through
 * SetString and SetAString, and CopyFrom picks among these by the source's tag. Fields that do not
 * belong to the current tag stay null or 0, which the readers and the comparison rely on. Where
 * new content may be the one already held, it is secured or recognised before Clear runs.
 */
#include "SM/Value.h"

#include <utility>

CSE_SMValue::CSE_SMValue(const uint32_t& v) : m_tag(SE_TYPE_INT), m_value(v) {}
// The sign survives the unsigned field: -1 is kept as 0xffffffff and reads back as -1 through the
// int32_t conversion.
CSE_SMValue::CSE_SMValue(const int32_t& v) : m_tag(SE_TYPE_INT), m_value(static_cast<uint32_t>(v)) {}
CSE_SMValue::CSE_SMValue(const CSE_UAL_Desc16& s) { SetString(&s); }
CSE_SMValue::CSE_SMValue(const CSE_UAL_Desc8& s) { SetAString(&s); }
CSE_SMValue::CSE_SMValue(ISE_BaseEx* obj) { TakeObject(obj, nullptr, SE_TYPE_OBJECT); }
CSE_SMValue::CSE_SMValue(ISE_SMData* data) { TakeObject(data, data, SE_TYPE_DATA); }
CSE_SMValue::CSE_SMValue(const CSE_SMValue& o) { CopyFrom(o); }

// Each field taken from o is put back to its empty state, so o's destructor frees neither string
// and o remains usable as an empty value.
CSE_SMValue::CSE_SMValue(CSE_SMValue&& o) noexcept
    : m_tag(std::exchange(o.m_tag, SE_TYPE_EMPTY)),
      m_object(std::move(o.m_object)),
      m_data(std::exchange(o.m_data, nullptr)),
      m_value(std::exchange(o.m_value, 0)),
      m_str16(std::exchange(o.m_str16, nullptr)),
      m_str8(std::exchange(o.m_str8, nullptr)) {}

CSE_SMValue::~CSE_SMValue() { Clear(); }

void CSE_SMValue::Clear() {
  m_object.Reset();
  // A text value may carry a secret (the device password read from a property set): wiped before it goes.
  if (m_str16) m_str16->SE_Wipe();
  if (m_str8) m_str8->SE_Wipe();
  delete m_str16;
  delete m_str8;
  m_tag = SE_TYPE_EMPTY;
  m_data = nullptr;
  m_value = 0;
  m_str16 = nullptr;
  m_str8 = nullptr;
}

// Takes obj with a reference added; null leaves the value empty. The reference is added before the old
// content goes, so assigning the object a value already holds never destroys it.
void CSE_SMValue::TakeObject(ISE_BaseEx* obj, ISE_SMData* data, int32_t tag) {
  SE_Ref<ISE_BaseEx> held(obj);
  Clear();
  if (!obj) return;
  m_tag = tag;
  m_object = std::move(held);
  m_data = data;
}

void CSE_SMValue::CopyFrom(const CSE_SMValue& o) {
  switch (o.m_tag) {
    case SE_TYPE_INT:
      Clear();
      m_tag = SE_TYPE_INT;
      m_value = o.m_value;
      break;
    case SE_TYPE_DATA:
      TakeObject(o.m_object.Get(), o.m_data, SE_TYPE_DATA);
      break;
    case SE_TYPE_OBJECT:
      TakeObject(o.m_object.Get(), nullptr, SE_TYPE_OBJECT);
      break;
    case SE_TYPE_STRING:
      Clear();
      SetString(o.m_str16);
      break;
    case SE_TYPE_ASTRING:
      Clear();
      SetAString(o.m_str8);
      break;
    default:
      Clear();
      break;
  }
}

CSE_SMValue& CSE_SMValue::operator=(const CSE_SMValue& o) {
  if (this != &o) CopyFrom(o);
  return *this;
}

CSE_SMValue& CSE_SMValue::operator=(CSE_SMValue&& o) noexcept {
  if (this != &o) {
    // Clear has to come first: the exchanges below overwrite m_str16 and m_str8, and strings still
    // held there would be lost without being wiped or freed.
    Clear();
    m_tag = std::exchange(o.m_tag, SE_TYPE_EMPTY);
    m_object = std::move(o.m_object);
    m_data = std::exchange(o.m_data, nullptr);
    m_value = std::exchange(o.m_value, 0);
    m_str16 = std::exchange(o.m_str16, nullptr);
    m_str8 = std::exchange(o.m_str8, nullptr);
  }
  return *this;
}

CSE_SMValue& CSE_SMValue::operator=(const uint32_t& v) {
  Clear();
  m_tag = SE_TYPE_INT;
  m_value = v;
  return *this;
}

CSE_SMValue& CSE_SMValue::operator=(const int32_t& v) { return *this = static_cast<uint32_t>(v); }

CSE_SMValue& CSE_SMValue::operator=(const CSE_UAL_Desc16& s) {
  // s may be the very string this value owns; Clear would destroy it before SetString could copy
  // it.
  if (m_str16 == &s) return *this;
  Clear();
  SetString(&s);
  return *this;
}

CSE_SMValue& CSE_SMValue::operator=(const CSE_UAL_Desc8& s) {
  if (m_str8 == &s) return *this;
  Clear();
  SetAString(&s);
  return *this;
}

CSE_SMValue& CSE_SMValue::operator=(ISE_BaseEx* obj) {
  TakeObject(obj, nullptr, SE_TYPE_OBJECT);
  return *this;
}

CSE_SMValue& CSE_SMValue::operator=(ISE_SMData* data) {
  TakeObject(data, data, SE_TYPE_DATA);
  return *this;
}

uint8_t CSE_SMValue::SetString(const CSE_UAL_Desc16* s) {
  if (!s) {
    if (m_tag == SE_TYPE_STRING) Clear();
    return 1;
  }
  // Copied before Clear, because s may be the string this value holds. A failed allocation still
  // empties the value, so a result of 0 never leaves old text behind.
  std::unique_ptr<CSE_UAL_Desc16> copy = SE_MakeUnique<CSE_UAL_Desc16>(*s);
  Clear();
  if (!copy) return 0;
  m_tag = SE_TYPE_STRING;
  m_str16 = copy.release();
  return 1;
}

uint8_t CSE_SMValue::SetAString(const CSE_UAL_Desc8* s) {
  if (!s) {
    if (m_tag == SE_TYPE_ASTRING) Clear();
    return 1;
  }
  std::unique_ptr<CSE_UAL_Desc8> copy = SE_MakeUnique<CSE_UAL_Desc8>(*s);
  Clear();
  if (!copy) return 0;
  m_tag = SE_TYPE_ASTRING;
  m_str8 = copy.release();
  return 1;
}

ISE_SMData* CSE_SMValue::GetData() const {
  if (m_tag == SE_TYPE_DATA) return m_data;
  // A buffer stored through an ISE_BaseEx pointer has tag 5 and a null m_data, so its buffer side
  // has to be found by a cast.
  if (m_tag == SE_TYPE_OBJECT) return dynamic_cast<ISE_SMData*>(m_object.Get());
  return nullptr;
}

// Tags must match before content counts: the same buffer held under tag 2 in one value and tag 5
// in another compares unequal.
bool CSE_SMValue::operator==(const CSE_SMValue& o) const {
  switch (m_tag) {
    case SE_TYPE_INT:
      return o.m_tag == SE_TYPE_INT && o.m_value == m_value;
    case SE_TYPE_DATA:
      return o.m_tag == SE_TYPE_DATA && ISE_SMData::SE_SMDataCompare(m_data, o.m_data) == 1;
    case SE_TYPE_STRING:
      return o.m_tag == SE_TYPE_STRING && m_str16 && o.m_str16 && *m_str16 == *o.m_str16;
    case SE_TYPE_ASTRING:
      return o.m_tag == SE_TYPE_ASTRING && m_str8 && o.m_str8 && *m_str8 == *o.m_str8;
    case SE_TYPE_OBJECT:
      return o.m_tag == SE_TYPE_OBJECT && o.m_object.Get() == m_object.Get();
    default:
      return false;
  }
}
