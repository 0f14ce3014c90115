// The remote cache manager over real files in a per-test folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RCIL/RCILResults.h"
#include "RCIL/RemoteCacheManager.h"
#include "RCIL/RemoteControlHelper.h"
#include "RemoteTestSupport.h"
#include "support/DescText.h"
#include "support/TempDir.h"

namespace {

using SE_RCIL::CSE_RemoteCacheManager;
using SE_RCIL::ISE_RemoteControlHelper;
using SE_RCIL::SE_RCIL_FAIL;
using SE_RCIL::SE_RCIL_OK;
using namespace SE_RemoteTest;
using Entry = CSE_RemoteCacheManager::_CACHE_INFO_X;

using SE_Test::Str;
// Passes the length explicitly, so a text with an embedded null, such as the "M\0" case below,
// reaches the manager whole instead of ending at the null.
CSE_UAL_Desc8 D(const std::string& s) { return CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size())); }

SE_Ref<ISE_SMData> Data(const std::string& bytes) {
  SE_Ref<ISE_SMData> d;
  ISE_SMData::SE_SMNewData(d.Out());
  d->SE_SetData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return d;
}

// "type:key:version:match" of every entry, in list order.
std::vector<std::string> Describe(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries)
    out.push_back(std::to_string(e.m_type) + ":" + Str(e.m_key) + ":" + Str(e.m_version) + ":" +
                  std::to_string(e.m_matchCount));
  return out;
}

class RemoteCacheManagerTest : public ::testing::Test {
 protected:
  // May hold null, since the manager is not made over an info list of zero bytes; tests that
  // depend on it assert the reference first.
  SE_Ref<CSE_RemoteCacheManager> Open() {
    return SE_Ref<CSE_RemoteCacheManager>::Adopt(CSE_RemoteCacheManager::GetInstance(D(m_dir.Path())));
  }
  std::string InfoPath() const { return m_dir.File(CSE_RemoteCacheManager::kInfoListFileName); }
  // Saves one file for box b (device type SAT, manufacturer M<b>, code <b>).
  void SaveBox(CSE_RemoteCacheManager& m, uint32_t type, int b, const std::string& version = "v") {
    // The match count equals the box number, so an expected line such as "1:SAT.M2.2:v2:2"
    // identifies its box twice. A failing ASSERT here leaves only this helper, and the calling
    // test goes on.
    ASSERT_EQ(m.SaveRemoteCacheData(type, D("SAT"), D("M" + std::to_string(b)), D(std::to_string(b)), D(version), b,
                                    Data("box" + std::to_string(b)).Get()),
              SE_RCIL_OK);
  }
  // Builds the key that types 1 and 3 share for a box: BoxKey(2) is "SAT.M2.2". The cached files
  // add ".json" for the key map and ".tpr" for the package.
  static std::string BoxKey(int b) { return "SAT.M" + std::to_string(b) + "." + std::to_string(b); }

  SE_Test::TempDir m_dir;
};

TEST_F(RemoteCacheManagerTest, SavingWritesTheFileAndRecordsItInPlace) {
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->SaveRemoteCacheData(1, D("SATELLITE"), D("M1"), D("123"), D("v1"), 2, Data("{\"keymap\":1}").Get()),
            SE_RCIL_OK);
  ASSERT_EQ(m->SaveRemoteCacheData(4, D("SATELLITE"), D("M1"), D("123"), D("d1"), 0, Data("{}").Get()), SE_RCIL_OK);
  EXPECT_EQ(ReadFile(m_dir.File("SATELLITE.M1.123.json")), "{\"keymap\":1}");
  EXPECT_EQ(ReadFile(m_dir.File("Default.SATELLITE.json")), "{}");
  // Saving the same type and key again replaces the content, version and match count but adds no
  // second entry and does not move the first one: type 1 still stands ahead of type 4 in the
  // expected list.
  ASSERT_EQ(m->SaveRemoteCacheData(1, D("SATELLITE"), D("M1"), D("123"), D("v2"), 5, Data("new").Get()), SE_RCIL_OK);
  EXPECT_EQ(ReadFile(m_dir.File("SATELLITE.M1.123.json")), "new");
  const std::vector<std::string> want{"1:SATELLITE.M1.123:v2:5", "4:Default.SATELLITE:d1:0"};
  EXPECT_EQ(Describe(m->GetEntries()), want);
  // The file mirrors the list, and a new manager over the folder reads it back.
  const std::vector<uint8_t> packed = CSE_RemoteCacheManager::PackInfoList(m->GetEntries());
  EXPECT_EQ(ReadFile(InfoPath()), std::string(packed.begin(), packed.end()));
  m.Reset();
  m = Open();
  ASSERT_TRUE(m);
  EXPECT_EQ(Describe(m->GetEntries()), want);
  SE_Ref<ISE_SMData> read;
  // The data is found from type and box alone; the caller never handles the path that the save
  // produced.
  EXPECT_EQ(m->GetRemoteCacheData(1, D("SATELLITE"), D("M1"), D("123"), read.Out()), SE_RCIL_OK);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read->SE_Data()), read->SE_ActualLength()), "new");
}

