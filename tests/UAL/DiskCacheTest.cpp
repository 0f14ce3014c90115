// Disk caches over real files in a per-test directory: byte-exact formats, multi-key look-ups, delete,
// clear, purge by date, refresh, damaged files and refused cache ids.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OSAL/OSALResults.h"
#include "UAL/DiskCache.h"
#include "UAL/UALResults.h"
#include "support/DescText.h"
#include "support/FileLimit.h"
#include "support/TempDir.h"

namespace {

using SE_UAL::ISE_UAL_Cache;

using SE_Test::Str;

SE_Ref<ISE_SMData> Data(const std::string& bytes) {
  ISE_SMData* d = nullptr;
  ISE_SMData::SE_SMNewData(&d);
  d->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return SE_Ref<ISE_SMData>::Adopt(d);
}

std::string Text(ISE_SMData* d) {
  return d && d->SE_Data() ? std::string(reinterpret_cast<const char*>(d->SE_Data()), d->SE_ActualLength())
                           : std::string();
}

class DiskCacheTest : public ::testing::Test {
 protected:
  SE_Test::TempDir dir;
  const CSE_UAL_Desc8 listName{"ids.lst"};

  SE_Ref<ISE_UAL_Cache> Make(ISE_UAL_Cache::_CACHETYPE_E_ kind, bool withList = true) {
    return SE_Ref<ISE_UAL_Cache>::Adopt(
        ISE_UAL_Cache::SE_CreateNewCache(kind, dir.Path().c_str(), withList ? &listName : nullptr));
  }
  std::string File(const std::string& name) {
    std::ifstream in(dir.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }

  SE::SE_Result Save(ISE_UAL_Cache* c, const char* key, const char* id, const std::string& bytes) {
    CSE_UAL_Desc8 k(key);
    return c->SE_SaveCacheData(key ? &k : nullptr, id, Data(bytes).Get(), nullptr);
  }
  // Reads and returns the block ("<none>" without data); key text given back in *keyBack.
  std::string Read(ISE_UAL_Cache* c, const char* key, const char* id, SE::SE_Result* result = nullptr,
                   std::string* keyBack = nullptr) {
    CSE_UAL_Desc8 k(key);
    ISE_SMData* out = nullptr;
    SE::SE_Result r = c->SE_ReadCachedData(key ? &k : nullptr, id, &out);
    if (result) *result = r;
    if (keyBack) *keyBack = Str(k);
    if (!out) return "<none>";
    std::string s = Text(out);
    out->ReleaseRef();
    return s;
  }
};

TEST_F(DiskCacheTest, CreationNeedsAKnownKindADirectoryAndForTheIndexKindAList) {
  EXPECT_TRUE(Make(ISE_UAL_Cache::SE_BASIC_CACHE, false));
  EXPECT_TRUE(Make(ISE_UAL_Cache::SE_BASIC_CACHE, true));
  EXPECT_TRUE(Exists("ids.lst"));  // created empty
  EXPECT_FALSE(Make(ISE_UAL_Cache::SE_INDEX_CACHE, false));
  EXPECT_FALSE(ISE_UAL_Cache::SE_CreateNewCache(static_cast<ISE_UAL_Cache::_CACHETYPE_E_>(3), dir.Path().c_str(),
                                                nullptr));
  EXPECT_FALSE(ISE_UAL_Cache::SE_CreateNewCache(ISE_UAL_Cache::SE_BASIC_CACHE, "", nullptr));
  // A directory without its trailing "/" gets one.
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE, false);
  ASSERT_EQ(Save(c.Get(), "A", "X", "12345"), 0);
  EXPECT_TRUE(Exists("X"));
}

TEST_F(DiskCacheTest, BasicRecordIsByteExactAndListedOnce) {
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  ASSERT_EQ(Save(c.Get(), "A", "X", "abcde"), 0);
  const std::string first = "0000000001 A 0000000005 abcde";
  EXPECT_EQ(first.size(), 29u);
  EXPECT_EQ(File("X"), first);
  EXPECT_EQ(File("ids.lst"), "X,");

  ASSERT_EQ(Save(c.Get(), "B+C", "X", "xy"), 0);
  EXPECT_EQ(File("X"), first + "0000000003 B+C 0000000002 xy");
  EXPECT_EQ(File("ids.lst"), "X,");  // not listed again

  // Empty data writes nothing and succeeds; no data at all fails.
  EXPECT_EQ(Save(c.Get(), "D", "Y", ""), 0);
  EXPECT_FALSE(Exists("Y"));
  CSE_UAL_Desc8 k("D");
  EXPECT_EQ(c->SE_SaveCacheData(&k, "Y", nullptr, nullptr), SE_UAL::SE_UAL_FAIL);

  // The files are found again by the next cache over the directory.
  c.Reset();
  auto again = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  EXPECT_EQ(Read(again.Get(), "C", "X"), "xy");
  ASSERT_EQ(Save(again.Get(), "A", "Z", "z"), 0);
  EXPECT_EQ(File("ids.lst"), "X,Z,");
}

TEST_F(DiskCacheTest, BasicMultiKeyLookupGivesTheMissingKeysBack) {
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  ASSERT_EQ(Save(c.Get(), "A", "X", "first"), 0);
  ASSERT_EQ(Save(c.Get(), "B+A", "X", "second"), 0);
  const struct {
    const char* key;
    const char* block;
    const char* keyBack;
    SE::SE_Result result;
  } cases[] = {
      {"B+A", "first", "B+", 0},   // the first record holding B or A holds only A
      {"A", "first", "", 0},       // held them all
      {"B", "second", "", 0},      // the first record lacks B ("B+"), the second holds it
      {"A+B", "first", "B+", 0},
      {"Q+R", "<none>", "Q+R+", SE_UAL::SE_UAL_FAIL},  // nothing matched: every key with its "+"
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.key);
    SE::SE_Result r;
    std::string back;
    EXPECT_EQ(Read(c.Get(), t.key, "X", &r, &back), t.block);
    EXPECT_EQ(r, t.result);
    EXPECT_EQ(back, t.keyBack);
  }
  // Without a key the whole file is the block.
  EXPECT_EQ(Read(c.Get(), nullptr, "X"), File("X"));
  // A missing file passes the platform's code on; an empty one succeeds with no data.
  SE::SE_Result r;
  EXPECT_EQ(Read(c.Get(), "A", "NOPE", &r), "<none>");
  EXPECT_EQ(r, SE_OSAL::SE_OSAL_NOT_FOUND);
  Write("EMPTY", "");
  EXPECT_EQ(Read(c.Get(), "A", "EMPTY", &r), "<none>");
  EXPECT_EQ(r, 0);
}

