// The guide's disk cache on real files in a temporary directory: the global index and its header, slot
// data and index files, reads that cover some or all wanted ids, saves, purges, resets, damaged and
// planted files, and concurrent use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EPG/EPGCache.h"
#include "Engine/EngineContext.h"
#include "EPGTestSupport.h"

using SE_EPGTest::Bytes;
using SE_EPGTest::IdList;
using SE_EPGTest::ReadFile;
using SE_EPGTest::Str;
using SE_EPGTest::T;
using SE_EPGTest::WriteFile;

namespace {

namespace fs = std::filesystem;

class EPGCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_config.m_httpData.m_dataDirectory = m_dir.Path().c_str();
    ASSERT_EQ(CSE_EPGCache::SE_Init(m_config), 0);
    m_inited = true;
    m_cache = Cache("43327");
  }
  void TearDown() override {
    m_cache.Reset();
    Exit();
  }
  void Exit() {
    if (m_inited) CSE_EPGCache::SE_Exit();
    m_inited = false;
  }
  SE_Ref<CSE_EPGCache> Cache(const char* headend) {
    CSE_UAL_Desc8 dir(m_dir.Path().c_str());
    dir += "/";
    return SE_Ref<CSE_EPGCache>::Adopt(CSE_EPGCache::SE_Create(CSE_UAL_Desc8(headend), dir));
  }
  int32_t Save(CSE_EPGCache* cache, std::initializer_list<const char*> ids, const _SSE_Time& slot,
               const std::string& body) {
    IdList list(ids);
    auto data = SE_EPGTest::Data(body);
    return cache->SE_SaveCacheData(list.Get(), slot, data.Get());
  }
  // Reads once: result, the reply's bytes, and the ids left in the list.
  struct Read {
    int32_t result;
    std::string bytes;
    std::string left;
  };
  Read ReadOnce(CSE_EPGCache* cache, IdList& ids, const _SSE_Time& slot) {
    ISE_SMData* out = nullptr;
    Read r;
    r.result = cache->SE_ReadCachedData(ids.Get(), slot, &out);
    r.bytes = Bytes(out);
    if (out) out->ReleaseRef();
    r.left = ids.Left();
    return r;
  }
  std::string Index() { return ReadFile(m_dir.File("EPG_Index")); }
  bool Exists(const std::string& name) { return fs::exists(m_dir.File(name)); }

  SE_Test::TempDir m_dir;
  _SE_ConfigData m_config;
  bool m_inited = false;
  SE_Ref<CSE_EPGCache> m_cache;
};

const _SSE_Time kSlot = T(2012, 11, 5, 8);

}  // namespace

TEST_F(EPGCacheTest, FirstStartWritesTheHeader) {
  EXPECT_EQ(Index(), "_000000000000,");
  _SSE_Time t = T(1, 1, 1, 1);
  EXPECT_FALSE(CSE_EPGCache::SE_GetLastCachedTime(t));
  EXPECT_EQ(t.year, 1);
  // Nested uses share the state; only the last exit writes.
  EXPECT_EQ(CSE_EPGCache::SE_Init(m_config), 0);
  CSE_EPGCache::SE_Exit();
  EXPECT_EQ(Index(), "_000000000000,");
}

