// Fuzz target: a stored secret as the application reads it back (the settings archive's password, the
// inside of the account credentials file): its form, and opening it under an installation key. Only a value
// this installation sealed opens; whatever opens seals again to a value that opens to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/SealedSecret.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  static const bool once = [] {
    // The folder's key, made once by a first seal.
    return SE_Platform::SealSecret(SE_Fuzz::WorkDir(), "seed", "ctx").has_value();
  }();
  FUZZ_CHECK(once);
  const std::string stored(reinterpret_cast<const char*>(data), size);
  const SE_Platform::SealedForm form = SE_Platform::ClassifySealed(stored);
  std::string note;
  const auto plain = SE_Platform::OpenSecret(SE_Fuzz::WorkDir(), stored, "ctx", &note);
  FUZZ_CHECK(plain || !note.empty());
  if (plain) {
    FUZZ_CHECK(form == SE_Platform::SealedForm::Sealed);
    const auto again = SE_Platform::SealSecret(SE_Fuzz::WorkDir(), *plain, "ctx");
    FUZZ_CHECK(again && SE_Platform::OpenSecret(SE_Fuzz::WorkDir(), *again, "ctx") == plain);
  }
  return 0;
}
