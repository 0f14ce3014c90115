// Small shared services: the thread-priority look-up in the optional settings file, and 16-byte
// identifiers (device finder ids, cache keys) to and from hexadecimal text.
#pragma once

#include <cstdint>

#include "UAL/Data.h"
#include "UAL/Desc.h"

namespace SE_UAL {

class ISE_UAL_Utils {
 public:
  // Name of the settings file and the section of thread priorities.
  static constexpr const char* kConfigFile = "TPEK.ini";
  static constexpr const char* kThreadPrioritySection = "ThreadPriority.TPSDK";

  // Reads "TPEK.ini" anew from the working directory. 1 when it could be read, with value set to the
  // look-up result (-1 when the section or key is absent); 0 when a name is null or the file cannot be
  // read (value untouched).
  static uint8_t SE_GetConfigIntValue(const char* section, const char* key, int32_t& value);

  // Writes the 16 used bytes of data as lower-case hexadecimal into text (replacing it): with form 1 as 36
  // characters grouped 8-4-8-4-8 with "-", otherwise as 32 digits. 0; 0x80020000 when data is null, has
  // no array or does not hold exactly 16 used bytes; 0x80020002 when the text cannot be allocated.
  static SE::SE_Result SE_ConvertByteArrtoString(const ISE_SMData* data, CSE_UAL_Desc8& text, int32_t form);
  // Decodes an identifier text (dashes anywhere, either case, at most 36 characters) into 16 bytes stored
  // in data. Characters that are not hexadecimal digits, and missing ones, decode to 0. 0; 0x80020000 when
  // the text has no array or is longer than 36 characters, data is null or cannot take the bytes.
  static SE::SE_Result SE_ConvertStrtoByteArray(const CSE_UAL_Desc8& text, ISE_SMData* data);
};

}  // namespace SE_UAL
