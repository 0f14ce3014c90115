// The package expander against packages made by the test-side packer (tests/fakes/tavfake/tprpack.py),
// which enciphers with the same client key given on its command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/Base.h"
#include "OSAL/OSALResults.h"
#include "RCIL/Packager.h"
#include "RemoteTestSupport.h"
#include "UAL/UALResults.h"
#include "support/TempDir.h"

namespace {

using namespace SE_RemoteTest;
using SE_UAL::ISE_UAL_Packager;

// The general refusal: malformed packages, SE_Pack, an empty package path, a malformed key and an
// already cancelled packager all answer with it. Other causes keep codes of their own, such as
// SE_OSAL_NOT_FOUND for a missing package and SE_UAL_BAD_ARG for an empty output directory.
constexpr SE::SE_Result kFail = SE::SE_Code(0x80020000);

SE_Ref<ISE_UAL_Packager> NewPackager(SE_UAL::_EPackageType kind = SE_UAL::SE_PACKAGE_REMOTE_CONTROL) {
  return SE_Ref<ISE_UAL_Packager>::Adopt(ISE_UAL_Packager::CreatePackagerInstance(kind));
}

// Passing the error code makes a directory that does not exist read as an empty one instead of
// throwing, so an empty result covers both. Iteration order is unspecified, hence the sort; it
// goes by byte value, which puts "Skin.json" before "empty.txt" in the expected lists.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class PackagerTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestKey(); }
  // Tests change the client key in the settings, so these are cleared to keep one test's key from
  // reaching the next.
  void TearDown() override { SE_UAL::SE_Settings::ClearAll(); }

  // Has the fake's packer write a package of entries (a JSON array) with header overrides (JSON members).
  std::string Pack(const std::string& entries, const std::string& overrides = "", const std::string& name = "p.tpr") {
    // With the default name each call writes to the same path, so a returned path stands for the
    // latest package only.
    const std::string path = m_dir.File(name);
    std::string cmd = "{\"cmd\":\"pack\",\"out\":" + Quote(path) + ",\"entries\":" + entries;
    // The overrides are bare JSON members spliced in after the entries. The comma goes in only
    // with them, since a trailing one would not be valid JSON.
    if (!overrides.empty()) cmd += "," + overrides;
    Control(cmd + "}");
    return path;
  }

  SE_Test::TempDir m_dir;
};