TEST_F(RemoteCacheManagerTest, KeysFileNamesAndRefusedTexts) {
  // The type selects both the name and the suffix: 1 is a box's key map, 2 the one default
  // package, 3 a box's package and 4 the default key map of a device type. Only parts that enter
  // the name are checked, so type 4 accepts "a/b" as manufacturer, while type 1 refuses "..". A
  // single space is a valid part. The manufacturer is a std::string because one case holds a null
  // character.
  struct Case {
    uint32_t type;
    const char* t;
    std::string m;
    const char* c;
    const char* file;  // null: refused
  } cases[] = {
      {1, "SATELLITE", "M1", "123", "SATELLITE.M1.123.json"},
      {2, "SATELLITE", "M1", "123", "Default.tpr"},
      {3, "SATELLITE", " ", "123", "SATELLITE. .123.tpr"},
      {4, "CABLEBOX", "M1", "123", "Default.CABLEBOX.json"},
      {4, "CABLEBOX", "a/b", "..", "Default.CABLEBOX.json"},  // only the device type is in the name
      {0, "SATELLITE", "M1", "123", nullptr},
      {5, "SATELLITE", "M1", "123", nullptr},
      {1, "SAT/../..", "M1", "123", nullptr},
      {1, "SATELLITE", "..", "123", nullptr},
      {3, "SATELLITE", ".", "123", nullptr},
      {3, "SATELLITE", "M1", "1\\2", nullptr},
      {4, "..", "M1", "123", nullptr},
      {1, "SATELLITE", std::string("M\0", 2), "1", nullptr},
  };
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.t + " " + c.m + " " + c.c);
    CSE_UAL_Desc8 path;
    const CSE_UAL_Desc8 maker = D(c.m);
    const SE::SE_Result r = m->GenerateCacheFileName(c.type, D(c.t), maker, D(c.c), path);
    if (!c.file) {
      EXPECT_EQ(r, SE_RCIL_FAIL);
      // Saving must refuse the same texts as the name generation, so that no unchecked part
      // becomes a path.
      EXPECT_EQ(m->SaveRemoteCacheData(c.type, D(c.t), maker, D(c.c), D("v"), 1, Data("x").Get()), SE_RCIL_FAIL);
      continue;
    }
    EXPECT_EQ(r, SE_RCIL_OK);
    EXPECT_EQ(Str(path), m_dir.File(c.file));
  }
  // Nothing refused reached the folder.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(m_dir.Path()).parent_path()))
    EXPECT_EQ(e.path().filename().string().find("M1.123"), std::string::npos) << e.path();
}

