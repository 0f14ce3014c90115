// Texts out of property values, and between the two text kinds, as the device session reads and answers
// them.
#pragma once

#include "SM/Value.h"
#include "UAL/Desc.h"

// The UTF-16 text a value holds (tag 3): true; false (text untouched) for any other kind.
inline bool SE_ValueText16(const CSE_SMValue& value, CSE_UAL_Desc16& text) {
  const CSE_UAL_Desc16* held = value;
  if (!held) return false;
  text = *held;
  return true;
}

// The 8-bit text a value holds (tag 4): true; false (text untouched) for any other kind.
inline bool SE_ValueText8(const CSE_SMValue& value, CSE_UAL_Desc8& text) {
  const CSE_UAL_Desc8* held = value;
  if (!held) return false;
  text = *held;
  return true;
}

// A UTF-16 text as 8-bit (the low byte of each unit), and an 8-bit text widened to UTF-16.
inline CSE_UAL_Desc8 SE_Narrow(const CSE_UAL_Desc16& text) {
  return text.Data() ? CSE_UAL_Desc8(text.Data()) : CSE_UAL_Desc8("");
}
inline CSE_UAL_Desc16 SE_Widen(const CSE_UAL_Desc8& text) { return CSE_UAL_Desc16(text.Data() ? text.Data() : ""); }