TEST_F(EPGCacheTest, SaveWritesDataIndexAndEntry) {
  ASSERT_EQ(Save(m_cache.Get(), {"702", "5"}, kSlot, "{\"reply\":1}"), 0);
  EXPECT_EQ(ReadFile(m_dir.File("43327_0511201208")), "{\"reply\":1}");
  const std::string idx = ReadFile(m_dir.File("43327_0511201208.idx"));
  EXPECT_EQ(idx, std::string("0000000000 0000000011 0000000002 ") + std::string("702\0\0\0\0\0\0\0", 10) +
                     std::string("5\0\0\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(Index(), "_000000000000,43327_0511201208,");
  _SSE_Time saved;
  ASSERT_TRUE(CSE_EPGCache::SE_GetLastCachedTime(saved));
  EXPECT_GE(saved.year, 2024);
  // A second reply of the same slot goes after the first; the slot has its entry already.
  ASSERT_EQ(Save(m_cache.Get(), {"70"}, kSlot, "second"), 0);
  EXPECT_EQ(ReadFile(m_dir.File("43327_0511201208")), "{\"reply\":1}second");
  EXPECT_EQ(ReadFile(m_dir.File("43327_0511201208.idx")).substr(53, 33), "0000000011 0000000006 0000000001 ");
  EXPECT_EQ(Index(), "_000000000000,43327_0511201208,");
  // The header takes the save time when the last use ends.
  Exit();
  CSE_UAL_Desc8 header;
  CSE_EPGCache::SE_FormatHeader(saved, header);
  EXPECT_EQ(Index(), Str(header) + "43327_0511201208,");
}

// Uses that start at once share the one state (one index, one last-save time), and only the end of the last
// use writes the header, even while a cache object still holds the state; the next first use reads it back.
TEST_F(EPGCacheTest, UsesStartedAtOnceShareOneState) {
  m_cache.Reset();
  Exit();
  fs::remove(m_dir.File("EPG_Index"));
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<int32_t> results(kThreads, -1);
  std::vector<SE_Ref<CSE_EPGCache>> caches(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready++;
      while (!go.load()) std::this_thread::yield();
      results[i] = CSE_EPGCache::SE_Init(m_config);
      caches[i] = Cache("43327");
    });
  while (ready.load() < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& t : threads) t.join();
  for (int32_t r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(Index(), "_000000000000,");
  // A save through one object is the last-save time every use sees.
  ASSERT_EQ(Save(caches[3].Get(), {"5"}, kSlot, "one"), 0);
  _SSE_Time saved;
  ASSERT_TRUE(CSE_EPGCache::SE_GetLastCachedTime(saved));
  IdList five{"5"};
  EXPECT_EQ(ReadOnce(caches[5].Get(), five, kSlot).bytes, "one");
  for (int i = 0; i < kThreads - 1; ++i) CSE_EPGCache::SE_Exit();
  EXPECT_EQ(Index(), "_000000000000,43327_0511201208,");
  SE_Ref<CSE_EPGCache> kept = caches[0];
  caches.clear();
  CSE_EPGCache::SE_Exit();
  CSE_UAL_Desc8 header;
  CSE_EPGCache::SE_FormatHeader(saved, header);
  EXPECT_EQ(Index(), Str(header) + "43327_0511201208,");
  CSE_EPGCache::SE_Exit();  // one more than there were: nothing happens
  kept.Reset();
  ASSERT_EQ(CSE_EPGCache::SE_Init(m_config), 0);
  m_inited = true;
  _SSE_Time read;
  ASSERT_TRUE(CSE_EPGCache::SE_GetLastCachedTime(read));
  CSE_UAL_Desc8 readHeader;
  CSE_EPGCache::SE_FormatHeader(read, readHeader);
  EXPECT_EQ(Str(readHeader), Str(header));
}

TEST_F(EPGCacheTest, ReadsCoverSomeOrAllWantedIds) {
  ASSERT_EQ(Save(m_cache.Get(), {"702", "5"}, kSlot, "A"), 0);
  ASSERT_EQ(Save(m_cache.Get(), {"9", "702"}, kSlot, "B"), 0);
  struct Step {
    std::vector<const char*> wanted;
    int32_t result;
    std::string bytes, left;
  };
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"partial, then nothing more", {{{"702", "70", "5"}, 8, "A", "70"}}},
      {"the first record covering any id answers", {{{"9", "5"}, 8, "A", "9"}, {{"9"}, 5, "B", ""}}},
      {"duplicates leave together", {{{"702", "702", "5"}, 5, "A", ""}}},
      {"702 never matches 70 nor 7", {{{"70", "7", "0702", "7020"}, -1, "", "70,7,0702,7020"}}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    IdList ids{};
    for (const Step& s : steps) {
      if (ids.Left().empty())
        for (const char* w : s.wanted) ids.Add(w);
      const Read r = ReadOnce(m_cache.Get(), ids, kSlot);
      EXPECT_EQ(r.result, s.result);
      EXPECT_EQ(r.bytes, s.bytes);
      EXPECT_EQ(r.left, s.left);
    }
  }
  // A second read with the uncovered id alone: -1, the list as it was.
  IdList seventy{"70"};
  EXPECT_EQ(ReadOnce(m_cache.Get(), seventy, kSlot).result, -1);
  EXPECT_EQ(seventy.Left(), "70");
  IdList other{"702"};
  EXPECT_EQ(ReadOnce(m_cache.Get(), other, T(2012, 11, 5, 12)).result, -1);
  // Another object of the same headend finds the records in the files.
  auto fresh = Cache("43327");
  IdList again{"5", "9"};
  const Read r = ReadOnce(fresh.Get(), again, kSlot);
  EXPECT_EQ(r.result, 8);
  EXPECT_EQ(r.bytes, "A");
}

TEST_F(EPGCacheTest, PurgeAtAndAfterASlotStart) {
  struct Case {
    const char* name;
    _SSE_Time purge;
    std::string kept;  // the entries left in the global index
  };
  const std::vector<Case> cases = {
      {"before the first slot", T(2012, 11, 5, 7, 59), "43327_0511201208,43327_0511201209,"},
      {"at a slot start", T(2012, 11, 5, 8), "43327_0511201209,"},
      {"after both", T(2012, 11, 5, 9, 30), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Save(m_cache.Get(), {"5"}, T(2012, 11, 5, 8), "eight"), 0);
    ASSERT_EQ(Save(m_cache.Get(), {"5"}, T(2012, 11, 5, 9), "nine"), 0);
    ASSERT_EQ(m_cache->SE_PurgeData(c.purge), 0);
    const std::string index = Index();
    ASSERT_GE(index.size(), 14u);
    EXPECT_EQ(index.substr(14), c.kept);
    for (const char* slot : {"43327_0511201208", "43327_0511201209"}) {
      const bool listed = c.kept.find(slot) != std::string::npos;
      EXPECT_EQ(Exists(slot), listed) << slot;
      EXPECT_EQ(Exists(std::string(slot) + ".idx"), listed) << slot;
    }
    // What was purged is read no more, what was kept still is.
    IdList ids{"5"};
    EXPECT_EQ(ReadOnce(m_cache.Get(), ids, T(2012, 11, 5, 8)).result, c.kept.find("08,") != std::string::npos ? 5 : -1);
    m_cache->SE_PurgeData(T(2013, 1, 1, 0));
  }
}

TEST_F(EPGCacheTest, APlantedIndexCannotDeleteElsewhere) {
  // Files outside the data directory and inside it under names the cache never makes.
  SE_Test::TempDir outside;
  const std::string victim = outside.File("12_0511201208");
  WriteFile(victim, "keep me");
  WriteFile(m_dir.File("12_0511201208.txt"), "keep me too");
  WriteFile(m_dir.File("x.idx"), "keep");
  const std::string rel = fs::relative(outside.Path(), m_dir.Path()).string();
  const std::string planted = "_000000000000," + rel + "/12_0511201208," + outside.Path() + "/12_0511201208," +
                              "12_0511201208.txt,12_0511201208/../x,../12_0511201208,12_051120120,12_9911201208," +
                              "L-1_0511201208,";
  WriteFile(m_dir.File("EPG_Index"), planted);
  ASSERT_EQ(m_cache->SE_PurgeData(T(2030, 1, 1, 0)), 0);
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_EQ(ReadFile(m_dir.File("12_0511201208.txt")), "keep me too");
  EXPECT_EQ(ReadFile(m_dir.File("x.idx")), "keep");
  // Entries that name no file of the cache stay as they were; a headend that does not read as a number is
  // never purged.
  EXPECT_EQ(Index().substr(14), planted.substr(14));
}

TEST_F(EPGCacheTest, DamagedFilesDropTheirSlot) {
  struct Case {
    const char* name;
    std::string data;  // written over the data file ("-" leaves it out)
    std::string idx;   // written over the index file ("" keeps the one the save made)
  };
  const std::string field5("5\0\0\0\0\0\0\0\0\0", 10);
  const std::vector<Case> cases = {
      {"short data file", "{\"re", ""},
      {"missing data file", "-", ""},
      {"record beyond the file", "0123456789", "0000000005 0000000999 0000000001 " + field5},
      {"offset too large to hold", "0123456789", "9999999999 0000000001 0000000001 " + field5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = Cache("43327");
    ASSERT_EQ(Save(cache.Get(), {"5"}, kSlot, "{\"reply\":1}"), 0);
    if (c.data == "-")
      fs::remove(m_dir.File("43327_0511201208"));
    else
      WriteFile(m_dir.File("43327_0511201208"), c.data);
    if (!c.idx.empty()) WriteFile(m_dir.File("43327_0511201208.idx"), c.idx);
    auto reader = Cache("43327");  // loads the slot from the files
    IdList ids{"5"};
    const Read r = ReadOnce(reader.Get(), ids, kSlot);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.left, "5");
    EXPECT_FALSE(Exists("43327_0511201208"));
    EXPECT_FALSE(Exists("43327_0511201208.idx"));
    EXPECT_EQ(ReadOnce(reader.Get(), ids, kSlot).result, -1);
    m_cache->SE_PurgeData(T(2013, 1, 1, 0));
  }
}

TEST_F(EPGCacheTest, MalformedIndexTextIsReadWithinItsBounds) {
  const std::string f5("5\0\0\0\0\0\0\0\0\0", 10);
  struct Case {
    const char* name;
    std::string idx;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"count claims more fields than there are", "0000000000 0000000002 0000000005 " + f5, -1},
      {"shorter than a record head", "0000000000 000000000", -1},
      {"not digits", "00000000x0 0000000002 0000000001 " + f5, -1},
      {"no separators", "0000000000-0000000002-0000000001-" + f5, -1},
      {"zero byte ends the records", std::string(1, '\0') + "000000000 0000000002 0000000001 " + f5, -1},
      {"good record after an empty one", "0000000000 0000000001 0000000000 0000000000 0000000002 0000000001 " + f5, 5},
      {"field with bytes after the id", "0000000000 0000000002 0000000001 " + std::string("5\0\0\0x\0\0\0\0\0", 10),
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(m_dir.File("43327_0511201208"), "ABCDEF");
    WriteFile(m_dir.File("43327_0511201208.idx"), c.idx);
    auto reader = Cache("43327");
    IdList ids{"5"};
    const Read r = ReadOnce(reader.Get(), ids, kSlot);
    EXPECT_EQ(r.result, c.result);
    if (c.result == 5) {
      EXPECT_EQ(r.bytes, "AB");
    }
  }
}

TEST_F(EPGCacheTest, UnsafeHeadendsAndBadArguments) {
  for (const char* headend : {"../x", "a/b", "", "43327_1", "x,y", "a b"}) {
    SCOPED_TRACE(headend);
    auto cache = Cache(headend);
    ASSERT_TRUE(cache);
    EXPECT_EQ(Save(cache.Get(), {"5"}, kSlot, "r"), -1);
    IdList ids{"5"};
    EXPECT_EQ(ReadOnce(cache.Get(), ids, kSlot).result, -1);
  }
  EXPECT_EQ(Index(), "_000000000000,");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);
  EXPECT_EQ(Save(m_cache.Get(), {"5"}, kSlot, ""), -1);               // no bytes
  EXPECT_EQ(Save(m_cache.Get(), {}, kSlot, "r"), -1);                 // no ids
  EXPECT_EQ(Save(m_cache.Get(), {"12345678901"}, kSlot, "r"), -1);    // an id that does not fit its field
  EXPECT_EQ(Save(m_cache.Get(), {"5"}, T(2012, 2, 30, 8), "r"), -1);  // no such day
  EXPECT_EQ(Save(m_cache.Get(), {"5"}, T(2012, 11, 5, 24), "r"), -1);
  EXPECT_EQ(m_cache->SE_SaveCacheData(nullptr, kSlot, SE_EPGTest::Data("r").Get()), -1);
  ISE_SMData* out = nullptr;
  EXPECT_EQ(m_cache->SE_ReadCachedData(nullptr, kSlot, &out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST_F(EPGCacheTest, ResetReadsTheFilesAgain) {
  ASSERT_EQ(Save(m_cache.Get(), {"5"}, kSlot, "one"), 0);
  // Another object adds a record the first one has not loaded.
  auto other = Cache("43327");
  IdList probe{"0"};
  ReadOnce(other.Get(), probe, kSlot);
  ASSERT_EQ(Save(other.Get(), {"6"}, kSlot, "two"), 0);
  IdList six{"6"};
  EXPECT_EQ(ReadOnce(m_cache.Get(), six, kSlot).result, -1);
  m_cache->SE_Reset();
  EXPECT_EQ(ReadOnce(m_cache.Get(), six, kSlot).bytes, "two");
}

TEST_F(EPGCacheTest, AnExistingIndexKeepsItsTime) {
  ASSERT_EQ(Save(m_cache.Get(), {"5"}, kSlot, "one"), 0);
  m_cache.Reset();
  Exit();
  WriteFile(m_dir.File("EPG_Index"), "_051120121430,43327_0511201208,");
  ASSERT_EQ(CSE_EPGCache::SE_Init(m_config), 0);
  m_inited = true;
  _SSE_Time t;
  ASSERT_TRUE(CSE_EPGCache::SE_GetLastCachedTime(t));
  EXPECT_EQ(SE_EPGTest::Show(t), SE_EPGTest::Show(T(2012, 11, 5, 14, 30)));
  EXPECT_EQ(Index(), "_051120121430,43327_0511201208,");
  // An empty index gets its header.
  Exit();
  WriteFile(m_dir.File("EPG_Index"), "");
  ASSERT_EQ(CSE_EPGCache::SE_Init(m_config), 0);
  m_inited = true;
  EXPECT_EQ(Index(), "_000000000000,");
}

TEST_F(EPGCacheTest, ConcurrentSavesReadsAndPurges) {
  // Two threads save and read their own slots while a third purges old ones, a bounded number of times.
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      auto cache = Cache("43327");
      for (int i = 0; i < kRounds; ++i) {
        const _SSE_Time slot = T(2012, 11, 6 + w, (i % 6) * 4);
        const std::string id = std::to_string(100 * w + i);
        const std::string body = "reply-" + id;
        ASSERT_EQ(Save(cache.Get(), {id.c_str()}, slot, body), 0);
        IdList ids{};
        ids.Add(id);
        const Read r = ReadOnce(cache.Get(), ids, slot);
        EXPECT_EQ(r.result, 5);
        EXPECT_EQ(r.bytes, body);
      }
    });
  threads.emplace_back([&] {
    auto cache = Cache("43327");
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(cache->SE_PurgeData(T(2012, 11, 5, 23)), 0);
  });
  for (auto& t : threads) t.join();
  // Every saved slot is still listed once.
  const std::string index = Index();
  for (int w = 0; w < 2; ++w)
    for (int h = 0; h < 6; ++h) {
      char name[32];
      std::snprintf(name, sizeof name, "43327_%02d112012%02d,", 6 + w, h * 4);
      EXPECT_NE(index.find(name), std::string::npos) << name;
      EXPECT_EQ(index.find(name), index.rfind(name)) << name;
    }
}

// Two engine contexts keep apart what their caches share: each state opens the global index of its own data
// directory, records its own saves and last-save time, and the default context's state is never made.
TEST(EPGCacheContexts, TwoContextsShareNothing) {
  SE_Test::TempDir dirs[2];
  SE::CSE_EngineContext contexts[2];
  _SE_ConfigData configs[2];
  SE_Ref<CSE_EPGCache> caches[2];
  for (int i = 0; i < 2; ++i) {
    configs[i].m_httpData.m_dataDirectory = dirs[i].Path().c_str();
    ASSERT_EQ(CSE_EPGCache::SE_Init(contexts[i].GuideCacheSlot(), configs[i]), 0);
    // With one state for both, the second start-up would only have counted a use.
    EXPECT_TRUE(fs::exists(dirs[i].File("EPG_Index")));
    CSE_UAL_Desc8 dir(dirs[i].Path().c_str());
    dir += "/";
    caches[i] = SE_Ref<CSE_EPGCache>::Adopt(CSE_EPGCache::SE_Create(contexts[i].GuideCacheSlot(), "43327", dir));
    ASSERT_TRUE(caches[i]);
  }
  EXPECT_FALSE(CSE_EPGCache::DefaultSlot().Exists());

  IdList ids({"7"});
  auto reply = SE_EPGTest::Data("first context's reply");
  ASSERT_EQ(caches[0]->SE_SaveCacheData(ids.Get(), kSlot, reply.Get()), 0);
  _SSE_Time saved;
  EXPECT_TRUE(CSE_EPGCache::SE_GetLastCachedTime(contexts[0].GuideCacheSlot(), saved));
  EXPECT_FALSE(CSE_EPGCache::SE_GetLastCachedTime(contexts[1].GuideCacheSlot(), saved));
  EXPECT_NE(ReadFile(dirs[0].File("EPG_Index")).find("43327_0511201208,"), std::string::npos);
  EXPECT_EQ(ReadFile(dirs[1].File("EPG_Index")).find("43327_"), std::string::npos);

  for (int i = 0; i < 2; ++i) {
    caches[i].Reset();
    CSE_EPGCache::SE_Exit(contexts[i].GuideCacheSlot());
    EXPECT_FALSE(contexts[i].GuideCacheSlot().Exists());
  }
  EXPECT_FALSE(CSE_EPGCache::DefaultSlot().Exists());
}