TEST_F(RemoteCacheManagerTest, SixteenEntriesPlusOneDropsTheLeastRecentlyUsedPair) {
  // The list is filled to its limit of 16 with 2 defaults and 7 pairs, and the key map of box 8 is
  // the 17th. Dropping a pair leaves 17 - 2 = 15 entries, dropping a lone key map 17 - 1 = 16.
  // When box 1 is read first, its two entries move to the end and box 2 becomes the oldest.
  struct Case {
    const char* what;
    int readFirst;  // box whose details are read before the 17th entry (0: none)
    int evicted;    // box whose pair goes
    bool unpaired;  // the first box has a key map only
  } cases[] = {
      {"oldest pair goes", 0, 1, false},
      {"reading the oldest moves it last", 1, 2, false},
      {"a key map without package goes alone", 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a folder of its own, because the entries left by the one before would
    // spoil the count of 16.
    SE_Test::TempDir dir;
    SE_Ref<CSE_RemoteCacheManager> m =
        SE_Ref<CSE_RemoteCacheManager>::Adopt(CSE_RemoteCacheManager::GetInstance(D(dir.Path())));
    ASSERT_TRUE(m);
    // The defaults first, then boxes 1-7 with key map and package (box 1 may lack its package), then box 8.
    ASSERT_EQ(m->SaveRemoteCacheData(2, D("SAT"), D("x"), D("y"), D("d"), 0, Data("p").Get()), SE_RCIL_OK);
    ASSERT_EQ(m->SaveRemoteCacheData(4, D("SAT"), D("x"), D("y"), D("d"), 0, Data("k").Get()), SE_RCIL_OK);
    for (int b = 1; b <= 7; ++b) {
      ASSERT_EQ(m->SaveRemoteCacheData(1, D("SAT"), D("M" + std::to_string(b)), D(std::to_string(b)), D("v"), b,
                                       Data("k").Get()),
                SE_RCIL_OK);
      // Box 9's key map takes the slot of box 1's missing package, which keeps the total at 16
      // while box 1 stays unpaired.
      if (b == 1 && c.unpaired) {
        ASSERT_EQ(m->SaveRemoteCacheData(1, D("SAT"), D("M9"), D("9"), D("v"), 9, Data("k").Get()), SE_RCIL_OK);
        continue;
      }
      ASSERT_EQ(m->SaveRemoteCacheData(3, D("SAT"), D("M" + std::to_string(b)), D(std::to_string(b)), D("v"), b,
                                       Data("p").Get()),
                SE_RCIL_OK);
    }
    ASSERT_EQ(m->GetEntries().size(), 16u);
    if (c.readFirst) {
      // Both types are read because each call moves only the entry it names; reading one alone
      // would leave the other at its old place.
      for (uint32_t type : {1u, 3u}) {
        CSE_UAL_Desc8 version;
        int32_t match = 0;
        EXPECT_EQ(m->GetRemoteCacheDetails(type, D("SAT"), D("M" + std::to_string(c.readFirst)),
                                           D(std::to_string(c.readFirst)), version, match),
                  SE_RCIL_OK);
        EXPECT_EQ(match, c.readFirst);
      }
    }
    ASSERT_EQ(m->SaveRemoteCacheData(1, D("SAT"), D("M8"), D("8"), D("v"), 8, Data("k").Get()), SE_RCIL_OK);
    const std::vector<Entry> entries = m->GetEntries();
    EXPECT_EQ(entries.size(), c.unpaired ? 16u : 15u);
    const std::string gone = BoxKey(c.evicted);
    for (const Entry& e : entries) EXPECT_NE(Str(e.m_key), gone);
    EXPECT_FALSE(Exists(dir.File(gone + ".json")));
    EXPECT_FALSE(Exists(dir.File(gone + ".tpr")));
    EXPECT_TRUE(Exists(dir.File("Default.tpr")));
    EXPECT_TRUE(Exists(dir.File("Default.SAT.json")));
    EXPECT_TRUE(Exists(dir.File("SAT.M8.8.json")));
    // The defaults were saved first and never read, which makes them the least recently used
    // entries, yet eviction passes over them. The new entry itself goes to the end.
    EXPECT_EQ(Str(entries.front().m_key), "Default");
    EXPECT_EQ(Str(entries.back().m_key), "SAT.M8.8");
    // The file holds what the list holds.
    m.Reset();
    m = SE_Ref<CSE_RemoteCacheManager>::Adopt(CSE_RemoteCacheManager::GetInstance(D(dir.Path())));
    ASSERT_TRUE(m);
    EXPECT_EQ(Describe(m->GetEntries()), Describe(entries));
  }
}

// Records follow one another without a file header. Each has a type byte, a 4-byte key length, the
// key, a 4-byte version length, the version and a 4-byte signed match count, with the numbers in
// little-endian order. The first takes 1 + 4 + 7 + 4 + 3 + 4 = 23 bytes, the second 1 + 4 + 16 + 4
// + 0 + 4 = 29. The match count -2 is stored as fe ff ff ff.
TEST_F(RemoteCacheManagerTest, InfoListFileOfTheWorkedExampleIs52Bytes) {
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  ASSERT_EQ(m->SaveRemoteCacheData(2, D("SATELLITE"), D("M1"), D("123"), D("abc"), 7, Data("p").Get()), SE_RCIL_OK);
  ASSERT_EQ(m->SaveRemoteCacheData(1, D("SATELLITE"), D("M1"), D("123"), D(""), -2, Data("k").Get()), SE_RCIL_OK);
  const std::string bytes = ReadFile(InfoPath());
  ASSERT_EQ(bytes.size(), 52u);
  // The explicit lengths are needed because the literals contain null bytes, at which a plain C
  // string would end.
  const std::string want = std::string("\x02\x07\0\0\0Default\x03\0\0\0abc\x07\0\0\0", 23) +
                           std::string("\x01\x10\0\0\0SATELLITE.M1.123\0\0\0\0\xfe\xff\xff\xff", 29);
  EXPECT_EQ(bytes, want);
}

TEST_F(RemoteCacheManagerTest, LoadingDamagedOrOddInfoListFiles) {
  std::string good = std::string("\x02\x07\0\0\0Default\x03\0\0\0abc\x07\0\0\0", 23) +
                     std::string("\x01\x10\0\0\0SATELLITE.M1.123\0\0\0\0\x01\0\0\0", 29);
  // In bytes, "-" stands for no file at all, as distinct from a file of zero bytes. The made field
  // says whether a manager is created, and entries how many records survive. Whole records ahead
  // of a cut are kept: 30 bytes are the first record of 23 plus 7 bytes of the second, which gives
  // one entry. The lengths ffffffff and fffffff0 would wrap if they were added to a 32-bit
  // position, so they have to be measured against the bytes that remain.
  struct Case {
    const char* what;
    std::string bytes;
    bool made;
    size_t entries;
  } cases[] = {
      {"two whole records", good, true, 2},
      {"no file", "-", true, 0},
      {"zero bytes", "", false, 0},
      {"ends in the second key", good.substr(0, 30), true, 1},
      {"ends in the last match count", good.substr(0, 50), true, 1},
      {"ends after the type byte", good.substr(0, 24), true, 1},
      {"key length past the end", std::string("\x01\xff\xff\xff\xff", 5) + "abc", true, 0},
      {"version length past the end", std::string("\x01\x01\0\0\0k\xf0\xff\xff\xff", 10) + "0000", true, 0},
      {"type outside 1-4", std::string("\x09\x01\0\0\0k\0\0\0\0\0\0\0\0", 14), true, 0},
      {"key with a directory", std::string("\x01\x03\0\0\0a/b\0\0\0\0\0\0\0\0", 16), true, 0},
      {"empty key", std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0", 13), true, 0},
      {"file above the bound", std::string(CSE_RemoteCacheManager::kMaxInfoListBytes + 1, '\x01'), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SE_Test::TempDir dir;
    const std::string info = dir.File(CSE_RemoteCacheManager::kInfoListFileName);
    if (c.bytes != "-") WriteFile(info, c.bytes);
    SE_Ref<CSE_RemoteCacheManager> m =
        SE_Ref<CSE_RemoteCacheManager>::Adopt(CSE_RemoteCacheManager::GetInstance(D(dir.Path())));
    // Only the file of zero bytes prevents a manager; a missing, cut, invalid or oversized file
    // still yields one, if need be with an empty list.
    EXPECT_EQ(static_cast<bool>(m), c.made);
    if (!m) continue;
    EXPECT_EQ(m->GetEntries().size(), c.entries);
    // The next change writes a whole, good file again.
    ASSERT_EQ(m->SaveRemoteCacheData(4, D("VCR"), D("x"), D("y"), D("1"), 0, Data("k").Get()), SE_RCIL_OK);
    std::vector<Entry> reread;
    const std::string bytes = ReadFile(info);
    EXPECT_TRUE(
        CSE_RemoteCacheManager::ParseInfoList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), reread));
    EXPECT_EQ(reread.size(), c.entries + 1);
  }
}

TEST_F(RemoteCacheManagerTest, DetailsMoveTheEntryLastAndAnEmptyListHasNoFile) {
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  for (int b = 1; b <= 3; ++b) SaveBox(*m, 1, b, "v" + std::to_string(b));
  CSE_UAL_Desc8 version;
  int32_t match = 0;
  EXPECT_EQ(m->GetRemoteCacheDetails(1, D("SAT"), D("M1"), D("1"), version, match), SE_RCIL_OK);
  EXPECT_EQ(Str(version), "v1");
  EXPECT_EQ(match, 1);
  // An entry is found by type and key together, so the key map saved for box 1 does not answer for
  // its package. The failed lookup leaves the order alone.
  EXPECT_EQ(m->GetRemoteCacheDetails(3, D("SAT"), D("M1"), D("1"), version, match), SE_RCIL_FAIL);
  std::vector<Entry> fromFile;
  std::string bytes = ReadFile(InfoPath());
  CSE_RemoteCacheManager::ParseInfoList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fromFile);
  // Box 1 was saved first and moves to the end because its details were read. The file has to show
  // the same order, or the recency would be lost when the list is loaded again.
  const std::vector<std::string> order{"1:SAT.M2.2:v2:2", "1:SAT.M3.3:v3:3", "1:SAT.M1.1:v1:1"};
  EXPECT_EQ(Describe(m->GetEntries()), order);
  EXPECT_EQ(Describe(fromFile), order);

  for (int b = 1; b <= 3; ++b) EXPECT_EQ(m->DeleteCacheInfoEntry(1, D(BoxKey(b))), SE_RCIL_OK);
  // Deleting an entry that is already gone reports failure, so a caller can tell whether anything
  // was removed.
  EXPECT_EQ(m->DeleteCacheInfoEntry(1, D(BoxKey(1))), SE_RCIL_FAIL);
  EXPECT_FALSE(Exists(m_dir.File("SAT.M1.1.json")));
  EXPECT_FALSE(Exists(InfoPath())) << "an empty list is no file, never a file of zero bytes";
  // Reopening shows why the file had to go: a list file of zero bytes would yield no manager,
  // while a missing one yields a manager with an empty list.
  m.Reset();
  EXPECT_TRUE(Open());
}

