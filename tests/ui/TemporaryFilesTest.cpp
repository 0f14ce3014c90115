// Temporary files of the writers that replace files by rename, and damaged files kept aside: writers killed
// for real in the middle of a write leave their temporary file, which the clean-up removes while a live
// writer's file stays (in another process stopped mid-write, and in this one); names that are not ours, and
// things that are not plain files of ours, are never touched; kept copies of a damaged file never replace an
// earlier one and stop at their bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/KeptFiles.h"
#include "platform/TemporaryFiles.h"
#include "platform/ui/FileManager.h"
#include "platform/ui/Results.h"
#include "support/KilledWriters.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;


bool IsOurs(const std::string& name) { return SE_Platform::IsTemporaryName(name); }

// True when another open file description holds the file at path locked (a live writer in another process).
bool HeldByAnother(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// A payload of a few megabytes, all one letter: a file that holds anything else was cut or mixed.
std::string Payload(char letter) { return std::string(4u << 20, letter); }

bool Whole(const std::string& bytes) {
  if (bytes.size() != 4u << 20) return false;
  return bytes.find_first_not_of(bytes[0]) == std::string::npos;
}

TEST(TemporaryFiles, Names) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".TPMData.dat.a1B2c3", true},
      {".TPMDataKey.dat.ZZZZZZ", true},
      {".x.000000", true},
      {"{BB71801E-5076-4883-BDC5-664B156FE687}.dat.tmp-Ab12Cd", true},
      {"m1001_Tavraboxes.dat.tmp-xxxxxx", true},
      {"TPMData.dat", false},
      {"TPMData.dat.bad", false},
      {".TPMData.dat.abc12", false},    // five letters
      {".TPMData.dat.abc12_", false},   // not a letter or digit
      {".TPMData.dat.abc1234", false},  // the dot is not where it goes
      {"TPMData.dat.a1B2c3", false},    // not hidden
      {"..abcdef", false},              // no name between the dots
      {".tmp-abcdef", false},           // no name before the mark
      {"x.tmp-abcde", false},
      {"x.tmp_abcdef", false},
      {"", false},
      {".", false},
      {"..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SE_Platform::IsTemporaryName(c.name), c.ours);
  }
  // The templates the writers use make names of our own.
  for (auto style : {SE_Platform::TemporaryStyle::Hidden, SE_Platform::TemporaryStyle::Suffixed}) {
    std::string t = SE_Platform::TemporaryTemplate("/some/folder/TPMData.dat", style);
    ASSERT_EQ(t.compare(0, 13, "/some/folder/"), 0) << t;
    t.replace(t.size() - 6, 6, "q1W2e3");
    EXPECT_TRUE(SE_Platform::IsTemporaryName(t.substr(13))) << t;
  }
}

// Writers killed in the middle of a replacing write leave their temporary file and never a cut archive; the
// clean-up removes every one of them and nothing else.
TEST(TemporaryFiles, KilledWritersLeaveTemporariesThatTheCleanUpRemoves) {
  SE_Test::TempDir dir;
  const std::string target = dir.File("TPMData.dat");
  ASSERT_EQ(PL::FileManager::WriteAtomically(target, Payload('a').data(), 4u << 20, 0600), PL::kOK);
  SE_Test::WriteWholeFile(dir.File("notes.txt"), "kept");
  constexpr int kChildren = 24;
  const int left = SE_Test::KillWritersMidWrite(
      dir.Path(), kChildren,
      [&] {
        const std::string p = Payload(static_cast<char>('b' + ::getpid() % 20));
        return PL::FileManager::WriteAtomically(target, p.data(), p.size(), 0600) == PL::kOK;
      },
      IsOurs);
  EXPECT_EQ(left, kChildren);
  const size_t temporaries = SE_Test::NamesIn(dir.Path(), IsOurs).size();
  EXPECT_EQ(temporaries, static_cast<size_t>(left));
  // What the target holds is one whole write.
  EXPECT_TRUE(Whole(SE_Test::ReadWholeFile(target)));

  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(dir.Path()), temporaries);
  EXPECT_TRUE(SE_Test::NamesIn(dir.Path(), IsOurs).empty());
  EXPECT_TRUE(Whole(SE_Test::ReadWholeFile(target)));
  EXPECT_EQ(SE_Test::ReadWholeFile(dir.File("notes.txt")), "kept");
  // A second clean-up finds nothing.
  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(dir.Path()), 0u);
}

// A writer in another process stopped in the middle of its write keeps its temporary file through a
// clean-up, and its write then completes.
TEST(TemporaryFiles, ALiveWritersFileIsKept) {
  SE_Test::TempDir dir;
  const std::string target = dir.File("TPMData.dat");
  const std::string p = Payload('c');
  const pid_t pid = SE_Test::StartWriter(
      [&] { return PL::FileManager::WriteAtomically(target, p.data(), p.size(), 0600) == PL::kOK; }, 100);
  ASSERT_GT(pid, 0);
  // The writer may be stopped between making its file and locking it; a clean-up then may take the file (the
  // writer makes another), so it is caught again until it is stopped holding its lock (bounded).
  std::string caught;
  bool stopped = false, held = false;
  for (int attempt = 0; attempt < 50 && !held; ++attempt) {
    stopped = SE_Test::StopWriterMidWrite(pid, dir.Path(), {}, IsOurs, &caught);
    if (!stopped) break;
    held = HeldByAnother(dir.File(caught));
    if (held) break;
    // Let it go on until it holds that file or has moved on from it, then catch it again.
    ::kill(pid, SIGCONT);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && fs::exists(dir.File(caught)) && !HeldByAnother(dir.File(caught)))
      std::this_thread::yield();
  }
  if (!held) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(held);
  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(dir.Path()), 0u);
  EXPECT_TRUE(fs::exists(dir.File(caught)));
  // Let it finish all its writes: every one of them succeeds, the one held during the clean-up included.
  ::kill(pid, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SE_Test::NamesIn(dir.Path(), IsOurs).empty());
  EXPECT_TRUE(Whole(SE_Test::ReadWholeFile(target)));
}

