// Secrets sealed under the key of an installation: round trips, a new nonce for every value, values changed,
// moved to another context or opened under another installation's key are refused; the key file is made once
// even when threads and processes race for it; a key file that cannot be read is kept and nothing is sealed;
// a damaged one is kept aside when a new key is needed; every refusal says why, never with the secret.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/SealedSecret.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using SE_Platform::OpenSecret;
using SE_Platform::SealSecret;


mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SealedSecret, RoundTripsAndRefusals) {
  SE_Test::TempDir one, other;
  const std::string key = one.File(SE_Platform::kInstallationKeyFile);
  EXPECT_FALSE(fs::exists(key));
  // An empty text needs no key.
  EXPECT_EQ(SealSecret(one.Path(), "", "ctx"), std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists(key));

  const std::vector<std::string> secrets = {"a", "hunter2-Secret!", std::string(1000, 'x'), std::string("n\0ul", 4),
                                            "pa ss\xC3\xA9word"};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret.size());
    std::string note = "<unset>";
    const std::optional<std::string> sealed = SealSecret(one.Path(), secret, "ctx", &note);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(note, "");
    EXPECT_EQ(SE_Platform::ClassifySealed(*sealed), SE_Platform::SealedForm::Sealed);
    EXPECT_EQ(sealed->find(secret), std::string::npos);
    EXPECT_EQ(OpenSecret(one.Path(), *sealed, "ctx", &note), std::optional<std::string>(secret));
    EXPECT_EQ(note, "");
    // The same text sealed again looks different (a new nonce).
    EXPECT_NE(SealSecret(one.Path(), secret, "ctx"), sealed);
  }
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(fs::file_size(key), 32u);

  const std::string secret = "s3cret&+";
  const std::string sealed = *SealSecret(one.Path(), secret, "ctx");
  std::string changedLast = sealed, changedNonce = sealed;
  changedLast.back() = changedLast.back() == '0' ? '1' : '0';
  changedNonce[3] = changedNonce[3] == 'A' ? 'B' : 'A';
  // Another installation: a key of its own is made by its first seal.
  ASSERT_TRUE(SealSecret(other.Path(), "other", "ctx"));
  struct Case {
    const char* name;
    std::string folder, value, context;
    const char* why;  // part of the note
  } cases[] = {
      {"another context", one.Path(), sealed, "ctx2", "changed, or sealed under another"},
      {"a changed digit", one.Path(), changedLast, "ctx", "changed, or sealed under another"},
      {"a changed nonce", one.Path(), changedNonce, "ctx", "changed, or sealed under another"},
      {"another installation's key", other.Path(), sealed, "ctx", "changed, or sealed under another"},
      {"cut short", one.Path(), sealed.substr(0, sealed.size() - 2), "ctx", "changed, or sealed under another"},
      {"odd digit count", one.Path(), sealed.substr(0, sealed.size() - 1), "ctx", "not in the sealed form"},
      {"too short for nonce and tag", one.Path(), "S1:00112233", "ctx", "not in the sealed form"},
      {"not hex", one.Path(), "S1:" + std::string(56, 'G'), "ctx", "not in the sealed form"},
      {"plain text", one.Path(), "plain", "ctx", "not in the sealed form"},
      {"no folder", "", sealed, "ctx", "no folder"},
      {"a folder without a key", one.File("nowhere"), sealed, "ctx", "is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string note;
    EXPECT_FALSE(OpenSecret(c.folder, c.value, c.context, &note).has_value());
    EXPECT_NE(note.find(c.why), std::string::npos) << note;
    EXPECT_EQ(note.find(secret), std::string::npos) << note;
  }
  EXPECT_EQ(SE_Platform::ClassifySealed(""), SE_Platform::SealedForm::Empty);
  EXPECT_EQ(SE_Platform::ClassifySealed("E1:0011"), SE_Platform::SealedForm::Plain);
}

