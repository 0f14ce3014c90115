// Fuzz target: the content of the account credentials file, in both forms it may hold: the four "E1:" values
// joined by "-" (the older, unsealed form) and the sealed form ("S1:" and hexadecimal digits), read as the
// cache reads it from a data directory with an installation key of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TAC/TACCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CSE_UAL_Desc8 content(data, static_cast<uint32_t>(size));
  CSE_UAL_Desc8 fields[4];
  CSE_TACCache::SplitCredentials(content, fields);
  CSE_UAL_Desc8 read[4];
  bool unsealed = false;
  std::string note;
  const bool whole = CSE_TACCache::ReadCredentials(SE_Fuzz::WorkDir().c_str(), content, read, &unsealed, &note);
  // A file that does not read always says why.
  FUZZ_CHECK(whole || !note.empty());
  return 0;
}
