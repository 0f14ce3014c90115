// The user-defaults file: read from a file of the given bytes; every look-up works on what was read; a
// file that read is written again by synchronize and reads back to the same values.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/ui/Results.h"
#include "platform/ui/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string path = SE_Fuzz::WorkDir() + "/UserDefaults.dat";
  FUZZ_CHECK(SE_Fuzz::WriteFile(path, data, size));
  PL::UserDefaults d(path);
  const int32_t r = d.LoadResult();
  FUZZ_CHECK(r == PL::kOK || r == PL::kErrMalformed || r == PL::kErrTooDeep);
  for (const char* key : {"KDontShowHDMINag", "mViewCenterY", "AppleLanguages", "name"}) {
    (void)d.Contains(key);
    (void)d.Integer(key);
    (void)d.Bool(key);
    (void)d.Double(key);
    (void)d.String(key);
    (void)d.StringArray(key);
  }
  if (r != PL::kOK) return 0;
  const auto before = d.Object("KDontShowHDMINag");
  FUZZ_CHECK(d.Synchronize());
  PL::UserDefaults back(path);
  FUZZ_CHECK(back.LoadResult() == PL::kOK);
  FUZZ_CHECK(back.Object("KDontShowHDMINag") == before);
  FUZZ_CHECK(back.StringArray("AppleLanguages") == d.StringArray("AppleLanguages"));
  return 0;
}