// In this process: a temporary file that is still open and locked is in use; once closed it is stale.
// Things that only look like ours (a folder, a link, a file in a folder below) stay.
TEST(TemporaryFiles, OnlyStalePlainFilesOfTheFolderGo) {
  SE_Test::TempDir dir;
  std::string held = SE_Platform::TemporaryTemplate(dir.File("held.dat"), SE_Platform::TemporaryStyle::Suffixed);
  const int fd = SE_Platform::OpenLockedTemporary(held);
  ASSERT_GE(fd, 0);
  std::string stale = SE_Platform::TemporaryTemplate(dir.File("stale.dat"), SE_Platform::TemporaryStyle::Hidden);
  const int closed = SE_Platform::OpenLockedTemporary(stale);
  ASSERT_GE(closed, 0);
  ::close(closed);
  fs::create_directory(dir.File(".folder.dat.abcdef"));
  SE_Test::WriteWholeFile(dir.File("elsewhere.txt"), "x");
  fs::create_symlink(dir.File("elsewhere.txt"), dir.File(".link.dat.abcdef"));
  fs::create_directory(dir.File("below"));
  SE_Test::WriteWholeFile(dir.File("below/.deep.dat.abcdef"), "x");

  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(dir.Path()), 1u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::is_directory(dir.File(".folder.dat.abcdef")));
  EXPECT_TRUE(fs::is_symlink(dir.File(".link.dat.abcdef")));
  EXPECT_EQ(SE_Test::ReadWholeFile(dir.File("elsewhere.txt")), "x");
  EXPECT_TRUE(fs::exists(dir.File("below/.deep.dat.abcdef")));
  ::close(fd);
  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(dir.Path()), 1u);
  EXPECT_FALSE(fs::exists(held));
  // No folder, or one that cannot be listed: nothing to do.
  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(""), 0u);
  EXPECT_EQ(SE_Platform::RemoveStaleTemporaryFiles(dir.File("missing")), 0u);
}

// Clean-ups over and over while a writer replaces a file: a temporary file a clean-up removed before its
// writer held it is given up for a new one, so every write succeeds and none is lost.
TEST(TemporaryFiles, WritersAndCleanUpsAtOnce) {
  SE_Test::TempDir dir;
  const std::string target = dir.File("state.dat");
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      const std::string p(1000 + i, static_cast<char>('a' + i % 26));
      if (PL::FileManager::WriteAtomically(target, p.data(), p.size(), 0600) != PL::kOK) ++failures;
    }
    done = true;
  });
  for (int i = 0; i < 100000 && !done; ++i) SE_Platform::RemoveStaleTemporaryFiles(dir.Path());
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(SE_Test::NamesIn(dir.Path(), IsOurs).empty());
  EXPECT_EQ(SE_Test::ReadWholeFile(target), std::string(1299, static_cast<char>('a' + 299 % 26)));
}

TEST(KeptFiles, DamagedCopiesNeverReplaceEarlierOnesAndStopAtTheBound) {
  SE_Test::TempDir dir;
  const std::string path = dir.File("TPMData.dat");
  const std::vector<std::string> names = {"TPMData.dat.bad", "TPMData.dat.bad.2", "TPMData.dat.bad.3",
                                          "TPMData.dat.bad.4", "TPMData.dat.bad.5"};
  ASSERT_EQ(names.size(), SE_Platform::kMaxKeptFiles);
  for (size_t i = 0; i < SE_Platform::kMaxKeptFiles + 2; ++i) {
    SCOPED_TRACE(i);
    SE_Test::WriteWholeFile(path, "damage " + std::to_string(i));
    std::string kept = "<unset>";
    EXPECT_TRUE(SE_Platform::KeepAside(path, &kept));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(kept, i < names.size() ? dir.File(names[i]) : std::string());
  }
  // The earliest ones stay, each with its own content.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(SE_Test::ReadWholeFile(dir.File(names[i])), "damage " + std::to_string(i));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, names.size());
  // A freed name is taken again first.
  fs::remove(dir.File(names[2]));
  SE_Test::WriteWholeFile(path, "later");
  std::string kept;
  EXPECT_TRUE(SE_Platform::KeepAside(path, &kept));
  EXPECT_EQ(kept, dir.File(names[2]));
  EXPECT_EQ(SE_Test::ReadWholeFile(kept), "later");
  // Nothing there: nothing moved.
  errno = 0;
  EXPECT_FALSE(SE_Platform::KeepAside(path, &kept));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(kept.empty());
  // MoveIfFree never replaces.
  SE_Test::WriteWholeFile(dir.File("a"), "a");
  SE_Test::WriteWholeFile(dir.File("b"), "b");
  EXPECT_FALSE(SE_Platform::MoveIfFree(dir.File("a"), dir.File("b")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(SE_Test::ReadWholeFile(dir.File("b")), "b");
  EXPECT_TRUE(SE_Platform::MoveIfFree(dir.File("a"), dir.File("c")));
  EXPECT_EQ(SE_Test::ReadWholeFile(dir.File("c")), "a");
}

}  // namespace
