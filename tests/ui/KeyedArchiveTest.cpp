// Keyed archives: records encoded and decoded through the class registry, every value type, missing keys,
// unknown classes and damaged files; and the atomic file write the archives are stored with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/ui/FileManager.h"
#include "platform/ui/KeyedArchive.h"
#include "platform/ui/Results.h"
#include "support/FileLimit.h"
#include "support/TempDir.h"

namespace {

using PL::KeyedArchiver;
using PL::KeyedUnarchiver;
using PL::Make;
using PL::Ref;

// A record with a member of every kind.
struct Record : PL::Coding {
  // Encode writes this name through ClassName and Registry() ties the same name to Decode; if the
  // two differed, a written Record would come back as an unknown class.
  static constexpr const char* kClass = "TestRecord";
  int32_t i32 = 0;
  int64_t i64 = 0;
  bool flag = false;
  double real = 0;
  // Optional, so that an unset text and an empty one stay different values; the "empty text" case
  // below relies on that.
  std::optional<std::string> text;
  Ref<Record> child;
  std::vector<Ref<Record>> items;
  std::vector<std::string> names;

  std::string ClassName() const override { return kClass; }
  // Each key here must match the one Decode reads. A key changed on one side only would decode as
  // zero or empty without an error, and only the comparison in the round-trip test would show it.
  void Encode(KeyedArchiver& c) const override {
    c.EncodeInt32("i32", i32);
    c.EncodeInt64("i64", i64);
    c.EncodeBool("flag", flag);
    c.EncodeDouble("real", real);
    c.EncodeString("text", text);
    c.EncodeObject("child", child);
    c.EncodeArray("items", items);
    c.EncodeStringArray("names", names);
  }
  // Static, because the registry takes it as a plain function pointer. Nested records come back
  // through the registry too: DecodeObjectOf and DecodeArrayOf find this same function by class
  // name, so a child's child needs no code of its own.
  static Ref<PL::Coding> Decode(KeyedUnarchiver& u) {
    Ref<Record> r = Make<Record>();
    r->i32 = u.DecodeInt32("i32");
    r->i64 = u.DecodeInt64("i64");
    r->flag = u.DecodeBool("flag");
    r->real = u.DecodeDouble("real");
    r->text = u.DecodeString("text");
    r->child = u.DecodeObjectOf<Record>("child");
    r->items = u.DecodeArrayOf<Record>("items");
    r->names = u.DecodeStringArray("names");
    return r;
  }
  // Compares by content, following child and items down the tree instead of comparing pointers,
  // since a decoded record is a new object. A record that contains itself would recurse without
  // end here.
  bool operator==(const Record& o) const {
    if (i32 != o.i32 || i64 != o.i64 || flag != o.flag || real != o.real || text != o.text || names != o.names) return false;
    // The first half settles the case where just one side has a child, so both can be dereferenced
    // in the second.
    if (bool(child) != bool(o.child) || (child && !(*child == *o.child))) return false;
    if (items.size() != o.items.size()) return false;
    // The sizes are equal by now, so k is valid in both lists. The elements must not be null, as
    // they are dereferenced unchecked.
    for (size_t k = 0; k < items.size(); ++k)
      if (!(*items[k] == *o.items[k])) return false;
    return true;
  }
};

// A class the reading side does not know.
struct Stranger : PL::Coding {
  std::string ClassName() const override { return "Stranger"; }
  void Encode(KeyedArchiver& c) const override { c.EncodeInt32("x", 1); }
};

// A registry of the test's own (the shared one stays untouched).
PL::CodingRegistry& Registry() {
  // One registry lives for the whole test program. The check lets each test call Registry()
  // without registering the class again.
  static PL::CodingRegistry r;
  if (!r.IsRegistered(Record::kClass)) r.Register(Record::kClass, &Record::Decode);
  return r;
}

// Builds the archive most of these tests read: the record under the given key with the number 6
// beside it as "mVersion". The check is an EXPECT because a fatal ASSERT cannot be used in a
// function that returns a value.
std::vector<uint8_t> Archive(const Ref<Record>& root, const std::string& key = "root") {
  KeyedArchiver a;
  a.EncodeObject(key, root);
  a.EncodeInt32("mVersion", 6);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(a.Finish(&bytes), PL::kOK);
  return bytes;
}

// Makes a record and fills it within one expression, so the table rows below can hold nested
// records without named locals.
Ref<Record> RecordWith(std::function<void(Record&)> fill) {
  Ref<Record> r = Make<Record>();
  fill(*r);
  return r;
}

TEST(KeyedArchive, RoundTripTable) {
  struct Case {
    const char* name;
    Ref<Record> record;
  };
  const Case cases[] = {
      {"defaults", Make<Record>()},
      {"int32 extremes", RecordWith([](Record& r) { r.i32 = std::numeric_limits<int32_t>::min(); })},
      {"int32 max", RecordWith([](Record& r) { r.i32 = std::numeric_limits<int32_t>::max(); })},
      {"64-bit -2", RecordWith([](Record& r) { r.i64 = -2; })},
      {"64-bit 2^40", RecordWith([](Record& r) { r.i64 = int64_t{1} << 40; })},
      {"64-bit extremes", RecordWith([](Record& r) {
         r.i64 = std::numeric_limits<int64_t>::min();
         r.i32 = -1;
       })},
      {"64-bit max", RecordWith([](Record& r) { r.i64 = std::numeric_limits<int64_t>::max(); })},
      {"bool and real", RecordWith([](Record& r) {
         // The value is -1.2345, which has no exact binary form. operator== compares without
         // tolerance, so the double must come back unrounded.
         r.flag = true;
         r.real = -1234.5e-3;
       })},
      {"empty text", RecordWith([](Record& r) { r.text = ""; })},
      {"non-ASCII text", RecordWith([](Record& r) { r.text = "Caf\xc3\xa9 \xed\x95\x9c\xea\xb5\xad \xf0\x9f\x93\xba"; })},
      {"text with NUL", RecordWith([](Record& r) { r.text = std::string("a\0b", 3); })},
      {"nested objects", RecordWith([](Record& r) {
         r.child = RecordWith([](Record& c) {
           c.i32 = 5;
           c.child = RecordWith([](Record& g) { g.text = "grandchild"; });
         });
       })},
      {"array of objects", RecordWith([](Record& r) {
         // k is captured by value, giving children with i32 0, 1 and 2. Since operator== compares
         // index by index, a changed order fails as well as a lost element.
         for (int k = 0; k < 3; ++k) r.items.push_back(RecordWith([k](Record& c) { c.i32 = k; }));
       })},
      {"string array", RecordWith([](Record& r) { r.names = {"ko", "en", ""}; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Archive(c.record);
    // A new reader for each case, so an error left by one cannot show up in the next.
    KeyedUnarchiver u(Registry());
    ASSERT_EQ(u.Open(bytes), PL::kOK);
    EXPECT_TRUE(u.Contains("root"));
    EXPECT_EQ(u.DecodeInt32("mVersion"), 6);
    Ref<Record> back = u.DecodeObjectOf<Record>("root");
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *c.record);
    // A null child and an unset text are ordinary values: the "defaults" case has both and must
    // leave no error.
    EXPECT_EQ(u.Error(), PL::kOK);
  }
}

TEST(KeyedArchive, MissingKeysDecodeAsZeroNoAndEmpty) {
  KeyedArchiver a;
  a.EncodeObject("empty", Make<Record>().Get());  // a record that wrote nothing would read the same
  std::vector<uint8_t> bytes;
  ASSERT_EQ(a.Finish(&bytes), PL::kOK);
  KeyedUnarchiver u(Registry());
  ASSERT_EQ(u.Open(bytes), PL::kOK);
  EXPECT_FALSE(u.Contains("absent"));
  EXPECT_EQ(u.DecodeInt32("absent"), 0);
  EXPECT_EQ(u.DecodeInt64("absent"), 0);
  EXPECT_FALSE(u.DecodeBool("absent"));
  EXPECT_EQ(u.DecodeDouble("absent"), 0);
  EXPECT_FALSE(u.DecodeString("absent"));
  EXPECT_FALSE(u.DecodeObject("absent"));
  EXPECT_TRUE(u.DecodeArray("absent").empty());
  EXPECT_TRUE(u.DecodeStringArray("absent").empty());
  EXPECT_EQ(u.Error(), PL::kOK);

  // A record whose keys are missing decodes each member as the coder's empty value.
  KeyedArchiver sparse;
  // An empty dictionary that still carries the class name, so the registry finds Record::Decode,
  // which then asks for eight keys that are not there.
  sparse.EncodeValue("root", PL::Value(PL::Value::DictType{}, Record::kClass));
  // bytes still holds the first archive. Finish has to replace it, not append to it, or the Open
  // below would not find a single whole archive.
  ASSERT_EQ(sparse.Finish(&bytes), PL::kOK);
  ASSERT_EQ(u.Open(bytes), PL::kOK);
  Ref<Record> r = u.DecodeObjectOf<Record>("root");
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r == Record());
}

TEST(KeyedArchive, ValuesOfAnotherTypeReadAsEmpty) {
  KeyedArchiver a;
  a.EncodeString("text", std::string("12"));
  a.EncodeInt64("big", int64_t{1} << 40);
  a.EncodeInt32("small", 3);
  a.EncodeBool("yes", true);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(a.Finish(&bytes), PL::kOK);
  KeyedUnarchiver u(Registry());
  ASSERT_EQ(u.Open(bytes), PL::kOK);
  EXPECT_EQ(u.DecodeInt32("text"), 0);
  EXPECT_EQ(u.DecodeInt32("big"), 0);  // does not fit 32 bits
  // Some conversions are allowed: a 32-bit number reads as 64-bit, and on the next line a boolean
  // reads as 1.
  EXPECT_EQ(u.DecodeInt64("small"), 3);
  EXPECT_EQ(u.DecodeInt32("yes"), 1);
  EXPECT_FALSE(u.DecodeString("small"));
  EXPECT_FALSE(u.DecodeObject("text"));
  // The mismatched reads above only return zero or null; the caller learns of the mismatch by
  // asking for Error() afterwards.
  EXPECT_EQ(u.Error(), PL::kErrWrongType);
}

TEST(KeyedArchive, AnUnknownClassDecodesAsNullAndTheRestStillDecodes) {
  KeyedArchiver a;
  Ref<Record> r = Make<Record>();
  r->i32 = 9;
  a.EncodeObject("known", r);
  a.EncodeObject("unknown", Make<Stranger>());
  // The vector below takes raw pointers, which own nothing, so this Ref keeps the object alive
  // until the archive is finished.
  Ref<Stranger> stranger = Make<Stranger>();
  a.EncodeArray("mixed", std::vector<const PL::Coding*>{r.Get(), stranger.Get(), nullptr});
  std::vector<uint8_t> bytes;
  ASSERT_EQ(a.Finish(&bytes), PL::kOK);
  KeyedUnarchiver u(Registry());
  ASSERT_EQ(u.Open(bytes), PL::kOK);
  EXPECT_FALSE(u.DecodeObject("unknown"));
  EXPECT_EQ(u.Error(), PL::kErrUnknownClass);
  // Compared before "mixed" is decoded, because that array holds another Stranger.
  EXPECT_EQ(u.UnknownClasses(), std::vector<std::string>{"Stranger"});
  // The error recorded for the unknown class does not stop later reads.
  EXPECT_EQ(u.DecodeObjectOf<Record>("known")->i32, 9);
  const auto items = u.DecodeArrayOf<Record>("mixed");
  // Three elements went in: a known record, an unknown class and a null. The last two are dropped
  // and leave no null slots, so an index in the result need not match the one written.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->i32, 9);
}

TEST(KeyedArchive, EveryTruncationAndDamageIsRefused) {
  Ref<Record> r = RecordWith([](Record& x) {
    x.text = "text";
    x.child = RecordWith([](Record& c) { c.i64 = -2; });
    x.items.push_back(Make<Record>());
  });
  const std::vector<uint8_t> good = Archive(r);
  // Takes every proper prefix, from no bytes at all to one byte short of the whole archive.
  for (size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    KeyedUnarchiver u(Registry());
    EXPECT_EQ(u.Open(good.data(), n), PL::kErrMalformed);
    // After a refused Open the reader acts as if it were empty, so nothing of a half-read archive
    // can be reached.
    EXPECT_FALSE(u.Contains("root"));
    EXPECT_FALSE(u.DecodeObject("root"));
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<uint8_t> badVersion = good;
  badVersion[4] = 2;
  // The hand-made archives from here on begin with the same five accepted bytes, so the refusal
  // must come from what follows them.
  std::vector<uint8_t> rootNotDict = {'P', 'L', 'K', 'A', 1, 0};
  std::vector<uint8_t> hugeCount = {'P', 'L', 'K', 'A', 1, 7, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
  std::vector<uint8_t> badBool = {'P', 'L', 'K', 'A', 1, 7, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'b', 1, 2};
  std::vector<uint8_t> badType = {'P', 'L', 'K', 'A', 1, 7, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'b', 9};
  std::vector<uint8_t> twice = {'P', 'L', 'K', 'A', 1, 7, 0, 0, 0, 0, 2, 0, 0, 0,
                                1, 0, 0, 0, 'k', 0, 1, 0, 0, 0, 'k', 0};
  std::vector<uint8_t> badUtf8 = {'P', 'L', 'K', 'A', 1, 7, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xff, 0};
  std::vector<uint8_t> namedRoot = {'P', 'L', 'K', 'A', 1, 7, 1, 0, 0, 0, 'X', 0, 0, 0, 0};
  std::vector<uint8_t> deep = {'P', 'L', 'K', 'A', 1, 7, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a'};
  // Each pass adds one more level of nesting, 70 in all. This shows that 70 is over the limit, not
  // where the limit lies.
  for (int k = 0; k < 70; ++k) deep.insert(deep.end(), {6, 1, 0, 0, 0});
  deep.push_back(0);
  const Case cases[] = {
      {"trailing byte", trailing}, {"magic", badMagic}, {"version", badVersion}, {"root not a dictionary", rootNotDict},
      {"count beyond the bytes", hugeCount}, {"boolean 2", badBool}, {"unknown type", badType},
      {"key twice", twice}, {"ill-formed UTF-8", badUtf8}, {"root with a class", namedRoot},
      {"garbage", std::vector<uint8_t>(100, 0xAB)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedUnarchiver u(Registry());
    EXPECT_EQ(u.Open(c.bytes), PL::kErrMalformed);
  }
  KeyedUnarchiver u(Registry());
  // Kept out of the table because it expects a different error: too much nesting is told apart
  // from damage.
  EXPECT_EQ(u.Open(deep), PL::kErrTooDeep);
}

TEST(KeyedArchive, ACycleIsRefusedWhenWriting) {
  Ref<Record> a = Make<Record>();
  a->child = a;  // a cycle
  KeyedArchiver w;
  w.EncodeObject("root", a);
  std::vector<uint8_t> bytes;
  // EncodeObject returns no result that is checked here; the failure shows when the archive is
  // finished. Following child would never reach an end, so the depth limit is what stops it.
  EXPECT_EQ(w.Finish(&bytes), PL::kErrTooDeep);
  // The record holds a reference to itself and would never be freed once a goes out of scope, so
  // the cycle is broken by hand.
  a->child.Reset();
}

TEST(AtomicWrite, WritesWithTheModeAndReplacesInOneStep) {
  SE_Test::TempDir dir;
  const std::string path = dir.File("TPMData.dat");
  ASSERT_EQ(PL::FileManager::WriteAtomically(path, "old", 3, 0600), PL::kOK);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The mode belongs to each write: the replaced file ends up with 0644 and does not keep the 0600
  // of the first one.
  ASSERT_EQ(PL::FileManager::WriteAtomically(path, "newer", 5, 0644), PL::kOK);
  std::string back;
  ASSERT_EQ(PL::FileManager::ReadAll(path, &back), PL::kOK);
  EXPECT_EQ(back, "newer");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFile) {
  SE_Test::TempDir dir;
  const std::string path = dir.File("TPMData.dat");
  ASSERT_EQ(PL::FileManager::WriteAtomically(path, "old contents", 12, 0600), PL::kOK);
  // The disk fills half-way through the new contents.
  const int code = SE_Test::RunWithFileSizeLimit(4096, [&] {
    // 1 << 20 is 1048576 bytes, 256 times the limit of 4096, so the write is sure to fail before
    // the end.
    const std::vector<uint8_t> big(1 << 20, 'x');
    // Turns the result into the code checked below: 0 if the write reported kErrIO, 1 for anything
    // else, including success.
    return PL::FileManager::WriteAtomically(path, big, 0600) == PL::kErrIO ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  std::string back;
  ASSERT_EQ(PL::FileManager::ReadAll(path, &back), PL::kOK);
  EXPECT_EQ(back, "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
  // A folder that does not exist: nothing is written, the failure is reported.
  EXPECT_EQ(PL::FileManager::WriteAtomically(dir.File("missing/TPMData.dat"), "x", 1, 0600), PL::kErrIO);
  // An empty path is reported as a bad argument, apart from the I/O error that a missing folder
  // gives.
  EXPECT_EQ(PL::FileManager::WriteAtomically("", "x", 1, 0600), PL::kErrInvalidArgument);
}

// The steps build on each other: a is written, copied to b, b is removed, and a is then moved to
// the freed name. Changing the order changes the expected results.
TEST(FileManager, CopyRemoveExistsRead) {
  SE_Test::TempDir dir;
  const std::string a = dir.File("a.dat"), b = dir.File("b.dat");
  EXPECT_FALSE(PL::FileManager::Exists(a));
  EXPECT_EQ(PL::FileManager::Copy(a, b), PL::kErrNotFound);
  ASSERT_EQ(PL::FileManager::WriteAtomically(a, "abc", 3, 0640), PL::kOK);
  EXPECT_EQ(PL::FileManager::Copy(a, b), PL::kOK);
  // Copy does not overwrite: b exists from the line above, so the same call now fails.
  EXPECT_EQ(PL::FileManager::Copy(a, b), PL::kErrExists);
  std::string back;
  EXPECT_EQ(PL::FileManager::ReadAll(b, &back), PL::kOK);
  EXPECT_EQ(back, "abc");
  struct stat st {};
  ASSERT_EQ(::stat(b.c_str(), &st), 0);
  // The copy takes over the mode of the source, 0640, as well as its contents.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The third argument caps the size: the file has 3 bytes and the cap is 2, so the read is
  // refused, not cut short.
  EXPECT_EQ(PL::FileManager::ReadAll(b, &back, 2), PL::kErrTooLarge);
  EXPECT_EQ(PL::FileManager::ReadAll(dir.Path(), &back), PL::kErrIO);  // a folder
  EXPECT_EQ(PL::FileManager::Remove(b), PL::kOK);
  EXPECT_EQ(PL::FileManager::Remove(b), PL::kErrNotFound);
  EXPECT_EQ(PL::FileManager::ReadAll(b, &back), PL::kErrNotFound);
  EXPECT_EQ(PL::FileManager::Move(a, b), PL::kOK);
  EXPECT_TRUE(PL::FileManager::Exists(b));
  EXPECT_FALSE(PL::FileManager::Exists(a));
}

}  // namespace
