#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "OSAL/File.h"
#include "OSAL/OSALResults.h"
#include "support/FileLimit.h"
#include "support/TempDir.h"

using namespace SE_OSAL;

namespace {

SE_Ref<ISE_OSAL_File> NewFile() { return SE_Ref<ISE_OSAL_File>::Adopt(ISE_OSAL_File::SE_CreateFileObj()); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OsalFile, OpenAndCreateModes) {
  struct Case {
    bool create;  // SE_Create instead of SE_Open
    uint32_t mode;
    bool exists;  // file present before the call
    SE::SE_Result expect;
    bool existsAfter;
  };
  const Case cases[] = {
      {false, 1, true, SE_OSAL_OK, true},        {false, 0x11, true, SE_OSAL_OK, true},
      {false, 2, true, SE_OSAL_OK, true},        {false, 4, true, SE_OSAL_OK, true},
      {false, 8, true, SE_OSAL_OK, true},        {false, 0x18, true, SE_OSAL_OK, true},
      {false, 3, true, SE_OSAL_FAIL, true},      {false, 0, true, SE_OSAL_FAIL, true},
      {false, 1, false, SE_OSAL_NOT_FOUND, false}, {false, 4, false, SE_OSAL_NOT_FOUND, false},
      {false, 8, false, SE_OSAL_NOT_FOUND, false}, {true, 2, false, SE_OSAL_OK, true},
      {true, 0x14, false, SE_OSAL_OK, true},     {true, 1, false, SE_OSAL_FAIL, false},
      {true, 8, false, SE_OSAL_FAIL, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    SE_Test::TempDir dir;
    std::string path = dir.File("f.bin");
    if (c.exists) WriteText(path, "abc");
    auto f = NewFile();
    SE::SE_Result r = c.create ? f->SE_Create(path.c_str(), c.mode) : f->SE_Open(path.c_str(), c.mode);
    EXPECT_EQ(r, c.expect);
    EXPECT_EQ(ISE_OSAL_File::SE_IsFileExists(path.c_str()), c.existsAfter ? 1 : 0);
  }
}

TEST(OsalFile, ReadWriteLengthAndSeek) {
  SE_Test::TempDir dir;
  std::string path = dir.File("data");
  auto f = NewFile();
  ASSERT_EQ(f->SE_Create(path.c_str(), 4 | 0x10), SE_OSAL_OK);
  EXPECT_EQ(f->SE_Write("hello world", 11), 11);
  EXPECT_EQ(f->SE_SeekToBegin(), SE_OSAL_OK);
  char buf[6] = {};
  EXPECT_EQ(f->SE_Read(buf, 5), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(f->SE_GetLength(), 11);  // keeps the position
  EXPECT_EQ(f->SE_Read(buf, 1), 1);
  EXPECT_EQ(buf[0], ' ');
  EXPECT_EQ(f->SE_Seek(-2, ISE_OSAL_File::SE_FILE_END), SE_OSAL_OK);
  EXPECT_EQ(f->SE_Read(buf, 5), 2);
  EXPECT_EQ(f->SE_Read(buf, 5), SE_OSAL_EOF);
  EXPECT_EQ(f->SE_Read(nullptr, 5), SE_OSAL_BAD_ARG);
  EXPECT_EQ(f->SE_Read(buf, 0), SE_OSAL_BAD_ARG);
  EXPECT_EQ(f->SE_Write(nullptr, 3), SE_OSAL_BAD_ARG);
  EXPECT_EQ(f->SE_Close(), SE_OSAL_OK);
  EXPECT_EQ(ReadText(path), "hello world");
}

TEST(OsalFile, AppendAddsAtTheEnd) {
  SE_Test::TempDir dir;
  std::string path = dir.File("log");
  WriteText(path, "one;");
  auto f = NewFile();
  ASSERT_EQ(f->SE_Open(path.c_str(), 8), SE_OSAL_OK);
  EXPECT_EQ(f->SE_Write("two;", 4), 4);
  f.Reset();  // the destructor closes the stream
  EXPECT_EQ(ReadText(path), "one;two;");
}

TEST(OsalFile, ObjectWithoutStreamFailsCleanly) {
  auto f = NewFile();
  char buf[4];
  EXPECT_EQ(f->SE_Read(buf, 4), SE_OSAL_NO_STREAM);
  EXPECT_EQ(f->SE_Write("x", 1), SE_OSAL_NO_STREAM);
  EXPECT_EQ(f->SE_Seek(0, ISE_OSAL_File::SE_FILE_BEGIN), SE_OSAL_NO_STREAM);
  EXPECT_EQ(f->SE_SeekToEnd(), SE_OSAL_NO_STREAM);
  EXPECT_EQ(f->SE_Flush(), SE_OSAL_NO_STREAM);
  EXPECT_EQ(f->SE_GetLength(), -1);
  EXPECT_EQ(f->SE_Close(), SE_OSAL_FAIL);
}

// A close whose final flush fails (here: the device is full) still ends the stream: the object must not
// close it a second time, and the next open works on a fresh stream.
TEST(OsalFile, FailedCloseStillEndsTheStream) {
  if (ISE_OSAL_File::SE_IsFileExists("/dev/full") != 1) GTEST_SKIP() << "no /dev/full";
  SE_Test::TempDir dir;
  std::string path = dir.File("next");
  WriteText(path, "next");
  struct Case {
    const char* name;
    bool reopen;  // end with SE_Open of another file instead of SE_Close
  } cases[] = {{"close", false}, {"open", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = NewFile();
    ASSERT_EQ(f->SE_Open("/dev/full", 2), SE_OSAL_OK);
    EXPECT_EQ(f->SE_Write("x", 1), 1);  // buffered: the failure comes with the flush at closing
    if (!c.reopen) {
      EXPECT_EQ(f->SE_Close(), SE_OSAL_FAIL);
      EXPECT_EQ(f->SE_GetLength(), -1);  // no stream any more
      EXPECT_EQ(f->SE_Close(), SE_OSAL_FAIL);
    } else {
      ASSERT_EQ(f->SE_Open(path.c_str(), 1), SE_OSAL_OK);
      char buf[8] = {};
      EXPECT_EQ(f->SE_Read(buf, sizeof buf), 4);
      EXPECT_STREQ(buf, "next");
    }
    f.Reset();  // the destructor closes at most the stream still open
  }
}

TEST(OsalFile, DeleteAndWidePaths) {
  SE_Test::TempDir dir;
  std::string path = dir.File("w\xc3\xa9.txt");  // "wé.txt" in UTF-8
  EXPECT_EQ(ISE_OSAL_File::SE_DeleteFile(path.c_str()), SE_OSAL_NOT_FOUND);
  std::u16string wide(path.begin(), path.end() - 7);
  wide += u"w\u00e9.txt";
  auto f = NewFile();
  ASSERT_EQ(f->SE_CreateW(reinterpret_cast<const uint16_t*>(wide.c_str()), 2), SE_OSAL_OK);
  f->SE_Close();
  EXPECT_EQ(ISE_OSAL_File::SE_IsFileExists(path.c_str()), 1);
  EXPECT_EQ(ISE_OSAL_File::SE_DeleteFile(path.c_str()), SE_OSAL_OK);
  EXPECT_EQ(ISE_OSAL_File::SE_IsFileExists(path.c_str()), 0);
}

// Crash-safe replacement: each form, with the write failing half-way for real (a file-size limit in a child
// process), leaves the old file byte for byte and reports failure; the next unhindered write replaces it.
TEST(OsalFile, ReplacementsKeepTheOldFileWhenTheWriteFails) {
  enum class Form { Replace, Append, Overwrite };
  struct Case {
    const char* name;
    Form form;
    std::string expectAfterSuccess;  // old content "0123456789" and the new bytes
  } cases[] = {
      {"replace", Form::Replace, std::string(9000, 'n')},
      {"append", Form::Append, "0123456789" + std::string(9000, 'n')},
      {"overwrite at 4", Form::Overwrite, "0123" + std::string(9000, 'n')},
  };
  const std::string fresh(9000, 'n');  // more than the child may write
  auto run = [&](Form form, const std::string& path) {
    switch (form) {
      case Form::Replace: return ISE_OSAL_File::SE_ReplaceFile(path.c_str(), fresh.data(), fresh.size());
      case Form::Append: return ISE_OSAL_File::SE_AppendByReplace(path.c_str(), fresh.data(), fresh.size());
      case Form::Overwrite: return ISE_OSAL_File::SE_OverwriteByReplace(path.c_str(), 4, fresh.data(), fresh.size());
    }
    return SE_OSAL_FAIL;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SE_Test::TempDir dir;
    const std::string path = dir.File("state.dat");
    WriteText(path, "0123456789");
    int code = SE_Test::RunWithFileSizeLimit(4096, [&] { return run(c.form, path) == SE_OSAL_OK ? 0 : 1; });
    if (code == 120) GTEST_SKIP() << "the file-size limit cannot be set here";
    EXPECT_EQ(code, 1);  // reported as failed
    EXPECT_EQ(ReadText(path), "0123456789");
    // Nothing but the state file is left in the folder (the temporary file went).
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(run(c.form, path), SE_OSAL_OK);
    EXPECT_EQ(ReadText(path), c.expectAfterSuccess);
  }
}

TEST(OsalFile, ReplacementEdgesAndPermissions) {
  SE_Test::TempDir dir;
  const std::string path = dir.File("state.dat");
  // A missing file: replace and append make it, with owner-only access; overwrite refuses.
  EXPECT_EQ(ISE_OSAL_File::SE_OverwriteByReplace(path.c_str(), 0, "x", 1), SE_OSAL_NOT_FOUND);
  EXPECT_EQ(ISE_OSAL_File::SE_AppendByReplace(path.c_str(), "ab", 2), SE_OSAL_OK);
  EXPECT_EQ(ReadText(path), "ab");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // An existing file keeps its permission bits.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  EXPECT_EQ(ISE_OSAL_File::SE_ReplaceFile(path.c_str(), "", 0), SE_OSAL_OK);  // empty content is content
  EXPECT_EQ(ReadText(path), "");
  EXPECT_TRUE((std::filesystem::status(path).permissions() & std::filesystem::perms::group_read) !=
              std::filesystem::perms::none);
  // An offset past the end is refused and changes nothing.
  EXPECT_EQ(ISE_OSAL_File::SE_ReplaceFile(path.c_str(), "abc", 3), SE_OSAL_OK);
  EXPECT_EQ(ISE_OSAL_File::SE_OverwriteByReplace(path.c_str(), 4, "x", 1), SE_OSAL_FAIL);
  EXPECT_EQ(ISE_OSAL_File::SE_OverwriteByReplace(path.c_str(), 3, "de", 2), SE_OSAL_OK);
  EXPECT_EQ(ReadText(path), "abcde");
  EXPECT_EQ(ISE_OSAL_File::SE_ReplaceFile(nullptr, "x", 1), SE_OSAL_BAD_ARG);
  EXPECT_EQ(ISE_OSAL_File::SE_ReplaceFile(path.c_str(), nullptr, 1), SE_OSAL_BAD_ARG);
  // A folder that does not exist: nothing can be made there.
  EXPECT_EQ(ISE_OSAL_File::SE_ReplaceFile(dir.File("no/such/x").c_str(), "x", 1), SE_OSAL_FAIL);
}

// Every whole read of a stored file has a cap: a file past it is damaged and is neither read nor allocated
// for, however large it says it is (a sparse file of 600 MiB costs nothing to make). The cases share one
// shape: what is at the path, the cap, and what the read gives.
TEST(OsalFile, WholeReadsStopAtTheirCap) {
  SE_Test::TempDir dir;
  const std::string path = dir.File("stored.dat");
  struct Case {
    const char* name;
    std::function<void()> make;
    size_t cap;
    SE::SE_Result result;
    size_t bytes;
  };
  auto sparse = [&](off_t size) {
    return [&, size] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, size), 0);
      ::close(fd);
    };
  };
  const Case cases[] = {
      {"missing", [] {}, 16, SE_OSAL_NOT_FOUND, 0},
      {"empty", [&] { WriteText(path, ""); }, 16, SE_OSAL_OK, 0},
      {"under the cap", [&] { WriteText(path, "0123456789"); }, 16, SE_OSAL_OK, 10},
      {"at the cap", [&] { WriteText(path, std::string(16, 'x')); }, 16, SE_OSAL_OK, 16},
      {"one past the cap", [&] { WriteText(path, std::string(17, 'x')); }, 16, SE_OSAL_TOO_LARGE, 0},
      {"600 MiB under a 64 KiB cap", sparse(off_t{600} << 20), 64u << 10, SE_OSAL_TOO_LARGE, 0},
      {"past 4 GiB (its length wraps to 100 in 32 bits)", sparse((off_t{1} << 32) + 100), 1u << 20,
       SE_OSAL_TOO_LARGE, 0},
      {"a folder in its place", [&] { std::filesystem::create_directory(path); }, 16, SE_OSAL_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    c.make();
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_EQ(ISE_OSAL_File::SE_ReadWholeFile(path.c_str(), c.cap, out), c.result);
    EXPECT_EQ(out.size(), c.bytes);
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(ISE_OSAL_File::SE_ReadWholeFile(nullptr, 16, out), SE_OSAL_BAD_ARG);
  // The stream's length of a file past 2 GiB is no length (it used to wrap into a small one).
  std::filesystem::remove_all(path);
  sparse((off_t{1} << 32) + 100)();
  auto f = NewFile();
  ASSERT_EQ(f->SE_Open(path.c_str(), ISE_OSAL_File::SE_READ), SE_OSAL_OK);
  EXPECT_EQ(f->SE_GetLength(), -1);
}

}  // namespace