TEST_F(DiskCacheTest, BasicSaveWithoutKeyAppendsRawBytes) {
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE, false);
  ASSERT_EQ(Save(c.Get(), nullptr, "RAW", "hello "), 0);
  ASSERT_EQ(Save(c.Get(), nullptr, "RAW", "world"), 0);
  EXPECT_EQ(File("RAW"), "hello world");
  EXPECT_EQ(Read(c.Get(), nullptr, "RAW"), "hello world");
}

TEST_F(DiskCacheTest, BasicDeleteAndClear) {
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  ASSERT_EQ(Save(c.Get(), "A", "X", "aa"), 0);
  ASSERT_EQ(Save(c.Get(), "B", "X", "bb"), 0);
  ASSERT_EQ(Save(c.Get(), "C", "X", "cc"), 0);
  ASSERT_EQ(Save(c.Get(), "A", "Y", "ya"), 0);
  ASSERT_EQ(File("ids.lst"), "X,Y,");

  CSE_UAL_Desc8 a("A");
  EXPECT_EQ(c->SE_DeleteKeyValue(&a, "X"), 0);
  EXPECT_EQ(File("X"), "0000000001 B 0000000002 bb0000000001 C 0000000002 cc");
  EXPECT_EQ(File("ids.lst"), "Y,X,");  // cleared and saved anew
  CSE_UAL_Desc8 none("Q");
  EXPECT_EQ(c->SE_DeleteKeyValue(&none, "X"), 0);  // no record holds it: nothing changes
  EXPECT_EQ(Read(c.Get(), "C", "X"), "cc");

  // Deleting the only record removes the file and its entry.
  EXPECT_EQ(c->SE_DeleteKeyValue(&a, "Y"), 0);
  EXPECT_FALSE(Exists("Y"));
  EXPECT_EQ(File("ids.lst"), "X,");

  // Clear removes the whole id; an id that is the tail of another entry is not confused with it.
  ASSERT_EQ(Save(c.Get(), "A", "XX", "1"), 0);
  ASSERT_EQ(File("ids.lst"), "X,XX,");
  EXPECT_EQ(c->SE_ClearCache("X"), 0);
  EXPECT_FALSE(Exists("X"));
  EXPECT_EQ(File("ids.lst"), "XX,");
  EXPECT_EQ(c->SE_DeleteKeyValue(nullptr, "XX"), 0);  // no key: clear
  EXPECT_EQ(File("ids.lst"), "");
}