TEST_F(PackagerTest, ExpandsGoodPackagesAndRefusesMalformedOnes) {
  // The contents cover the padding cases: 12 and 5 bytes do not fill whole blocks of 8, 1000 bytes
  // fill exactly 125, and the empty text has no bytes at all. A stored size of 0 is refused below,
  // so even the empty file takes up stored bytes in the package.
  const std::string good = R"([{"name":"Remote.json","text":"{\"remote\":1}"},{"name":"Skin.json","text":"12345"},)"
                           R"({"name":"pic.png","size":1000,"seed":7},{"name":"empty.txt","text":""}])";
  // A result of 0 means the package must expand. Overrides act on the header, while fields such as
  // stored_size sit inside one entry. Some numbers aim at 32-bit and 8-bit edges: data offset
  // 4294967288 is 2^32 - 8, so adding 8 to it would wrap to 0; name unit 303 is 0x12F, whose low
  // byte 0x2F is '/'; unit 256 is 0x100, whose low byte ends a C string. A name of 256 bytes is
  // one more than a Linux file name may have.
  struct Case {
    const char* what;
    std::string entries;
    std::string overrides;
    SE::SE_Result result;
  } cases[] = {
      {"good package", good, "", 0},
      {"header field 25", good, R"("field4":25)", kFail},
      {"second header field 2", good, R"("field6":2)", kFail},
      {"no entries", good, R"("count":0)", kFail},
      {"header cut short", good, R"("truncate":20)", kFail},
      {"size 5 stored as 8", R"([{"name":"five","text":"12345"}])", "", 0},
      {"stored size not a multiple of 8", R"([{"name":"a","text":"12345","stored_size":12}])", "", kFail},
      {"file size above stored size", R"([{"name":"a","text":"12345","file_size":9}])", "", kFail},
      {"stored size 0", R"([{"name":"a","text":"","stored_size":0}])", "", kFail},
      {"entry table past the end", good, R"("count":40)", kFail},
      {"entry table offset past the end", good, R"("table_offset":4000000000)", kFail},
      {"names past the end", good, R"("names_offset":3999999999)", kFail},
      {"stored bytes past the end", good, R"("truncate":-1)", kFail},
      {"data offset past the end", good, R"("data_offset":4294967288)", kFail},
      {"entry offset past the end", R"([{"name":"a","text":"x"},{"name":"b","text":"y","offset":4096}])", "", kFail},
      {"name with a directory", R"([{"name":"ok","text":"1"},{"name":"a/b","text":"2"}])", "", kFail},
      {"name climbing up", R"([{"name":"../evil","text":"1"}])", "", kFail},
      {"name ..", R"([{"name":"..","text":"1"}])", "", kFail},
      {"name .", R"([{"name":".","text":"1"}])", "", kFail},
      {"name with a backslash", R"([{"name":"a\\b","text":"1"}])", "", kFail},
      {"empty name", R"([{"name":"","text":"1"}])", "", kFail},
      {"unit whose low byte is /", R"([{"name_units":[97,303,98],"text":"1"}])", "", kFail},
      {"unit whose low byte is 0", R"([{"name_units":[97,256,98],"text":"1"}])", "", kFail},
      {"name of 256 bytes", R"([{"name":")" + std::string(256, 'n') + R"(","text":"1"}])", "", kFail},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    std::string overrides = c.overrides;
    // The value -1 is a marker for this loop and never reaches the packer, because the size to cut
    // to is known only once the whole package exists. The package is therefore packed twice under
    // the same name: whole to measure it, then cut to size - 1.
    if (overrides == R"("truncate":-1)") {
      // One byte less than the whole package: the last entry's stored bytes run past the end.
      const size_t size = std::filesystem::file_size(Pack(c.entries));
      overrides = "\"truncate\":" + std::to_string(size - 1);
    }
    const std::string package = Pack(c.entries, overrides);
    const std::string bytes = ReadFile(package);
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(form == 0 ? "file form" : "memory form");
      // Each case and form gets a directory of its own, such as out1-0 and out1-1, so files from
      // one run cannot satisfy the checks of another. It is not created here; the packager has to
      // make it.
      const std::string out = m_dir.File("out" + std::to_string(n) + "-" + std::to_string(form));
      SE_Ref<ISE_UAL_Packager> p = NewPackager();
      ASSERT_TRUE(p);
      const SE::SE_Result r = form == 0 ? p->SE_Unpack(CSE_UAL_Desc8(package.c_str()), CSE_UAL_Desc8(out.c_str()))
                                        : p->SE_Unpack(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                       static_cast<uint32_t>(bytes.size()), CSE_UAL_Desc8(out.c_str()));
      EXPECT_EQ(r, c.result);
      if (c.result != 0) {
        // In the cases with a good first entry and a bad second one ("ok" then "a/b"), this holds
        // only if the entries are all checked before the first file is written. A directory that
        // was never made passes too.
        EXPECT_TRUE(Names(out).empty()) << "a refused package writes nothing";
        continue;
      }
      if (c.entries == good) {
        EXPECT_EQ(Names(out), (std::vector<std::string>{"Remote.json", "Skin.json", "empty.txt", "pic.png"}));
        EXPECT_EQ(ReadFile(out + "/Remote.json"), "{\"remote\":1}");
        EXPECT_EQ(ReadFile(out + "/Skin.json"), "12345");
        EXPECT_EQ(ReadFile(out + "/empty.txt"), "");
        EXPECT_EQ(ReadFile(out + "/pic.png").size(), 1000u);
      } else {
        EXPECT_EQ(ReadFile(out + "/five"), "12345");
      }
    }
  }
}

TEST_F(PackagerTest, PicturesMatchTheWritersBytes) {
  // The packer's pseudo-random bytes for a seed are fixed; the same entry packed twice under different names
  // must expand to the same bytes, and an entry of another seed to others.
  const std::string package = Pack(
      R"([{"name":"a.png","size":777,"seed":3},{"name":"b.png","size":777,"seed":3},{"name":"c.png","size":777,"seed":4}])");
  SE_Ref<ISE_UAL_Packager> p = NewPackager();
  const std::string out = m_dir.File("pics");
  ASSERT_EQ(p->SE_Unpack(CSE_UAL_Desc8(package.c_str()), CSE_UAL_Desc8(out.c_str())), 0);
  // 777 is 97 * 8 + 1, so the last block carries a single byte of content and the rest is padding.
  // The comparison with c.png also guards the first one, which three empty results would pass.
  EXPECT_EQ(ReadFile(out + "/a.png"), ReadFile(out + "/b.png"));
  EXPECT_NE(ReadFile(out + "/a.png"), ReadFile(out + "/c.png"));
}