TEST_F(RemoteCacheManagerTest, ExpansionDirectoriesAndExtractStates) {
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  const std::string def = m_dir.File("default");
  const std::string specific = m_dir.File("specific");
  std::filesystem::create_directory(def);
  std::filesystem::create_directory(specific);
  const CSE_UAL_Desc8 T("SATELLITE"), M("M1"), C("123");

  // A required value of 1 means that the directory does not hold a usable expansion for the box.
  // The marker must be "Default" or equal the box's key in full: "SATELLITE.M1.1234" begins with
  // the wanted key "SATELLITE.M1.123" and is still another box's.
  struct Case {
    const char* what;
    const char* info;  // content of TPRInfo; null: no file
    uint8_t required;
  } cases[] = {
      {"no TPRInfo", nullptr, 1},
      {"empty TPRInfo", "", 1},
      {"the default package", "Default", 0},
      {"this box's package", "SATELLITE.M1.123", 0},
      {"another box's package", "SATELLITE.M2.123", 1},
      {"a longer text", "SATELLITE.M1.1234", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the marker of the case before, so that a null info really means no file.
    std::filesystem::remove(specific + "/TPRInfo");
    if (c.info) WriteFile(specific + "/TPRInfo", c.info);
    EXPECT_EQ(m->IsTPRUpdateRequired(D(specific), T, M, C), c.required);
  }
  // "Default" holds for any box.
  WriteFile(specific + "/TPRInfo", "Default");
  EXPECT_EQ(m->IsTPRUpdateRequired(D(specific), D("VCR"), D("other"), D("9")), 0);

  // A good expansion names its package.
  ASSERT_EQ(m->SaveRemoteCacheData(2, T, M, C, D("d"), 0, Data("p").Get()), SE_RCIL_OK);
  ASSERT_EQ(m->SaveRemoteCacheData(3, T, M, C, D("v"), 1, Data("p").Get()), SE_RCIL_OK);
  // The last argument is the outcome of the expansion, 1 for success. The marker receives the
  // cache key of the type: "Default" for type 2 and the box's own key for type 3.
  // IsTPRUpdateRequired later compares against this text.
  EXPECT_EQ(m->SetDataExtractState(2, D(def), T, M, C, 1), SE_RCIL_OK);
  EXPECT_EQ(m->SetDataExtractState(3, D(specific), T, M, C, 1), SE_RCIL_OK);
  EXPECT_EQ(ReadFile(def + "/TPRInfo"), "Default");
  EXPECT_EQ(ReadFile(specific + "/TPRInfo"), "SATELLITE.M1.123");
  EXPECT_EQ(m->IsTPRUpdateRequired(D(specific), T, M, C), 0);

  // A failed one removes the marker, the entry and the cached file.
  EXPECT_EQ(m->SetDataExtractState(3, D(specific), T, M, C, 0), SE_RCIL_OK);
  EXPECT_FALSE(Exists(specific + "/TPRInfo"));
  EXPECT_FALSE(Exists(m_dir.File("SATELLITE.M1.123.tpr")));
  EXPECT_EQ(Describe(m->GetEntries()), std::vector<std::string>{"2:Default:d:0"});
  EXPECT_EQ(m->IsTPRUpdateRequired(D(specific), T, M, C), 1);

  // A key map that does not parse: no directory, the entry and the file go; without entry the file alone.
  ASSERT_EQ(m->SaveRemoteCacheData(1, T, M, C, D("v"), 1, Data("not json").Get()), SE_RCIL_OK);
  EXPECT_EQ(m->SetDataExtractState(1, D(""), T, M, C, 0), SE_RCIL_OK);
  EXPECT_FALSE(Exists(m_dir.File("SATELLITE.M1.123.json")));
  WriteFile(m_dir.File("Default.SATELLITE.json"), "stray");
  // No entry of type 4 exists at this point, so the file is found by its generated name and not
  // through the list. The call still succeeds.
  EXPECT_EQ(m->SetDataExtractState(4, D(""), T, M, C, 0), SE_RCIL_OK);
  EXPECT_FALSE(Exists(m_dir.File("Default.SATELLITE.json")));
  EXPECT_EQ(Describe(m->GetEntries()), std::vector<std::string>{"2:Default:d:0"});
}

TEST_F(RemoteCacheManagerTest, FileHelpers) {
  // A zero-byte file reads as success without a buffer; a missing one fails.
  WriteFile(m_dir.File("zero"), "");
  SE_Ref<ISE_SMData> d;
  // Callers have to test the pointer as well as the result, because success alone does not promise
  // a buffer.
  EXPECT_EQ(ISE_RemoteControlHelper::ReadDataFromFile(D(m_dir.File("zero")), d.Out()), SE_RCIL_OK);
  EXPECT_FALSE(d);
  EXPECT_LT(ISE_RemoteControlHelper::ReadDataFromFile(D(m_dir.File("missing")), d.Out()), 0);
  // A write that cannot replace the target (a folder is in the way) fails, leaves the folder and no
  // temporary file.
  std::filesystem::create_directory(m_dir.File("taken"));
  EXPECT_EQ(ISE_RemoteControlHelper::WriteDataToFile(D(m_dir.File("taken")), Data("x").Get()), SE_RCIL_FAIL);
  EXPECT_TRUE(std::filesystem::is_directory(m_dir.File("taken")));
  // Null data is refused before a file appears under the target name, as the count of files at the
  // end confirms.
  EXPECT_EQ(ISE_RemoteControlHelper::WriteDataToFile(D(m_dir.File("n")), nullptr), SE_RCIL_FAIL);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(m_dir.Path())) {
    ++files;
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  // The two are "zero" and "taken"; neither failed write added anything to the folder.
  EXPECT_EQ(files, 2u);
}

// The writers number their saves b = t * 40 + i, from 0 to 159, and reduce them to 12 boxes, so
// threads keep meeting on the same entries. Since 40 and 12 are even, b % 12 has the parity of i:
// even boxes save key maps and odd ones packages. Lookups ask for type 1, so those for odd boxes
// miss, while a hit moves its entry and rewrites the order.
TEST_F(RemoteCacheManagerTest, ConcurrentSavesAndReadsLeaveTheFileEqualToTheList) {
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const int b = t * 40 + i;
        m->SaveRemoteCacheData(1 + 2 * (i % 2), D("SAT"), D("M" + std::to_string(b % 12)), D(std::to_string(b % 12)),
                               D("v" + std::to_string(b)), b, Data("x").Get());
        CSE_UAL_Desc8 version;
        int32_t match = 0;
        m->GetRemoteCacheDetails(1, D("SAT"), D("M" + std::to_string(i % 12)), D(std::to_string(i % 12)), version,
                                 match);
      }
    });
  }
  // The list is read only after all threads have ended, so the comparison with the reloaded file
  // sees a final state.
  for (auto& th : threads) th.join();
  const std::vector<Entry> live = m->GetEntries();
  EXPECT_LE(live.size(), 16u);
  m.Reset();
  m = Open();
  ASSERT_TRUE(m);
  // Compares order, versions and match counts too, so a file written from an outdated copy of the
  // list would show up here.
  EXPECT_EQ(Describe(m->GetEntries()), Describe(live));
}

