// Helpers shared by the fuzz targets: a check that stops the run with a message (libFuzzer then keeps the
// input as a crash), and a private folder for targets whose parser reads files.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Stops the run when cond does not hold: the input that got here is a finding.
#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
      abort();                                                                            \
    }                                                                                     \
  } while (0)

namespace SE_Fuzz {

// A folder of this process's own, made on first use (in memory when /dev/shm exists) and removed at exit.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = base + "/se-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    static std::string keep = tmpl;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return tmpl;
  }();
  return dir;
}

// Writes n bytes as the whole file at path (replacing it); false when that fails.
inline bool WriteFile(const std::string& path, const void* bytes, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = n == 0 || fwrite(bytes, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

}  // namespace SE_Fuzz