TEST_F(PackagerTest, TrailingSlashAndReplacedFiles) {
  const std::string package = Pack(R"([{"name":"Skin.json","text":"new"}])");
  const std::string out = m_dir.File("skin");
  std::filesystem::create_directory(out);
  // The old content is longer than the new one, so writing over it without truncating would leave
  // its tail after "new". The second pass, with the slash, replaces the file that the first pass
  // wrote.
  WriteFile(out + "/Skin.json", "an older and much longer skin file");
  for (const std::string& dir : {out, out + "/"}) {
    SCOPED_TRACE(dir);
    SE_Ref<ISE_UAL_Packager> p = NewPackager();
    EXPECT_EQ(p->SE_Unpack(CSE_UAL_Desc8(package.c_str()), CSE_UAL_Desc8(dir.c_str())), 0);
    EXPECT_EQ(Names(out), std::vector<std::string>{"Skin.json"});
    EXPECT_EQ(ReadFile(out + "/Skin.json"), "new");
  }
}

TEST_F(PackagerTest, ArgumentsKindsAndKeys) {
  const std::string package = Pack(R"([{"name":"f","text":"secret text"}])");
  const CSE_UAL_Desc8 pkg(package.c_str());
  const CSE_UAL_Desc8 out(m_dir.File("o").c_str());

  // A packager of another kind can be created; it is the expansion that refuses, with a code
  // different from kFail.
  SE_Ref<ISE_UAL_Packager> other = NewPackager(static_cast<SE_UAL::_EPackageType>(1));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->SE_Unpack(pkg, out), SE::SE_Code(0x80020007));

  SE_Ref<ISE_UAL_Packager> p = NewPackager();
  EXPECT_EQ(p->SE_Pack(pkg, out), kFail);
  EXPECT_EQ(p->SE_Unpack(CSE_UAL_Desc8(""), out), kFail);
  // A missing package and one of zero bytes are told apart: the first reports the file system's
  // result, the second exists but holds no header and counts as malformed. None of these refusals
  // spoils the packager, as p expands successfully further down.
  EXPECT_EQ(p->SE_Unpack(CSE_UAL_Desc8(m_dir.File("missing.tpr").c_str()), out), SE_OSAL::SE_OSAL_NOT_FOUND);
  WriteFile(m_dir.File("zero.tpr"), "");
  EXPECT_EQ(p->SE_Unpack(CSE_UAL_Desc8(m_dir.File("zero.tpr").c_str()), out), kFail);
  EXPECT_EQ(p->SE_Unpack(pkg, CSE_UAL_Desc8("")), SE_UAL::SE_UAL_BAD_ARG);

  // The key comes from the settings: another key deciphers other bytes, a malformed one expands nothing.
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, "00000000000000000000000000000001");
  // A wrong but well-formed key still gives success and a file under its right name, so only the
  // content shows the difference. The same packager follows each change of the setting, which
  // means that the key is read per expansion and not kept from creation.
  EXPECT_EQ(p->SE_Unpack(pkg, out), 0);
  EXPECT_NE(ReadFile(m_dir.File("o/f")), "secret text");
  SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, "not a key");
  EXPECT_EQ(p->SE_Unpack(pkg, CSE_UAL_Desc8(m_dir.File("o2").c_str())), kFail);
  UseTestKey();
  EXPECT_EQ(p->SE_Unpack(pkg, out), 0);
  EXPECT_EQ(ReadFile(m_dir.File("o/f")), "secret text");

  // Cancelled before any expansion: every later one is refused and writes nothing.
  EXPECT_EQ(p->SE_Cancel(), 0);
  const std::string fresh = m_dir.File("after-cancel");
  EXPECT_EQ(p->SE_Unpack(pkg, CSE_UAL_Desc8(fresh.c_str())), kFail);
  // Not even the output directory is created, which is stricter than the empty listing accepted
  // for malformed packages.
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// Watches a directory for the creation of one file name.
class CreateWatch {
 public:
  // Events queue up from the moment the watch is added, so the object must be built before the
  // expansion starts, over a directory that already exists. IN_CREATE reports a file when it
  // appears, before its content is complete. If inotify is unavailable, m_fd stays -1, poll
  // ignores it and Wait runs out its time and returns false.
  CreateWatch(const std::string& dir, const std::string& name) : m_name(name) {
    m_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_fd >= 0) inotify_add_watch(m_fd, dir.c_str(), IN_CREATE);
  }
  ~CreateWatch() {
    if (m_fd >= 0) close(m_fd);
  }
  // Waits (bounded) for the file's creation.
  bool Wait(int ms) {
    alignas(inotify_event) char buf[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd pfd{m_fd, POLLIN, 0};
      // Polling in slices of 100 ms lets the loop look at the deadline again, so Wait overruns it
      // by about one slice at most.
      if (poll(&pfd, 1, 100) <= 0) continue;
      const ssize_t n = read(m_fd, buf, sizeof buf);
      // One read can return several events of different lengths. Each is a fixed header followed
      // by len bytes of name, padded with nulls, so the step is the sum of both. A failed read
      // gives -1 and skips the loop.
      for (ssize_t off = 0; off < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        if (ev->len && m_name == ev->name) return true;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return false;
  }

 private:
  int m_fd = -1;
  std::string m_name;
};

TEST_F(PackagerTest, CancelDuringAnEntryFinishesItAndRefusesLaterExpansions) {
  // Ten entries; the third is large, so that it is still being written when the cancel comes from another
  // thread as soon as its file appears.
  std::string entries = "[";
  // Entry 3 has 16 << 20 = 16777216 stored bytes, the others between 101 and 110 bytes of content.
  // The seed differs per entry, so swapped files would not compare equal.
  for (int i = 1; i <= 10; ++i) {
    if (i > 1) entries += ",";
    entries += "{\"name\":\"e" + std::to_string(i) + "\"," +
               (i == 3 ? "\"cipher_size\":" + std::to_string(16 << 20) : "\"size\":" + std::to_string(100 + i)) +
               ",\"seed\":" + std::to_string(i) + "}";
  }
  entries += "]";
  const std::string package = Pack(entries);
  const std::string reference = m_dir.File("reference");
  // An uncancelled run supplies the bytes to compare with. It uses a packager of its own because a
  // cancelled one cannot be used again.
  ASSERT_EQ(NewPackager()->SE_Unpack(CSE_UAL_Desc8(package.c_str()), CSE_UAL_Desc8(reference.c_str())), 0);

  // The cancel must land while entry 3 is written; when the machine was too slow to see that (entry 4 was
  // started), the run is repeated, a few times at most.
  bool landed = false;
  for (int attempt = 0; attempt < 4 && !landed; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string out = m_dir.File("cancel" + std::to_string(attempt));
    std::filesystem::create_directory(out);
    SE_Ref<ISE_UAL_Packager> p = NewPackager();
    CreateWatch third(out, "e3");
    std::atomic<bool> cancelled{false};
    // The thread uses p, third and cancelled by reference, so it has to be joined before they go
    // out of scope. The join also comes ahead of the first ASSERT, since returning with a joinable
    // std::thread would terminate the process.
    std::thread canceller([&] {
      if (third.Wait(60000)) {
        p->SE_Cancel();
        cancelled = true;
      }
    });
    const SE::SE_Result r = p->SE_Unpack(CSE_UAL_Desc8(package.c_str()), CSE_UAL_Desc8(out.c_str()));
    canceller.join();
    ASSERT_TRUE(cancelled.load());
    if (std::filesystem::exists(out + "/e4")) continue;  // the cancel came after entry 3
    landed = true;
    // The interrupted call reports the cancel with its own code, while later calls on the same
    // packager get kFail.
    EXPECT_EQ(r, SE_UAL::SE_UAL_CANCELLED);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"e1", "e2", "e3"}));
    // Compared whole, and told by size and first difference: a printed diff of 16 MB of random bytes
    // would take more memory than the machine has.
    for (const char* name : {"e1", "e2", "e3"}) {
      const std::string got = ReadFile(out + "/" + name);
      const std::string want = ReadFile(reference + "/" + name);
      // The comparison stops at the shorter length so that it cannot run past the end of want.
      // When one file is a prefix of the other, the reported position is that shorter length: 5
      // equal bytes against 8 give 5.
      const size_t differs = static_cast<size_t>(
          std::mismatch(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), want.size())), want.begin())
              .first - got.begin());
      EXPECT_TRUE(got == want) << name << ": " << got.size() << " bytes, the expansion's " << want.size()
                               << "; first difference at byte " << differs;
    }
    const std::string later = m_dir.File("later" + std::to_string(attempt));
    EXPECT_EQ(p->SE_Unpack(CSE_UAL_Desc8(package.c_str()), CSE_UAL_Desc8(later.c_str())), kFail);
    EXPECT_FALSE(std::filesystem::exists(later));
  }
  // Without this, a machine on which every cancel came too late would pass the test with nothing
  // checked.
  EXPECT_TRUE(landed);
}

}  // namespace