TEST_F(DiskCacheTest, PurgeRemovesIdsDatedBeforeTheHour) {
  for (auto kind : {ISE_UAL_Cache::SE_BASIC_CACHE, ISE_UAL_Cache::SE_INDEX_CACHE}) {
    SCOPED_TRACE(kind);
    auto c = Make(kind);
    // day month year hour, then anything
    for (const char* id : {"0503201309news", "0503201310news", "0503201311", "0403201323x", "VORNEX_CACHE",
                           "9913201312", "0503201399"})
      ASSERT_EQ(Save(c.Get(), "K", id, "data"), 0) << id;
    _SSE_Time t;
    t.year = 2013;
    t.month = 3;
    t.day = 5;
    t.hour = 10;
    t.minute = 45;
    t.second = 30;
    EXPECT_EQ(c->SE_PurgeCacheData(t), 0);
    // Undated ids (no month 1-12, no real hour) are kept.
    EXPECT_EQ(File("ids.lst"), "0503201310news,0503201311,VORNEX_CACHE,9913201312,0503201399,");
    EXPECT_FALSE(Exists("0503201309news"));
    EXPECT_FALSE(Exists("0403201323x"));
    EXPECT_TRUE(Exists("0503201310news"));
    if (kind == ISE_UAL_Cache::SE_INDEX_CACHE) {
      EXPECT_FALSE(Exists("0503201309news.idx"));
      EXPECT_TRUE(Exists("0503201310news.idx"));
    }
    c->SE_RefreshCacheData();
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
      if (e.path().filename() != "ids.lst") std::filesystem::remove(e.path());
    Write("ids.lst", "");
  }
}

TEST_F(DiskCacheTest, PurgeStopsAtAnEmptyEntryAndKeepsBadIds) {
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  Write("ids.lst", "0101200000,0101200000/../x,,0101200001,");
  Write("0101200000", "x");
  _SSE_Time t;
  t.year = 2020;
  t.month = 1;
  t.day = 1;
  EXPECT_EQ(c->SE_PurgeCacheData(t), 0);
  EXPECT_FALSE(Exists("0101200000"));
  // The id holding a path is never used as one; entries after the empty one are dropped.
  EXPECT_EQ(File("ids.lst"), "0101200000/../x,");
  t.month = 13;
  EXPECT_EQ(c->SE_PurgeCacheData(t), SE_UAL::SE_UAL_FAIL);
}

