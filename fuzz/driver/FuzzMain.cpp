// The one fuzz program: every target under fuzz/ is linked into it, each under its own entry name
// (SE_FuzzTarget_<name>, see fuzz/CMakeLists.txt), and the program runs the target it is called by. Called as
// fuzz_<name> (the build makes a link of that name to this program for each target) it runs target <name>;
// called under another name, SE_FUZZ_TARGET names the target. An unknown name ends the run before any input,
// with the list of the targets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define SE_FUZZ_TARGET(name) extern "C" int SE_FuzzTarget_##name(const uint8_t* data, size_t size);
#include "FuzzTargets.inc"
#undef SE_FUZZ_TARGET

namespace {

using Entry = int (*)(const uint8_t*, size_t);

struct Target {
  std::string_view name;
  Entry run;
};

constexpr Target kTargets[] = {
#define SE_FUZZ_TARGET(name) {#name, &SE_FuzzTarget_##name},
#include "FuzzTargets.inc"
#undef SE_FUZZ_TARGET
};

Entry g_target = nullptr;

// The target's name: the program's own name after "fuzz_", or SE_FUZZ_TARGET when it is not called by a
// target's link.
std::string_view TargetName(const char* program) {
  std::string_view self = program ? program : "";
  if (const size_t slash = self.rfind('/'); slash != std::string_view::npos) self.remove_prefix(slash + 1);
  if (self.starts_with("fuzz_") && self != "fuzz_all") return self.substr(5);
  const char* named = std::getenv("SE_FUZZ_TARGET");
  return named ? named : "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string_view name = TargetName(*argc > 0 ? (*argv)[0] : nullptr);
  for (const Target& t : kTargets) {
    if (t.name == name) {
      g_target = t.run;
      return 0;
    }
  }
  std::fprintf(stderr, "fuzz: no target named \"%.*s\"; call this program as fuzz_<target> or set SE_FUZZ_TARGET. "
               "Targets:\n", static_cast<int>(name.size()), name.data());
  for (const Target& t : kTargets) std::fprintf(stderr, "  %.*s\n", static_cast<int>(t.name.size()), t.name.data());
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return g_target(data, size); }