TEST_F(RemoteCacheManagerTest, ReadingAMissingFileWhileItIsSavedLeavesTheSavedFile) {
  // The data container reads a cached file while the download cycle saves it. A read that finds no file
  // must not remove the one the save renames into place a moment later: its info-list entry would then
  // name a file that is gone, and the cycle, trusting the entry, would never fetch it again.
  SE_Ref<CSE_RemoteCacheManager> m = Open();
  ASSERT_TRUE(m);
  const std::string file = m_dir.File("SAT.M1.1.json");
  // Bounds the test on a slow machine: it ends after 50 rounds or, between two rounds, once 20
  // seconds have passed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; round < 50 && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE(round);
    // Puts each round back to a missing file. The result is ignored because the first round has no
    // entry to delete.
    m->DeleteCacheInfoEntry(1, D("SAT.M1.1"));
    ASSERT_FALSE(Exists(file));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The reader spins on the same file until it is told to stop; the fixed limit of iterations
    // ends it in any case. The counter proves that at least one read has run before the save
    // begins.
    std::thread reader([&] {
      for (int i = 0; i < 1000000 && !stop; ++i) {
        SE_Ref<ISE_SMData> d;
        m->GetRemoteCacheData(1, D("SAT"), D("M1"), D("1"), d.Out());
        ++reads;
      }
    });
    // The save lands while the reader keeps finding no file.
    const bool reading = WaitUntil([&] { return reads.load() > 0; });
    // The result is kept and asserted only after the join, because a failing ASSERT before it
    // would return with the thread still running.
    const SE::SE_Result saved = m->SaveRemoteCacheData(1, D("SAT"), D("M1"), D("1"), D("v"), 1, Data("km").Get());
    stop = true;
    reader.join();
    ASSERT_TRUE(reading);
    ASSERT_EQ(saved, SE_RCIL_OK);
    CSE_UAL_Desc8 version;
    int32_t match = 0;
    // Entry and file are checked as a pair: the entry must be there, and the file that it names
    // must exist with the saved content.
    ASSERT_EQ(m->GetRemoteCacheDetails(1, D("SAT"), D("M1"), D("1"), version, match), SE_RCIL_OK);
    ASSERT_TRUE(Exists(file));
    ASSERT_EQ(ReadFile(file), "km");
  }
}

}  // namespace
