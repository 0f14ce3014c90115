// Keyed archives (the settings archive "TPMData.dat", the local-notification list and every record the
// application archives): the format reader, then the unarchiver's look-ups and object decoding through a
// registry whose class reads back every kind of member, nested objects and arrays of them included. An
// archive that reads is written again; the rewrite must read back to the same tree.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ui/KeyedArchive.h"
#include "platform/ui/Results.h"

using namespace PL;

namespace {

struct Probe : Coding {
  std::string ClassName() const override { return "Probe"; }
  void Encode(KeyedArchiver& c) const override {
    c.EncodeInt32("i", i);
    c.EncodeObject("child", child);
  }
  int32_t i = 0;
  Ref<Probe> child;
};

// Reads every key an application record would, recursing through "child" and "items".
Ref<Coding> DecodeProbe(KeyedUnarchiver& u) {
  Ref<Probe> p = Make<Probe>();
  for (const char* key : {"i", "mVersion", "mLastStreamedBoxId", "mEulaAccepted", "mTACLoginName"}) {
    (void)u.Contains(key);
    p->i += u.DecodeInt32(key);
    (void)u.DecodeInt64(key);
    (void)u.DecodeBool(key);
    (void)u.DecodeDouble(key);
    (void)u.DecodeString(key);
    (void)u.DecodeStringArray(key);
  }
  p->child = u.DecodeObjectOf<Probe>("child");
  (void)u.DecodeArrayOf<Probe>("items");
  return p;
}

const CodingRegistry& Registry() {
  static CodingRegistry r;
  static bool once = [] {
    r.Register("Probe", &DecodeProbe);
    return true;
  }();
  (void)once;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Value root;
  const int32_t r = ReadArchive(data, size, &root);
  FUZZ_CHECK(r == kOK || r == kErrMalformed || r == kErrTooDeep);
  if (r == kOK) {
    FUZZ_CHECK(root.IsDict() && root.ClassName().empty());
    std::vector<uint8_t> again;
    FUZZ_CHECK(WriteArchive(root, &again) == kOK);
    Value back;
    FUZZ_CHECK(ReadArchive(again.data(), again.size(), &back) == kOK);
    FUZZ_CHECK(back == root);
  }
  KeyedUnarchiver u(Registry());
  FUZZ_CHECK(u.Open(data, size) == r);
  for (const auto& [key, value] : root.Members()) {
    (void)value;
    FUZZ_CHECK(u.Contains(key));
    (void)u.DecodeObject(key);
    (void)u.DecodeArray(key);
    (void)u.DecodeString(key);
  }
  for (const char* key : {"mTACLoginViewData", "mSettingsViewData", "mMiscData", "root"}) (void)u.DecodeObjectOf<Probe>(key);
  return 0;
}