TEST_F(DiskCacheTest, IndexCacheFormatsAndFirstBlockWins) {
  auto c = Make(ISE_UAL_Cache::SE_INDEX_CACHE);
  ASSERT_EQ(Save(c.Get(), "K", "G", "hello"), 0);
  ASSERT_EQ(Save(c.Get(), "L+K", "G", "world!"), 0);
  ASSERT_EQ(Save(c.Get(), "K", "G", "again"), 0);
  EXPECT_EQ(File("G"), "helloworld!again");
  EXPECT_EQ(File("G.idx"),
            "0000000000 0000000005 0000000001 K"
            "0000000005 0000000006 0000000003 L+K"
            "0000000011 0000000005 0000000001 K");
  EXPECT_EQ(File("ids.lst"), "G,");

  std::string back;
  SE::SE_Result r;
  EXPECT_EQ(Read(c.Get(), "K", "G", &r, &back), "hello");  // the later line for K is never reached
  EXPECT_EQ(back, "");
  EXPECT_EQ(Read(c.Get(), "M+L", "G", &r, &back), "world!");
  EXPECT_EQ(back, "M");  // joined by "+", no trailing "+"
  EXPECT_EQ(Read(c.Get(), "Z", "G", &r), "<none>");
  EXPECT_EQ(r, SE_UAL::SE_UAL_FAIL);

  // The index kind needs a key and data, and neither deletes nor clears.
  EXPECT_EQ(Save(c.Get(), nullptr, "G", "x"), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(Save(c.Get(), "K", "G", ""), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(Read(c.Get(), nullptr, "G", &r), "<none>");
  EXPECT_EQ(r, SE_UAL::SE_UAL_FAIL);
  CSE_UAL_Desc8 k("K");
  EXPECT_EQ(c->SE_DeleteKeyValue(&k, "G"), SE_UAL::SE_UAL_FAIL);
  EXPECT_EQ(c->SE_ClearCache("G"), 0);
  EXPECT_TRUE(Exists("G"));

  ASSERT_EQ(Save(c.Get(), "K", "H", "h"), 0);
  EXPECT_EQ(c->SE_RefreshCacheData(), 0);
  EXPECT_FALSE(Exists("G"));
  EXPECT_FALSE(Exists("G.idx"));
  EXPECT_FALSE(Exists("H"));
  EXPECT_EQ(File("ids.lst"), "");
}

// A save whose write fails half-way (a file-size limit in a child process) is reported and leaves every
// file of the cache as it was; the next save goes through.
TEST_F(DiskCacheTest, FailedWritesKeepTheSavedRecords) {
  struct Case {
    const char* name;
    ISE_UAL_Cache::_CACHETYPE_E_ kind;
    const char* id;  // "X" already holds a record; "N" is new (its listing is written too)
    std::vector<std::string> files;
  } cases[] = {
      {"basic, known id", ISE_UAL_Cache::SE_BASIC_CACHE, "X", {"X", "ids.lst"}},
      {"basic, new id", ISE_UAL_Cache::SE_BASIC_CACHE, "N", {"X", "ids.lst"}},
      {"index, known id", ISE_UAL_Cache::SE_INDEX_CACHE, "X", {"X", "X.idx", "ids.lst"}},
      {"index, new id", ISE_UAL_Cache::SE_INDEX_CACHE, "N", {"X", "X.idx", "ids.lst"}},
  };
  const std::string big(9000, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(e.path());
    ASSERT_EQ(Save(Make(c.kind).Get(), "A", "X", "abcde"), 0);
    std::vector<std::string> before;
    for (const std::string& f : c.files) before.push_back(File(f));
    int code = SE_Test::RunWithFileSizeLimit(4096, [&] {
      auto cache = Make(c.kind);
      return cache && Save(cache.Get(), "B", c.id, big) == 0 ? 0 : 1;
    });
    if (code == 120) GTEST_SKIP() << "the file-size limit cannot be set here";
    EXPECT_EQ(code, 1);
    for (size_t i = 0; i < c.files.size(); ++i) EXPECT_EQ(File(c.files[i]), before[i]) << c.files[i];
    if (std::string(c.id) == "N") {
      EXPECT_FALSE(Exists("N"));
      EXPECT_FALSE(Exists("N.idx"));
    }
    auto cache = Make(c.kind);
    EXPECT_EQ(Read(cache.Get(), "A", "X"), "abcde");
    ASSERT_EQ(Save(cache.Get(), "B", c.id, big), 0);
    EXPECT_EQ(Read(cache.Get(), "B", c.id), big);
    EXPECT_EQ(Read(cache.Get(), "A", "X"), "abcde");
  }
}

TEST_F(DiskCacheTest, DamagedFilesAreRefusedOrDeletedNotCrashedOn) {
  auto basic = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  // Record files whose lengths run past the end, are negative or are not digits: nothing is found.
  const char* badRecords[] = {
      "0000000001 A 0000009999 abc",   // data length past the end
      "0000099999 A 0000000001 a",     // key length past the end
      "-000000001 A 0000000001 a",     // negative
      "00000000x1 A 0000000001 a",     // not digits
      "0000000001 A 0000000001_a",     // separator missing
      "0000000001 A 0000000001",       // fewer than 23 + K bytes
  };
  for (const char* rec : badRecords) {
    SCOPED_TRACE(rec);
    Write("BAD", rec);
    SE::SE_Result r;
    EXPECT_EQ(Read(basic.Get(), "A", "BAD", &r), "<none>");
    EXPECT_EQ(r, SE_UAL::SE_UAL_FAIL);
    CSE_UAL_Desc8 a("A");
    EXPECT_EQ(basic->SE_DeleteKeyValue(&a, "BAD"), 0);  // no record found: left alone
  }
  // A good record before a damaged one is still found.
  Write("HALF", std::string("0000000001 A 0000000001 a") + "0000000001 B 0000000099 b");
  EXPECT_EQ(Read(basic.Get(), "A", "HALF"), "a");
  EXPECT_EQ(Read(basic.Get(), "B", "HALF"), "<none>");

  auto index = Make(ISE_UAL_Cache::SE_INDEX_CACHE);
  SE::SE_Result r;
  // An empty offset file goes, with its data file.
  Write("E", "data");
  Write("E.idx", "");
  EXPECT_EQ(Read(index.Get(), "K", "E", &r), "<none>");
  EXPECT_EQ(r, SE_UAL::SE_UAL_FAIL);
  EXPECT_FALSE(Exists("E"));
  EXPECT_FALSE(Exists("E.idx"));
  // A block past the end of the data file: both files go.
  Write("P", "abc");
  Write("P.idx", "0000000002 0000000005 0000000001 K");
  EXPECT_EQ(Read(index.Get(), "K", "P", &r), "<none>");
  EXPECT_EQ(r, SE_UAL::SE_UAL_FAIL);
  EXPECT_FALSE(Exists("P"));
  EXPECT_FALSE(Exists("P.idx"));
  // Damaged line fields end the scan without touching the files.
  for (const char* line : {"0000000000 0000000001 0000000099 K", "0000000000 000000000x 0000000001 K",
                           "0000000000 0000000000 0000000001 K", "9999999999 0000000001 0000000001 K"}) {
    SCOPED_TRACE(line);
    Write("D", "abc");
    Write("D.idx", line);
    EXPECT_EQ(Read(index.Get(), "K", "D", &r), "<none>");
    EXPECT_EQ(r, SE_UAL::SE_UAL_FAIL);
    EXPECT_TRUE(Exists("D.idx"));
  }
  // A missing offset file passes the platform's code on.
  EXPECT_EQ(Read(index.Get(), "K", "NONE", &r), "<none>");
  EXPECT_EQ(r, SE_OSAL::SE_OSAL_NOT_FOUND);
}

TEST_F(DiskCacheTest, CacheIdsThatCouldLeaveTheDirectoryAreRefused) {
  auto basic = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  auto index = Make(ISE_UAL_Cache::SE_INDEX_CACHE);
  const std::string thirty(30, 'i');
  const CSE_UAL_Desc8 bad[] = {"", "../up", "a/b", "a\\b", "..", "x..y", CSE_UAL_Desc8("a\0b", 3),
                               (thirty + "j").c_str()};
  for (const CSE_UAL_Desc8& id : bad) {
    SCOPED_TRACE(Str(id));
    EXPECT_FALSE(SE_UAL::SE_IsValidCacheId(id));
    CSE_UAL_Desc8 k("K");
    ISE_SMData* out = nullptr;
    for (ISE_UAL_Cache* c : {basic.Get(), index.Get()}) {
      EXPECT_EQ(c->SE_SaveCacheData(&k, id, Data("x").Get(), nullptr), SE_UAL::SE_UAL_FAIL);
      EXPECT_EQ(c->SE_ReadCachedData(&k, id, &out), SE_UAL::SE_UAL_FAIL);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(basic->SE_DeleteKeyValue(&k, id), SE_UAL::SE_UAL_FAIL);
    EXPECT_EQ(basic->SE_ClearCache(id), SE_UAL::SE_UAL_FAIL);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // only the list
  // Thirty characters fit the index list.
  ASSERT_EQ(Save(basic.Get(), "K", thirty.c_str(), "x"), 0);
  EXPECT_EQ(File("ids.lst"), thirty + ",");
}

TEST_F(DiskCacheTest, ConcurrentSavesReadsAndDeletesKeepEveryRecordWhole) {
  auto c = Make(ISE_UAL_Cache::SE_BASIC_CACHE);
  constexpr int kThreads = 4, kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        if (Save(c.Get(), key.c_str(), "SHARED", "value-" + key) != 0) ++failures;
        if (Read(c.Get(), key.c_str(), "SHARED") != "value-" + key) ++failures;
        if (i % 2) {  // every other key is deleted again
          CSE_UAL_Desc8 k(key.c_str());
          if (c->SE_DeleteKeyValue(&k, "SHARED") != 0) ++failures;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(Read(c.Get(), key.c_str(), "SHARED"), i % 2 ? "<none>" : "value-" + key) << key;
    }
  EXPECT_EQ(File("ids.lst"), "SHARED,");
}

}  // namespace