// Threads of this process and other processes seal at once in a folder without a key: one key is made, and
// every value sealed by any of them opens with it.
TEST(SealedSecret, OneKeyWhenManyRaceToMakeIt) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    SE_Test::TempDir dir;
    constexpr int kThreads = 6, kProcesses = 4;
    // Each child seals one value and writes it to a file of its own.
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const auto s = SealSecret(dir.Path(), "child " + std::to_string(p), "ctx");
        if (!s) ::_exit(1);
        SE_Test::WriteWholeFile(dir.File("child" + std::to_string(p)), *s);
        ::_exit(0);
      }
      children.push_back(pid);
    }
    std::vector<std::optional<std::string>> sealed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] { sealed[t] = SealSecret(dir.Path(), "thread " + std::to_string(t), "ctx"); });
    for (auto& t : threads) t.join();
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(sealed[t]);
      EXPECT_EQ(OpenSecret(dir.Path(), *sealed[t], "ctx"), std::optional<std::string>("thread " + std::to_string(t)));
    }
    for (int p = 0; p < kProcesses; ++p)
      EXPECT_EQ(OpenSecret(dir.Path(), SE_Test::ReadWholeFile(dir.File("child" + std::to_string(p))), "ctx"),
                std::optional<std::string>("child " + std::to_string(p)));
    // Nothing but the key and the children's files: no temporary file left, no second key kept aside.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      ++files;
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == SE_Platform::kInstallationKeyFile || name.rfind("child", 0) == 0) << name;
    }
    EXPECT_EQ(files, 1u + kProcesses);
  }
}

TEST(SealedSecret, KeyFilesThatCannotBeUsed) {
  // A key file that cannot be read (here a folder in its place; as root a mode 000 file is readable) is kept:
  // nothing is sealed or opened, and no new key replaces it.
  {
    SE_Test::TempDir dir;
    const std::string sealed = *SealSecret(dir.Path(), "pw", "ctx");
    const std::string key = dir.File(SE_Platform::kInstallationKeyFile);
    fs::rename(key, dir.File("moved"));
    fs::create_directory(key);
    std::string note;
    EXPECT_FALSE(OpenSecret(dir.Path(), sealed, "ctx", &note));
    EXPECT_NE(note.find("cannot read the key file " + key), std::string::npos) << note;
    EXPECT_FALSE(SealSecret(dir.Path(), "pw", "ctx", &note));
    EXPECT_NE(note.find("cannot read the key file " + key), std::string::npos) << note;
    EXPECT_NE(note.find("nothing is sealed"), std::string::npos) << note;
    EXPECT_TRUE(fs::is_directory(key));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
  }
  // A damaged key file (not 32 bytes): opening says so and changes nothing; the next seal keeps it aside,
  // under a name that never replaces an earlier one, and makes a new key.
  {
    SE_Test::TempDir dir;
    const std::string sealed = *SealSecret(dir.Path(), "pw", "ctx");
    const std::string key = dir.File(SE_Platform::kInstallationKeyFile);
    const std::vector<std::string> damage = {"short", std::string(33, 'k'), ""};
    for (size_t i = 0; i < damage.size(); ++i) {
      SCOPED_TRACE(i);
      SE_Test::WriteWholeFile(key, damage[i]);
      std::string note;
      EXPECT_FALSE(OpenSecret(dir.Path(), sealed, "ctx", &note));
      EXPECT_NE(note.find("the key file " + key + " is damaged"), std::string::npos) << note;
      EXPECT_EQ(SE_Test::ReadWholeFile(key), damage[i]);
      const auto again = SealSecret(dir.Path(), "pw", "ctx", &note);
      ASSERT_TRUE(again);
      const std::string kept = i == 0 ? key + ".bad" : key + ".bad." + std::to_string(i + 1);
      EXPECT_NE(note.find("kept as " + kept), std::string::npos) << note;
      EXPECT_EQ(SE_Test::ReadWholeFile(kept), damage[i]);
      EXPECT_EQ(fs::file_size(key), 32u);
      EXPECT_EQ(OpenSecret(dir.Path(), *again, "ctx"), std::optional<std::string>("pw"));
    }
  }
}

}  // namespace
