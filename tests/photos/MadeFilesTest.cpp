// The test media made once per build (support/MadeOnce.h), with the shell as the program: a set is made once
// and then found, a changed recipe gets a folder of its own, a failed program leaves nothing behind, a round
// reads what an earlier one made, and makers at once each write their own part and leave one whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/MadeOnce.h"
#include "support/TempDir.h"

namespace {

using SE_Test::MadeFiles;
using SE_Test::ReadWholeFile;
using SE_Test::Recipe;

// A shell recipe: script runs with "$0" the path it writes and "$1" the log it appends a line to per run.
Recipe Shell(const std::string& name, const std::string& script, const std::string& log) {
  return Recipe{name, {"sh", "-c", "echo run >> \"$1\"; " + script, "@OUT@", log}};
}

size_t Runs(const std::string& log) {
  const std::string text = ReadWholeFile(log);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MadeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* b = std::getenv("SE_BUILD_DIR")) m_saved = b, m_had = true;
    setenv("SE_BUILD_DIR", m_build.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_had)
      setenv("SE_BUILD_DIR", m_saved.c_str(), 1);
    else
      unsetenv("SE_BUILD_DIR");
  }
  std::string Log() const { return m_scratch.File("runs.log"); }

  SE_Test::TempDir m_build, m_scratch;
  std::string m_saved;
  bool m_had = false;
};

TEST_F(MadeFilesTest, MadeOnceThenFoundAndAChangedRecipeGetsItsOwnFolder) {
  const std::vector<std::vector<Recipe>> rounds = {{Shell("a.txt", "printf one > \"$0\"", Log())}};
  const MadeFiles first("area", rounds);
  ASSERT_TRUE(first.Ok());
  EXPECT_EQ(std::filesystem::path(first.Dir()).parent_path(), std::filesystem::path(m_build.Path()) / "area");
  EXPECT_EQ(ReadWholeFile(first.Path("a.txt")), "one");
  const MadeFiles again("area", rounds);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Dir(), first.Dir());
  EXPECT_EQ(Runs(Log()), 1u);  // found, not made again
  const MadeFiles changed("area", {{Shell("a.txt", "printf two > \"$0\"", Log())}});
  ASSERT_TRUE(changed.Ok());
  EXPECT_NE(changed.Dir(), first.Dir());
  EXPECT_EQ(ReadWholeFile(changed.Path("a.txt")), "two");
  EXPECT_EQ(ReadWholeFile(first.Path("a.txt")), "one");
  EXPECT_EQ(Runs(Log()), 2u);
}

TEST_F(MadeFilesTest, AnInputsBytesJoinTheDigest) {
  const std::string input = m_scratch.File("input");
  SE_Test::WriteWholeFile(input, "first");
  const std::vector<std::vector<Recipe>> rounds = {{Shell("copy", "cat \"$2\" > \"$0\"", Log())}};
  auto withInput = rounds;
  withInput[0][0].argv.push_back(input);
  const MadeFiles before("area", withInput, {input});
  ASSERT_TRUE(before.Ok());
  SE_Test::WriteWholeFile(input, "second");
  const MadeFiles after("area", withInput, {input});
  ASSERT_TRUE(after.Ok());
  EXPECT_NE(after.Dir(), before.Dir());
  EXPECT_EQ(ReadWholeFile(before.Path("copy")), "first");
  EXPECT_EQ(ReadWholeFile(after.Path("copy")), "second");
}

TEST_F(MadeFilesTest, AFailedProgramLeavesNothingAndIsTriedAgain) {
  const std::vector<std::vector<Recipe>> rounds = {
      {Shell("good", "printf g > \"$0\"", Log()), Shell("bad", "printf half > \"$0\"; exit 3", Log())},
      {Shell("later", "printf l > \"$0\"", Log())}};
  const MadeFiles failed("area", rounds);
  EXPECT_FALSE(failed.Ok());
  // The good file of the round is kept; no part of the bad one, and the next round did not run.
  EXPECT_EQ(Entries(failed.Dir()), std::vector<std::string>{"good"});
  EXPECT_EQ(Runs(Log()), 2u);
  const MadeFiles retried("area", rounds);
  EXPECT_FALSE(retried.Ok());
  EXPECT_EQ(Runs(Log()), 3u);  // only the bad one ran again
}

TEST_F(MadeFilesTest, ARoundReadsWhatAnEarlierOneMadeAndAFolderIsMadeWhole) {
  const MadeFiles made("area", {{Shell("base", "printf base > \"$0\"", Log())},
                                {Recipe{"copy", {"sh", "-c", "cat \"$1\" > \"$0\"", "@OUT@", "@/base"}},
                                 Recipe{"pieces/", {"sh", "-c", "printf 1 > \"$0/p1\"; printf 2 > \"$0/p2\"", "@OUT@"}}}});
  ASSERT_TRUE(made.Ok());
  EXPECT_EQ(ReadWholeFile(made.Path("copy")), "base");
  EXPECT_EQ(Entries(made.Path("pieces")), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(Entries(made.Dir()), (std::vector<std::string>{"base", "copy", "pieces"}));
}

// Two makers of one set at once (threads of this process, as processes of a build would be): each writes a
// part of its own, held half written until both parts exist, and the set ends with one whole file.
TEST_F(MadeFilesTest, MakersAtOnceWriteTheirOwnPartsAndLeaveOneWholeFile) {
  const std::string go = m_scratch.File("go");
  // The program writes half, waits (bounded) for the go file, then writes the rest.
  const std::vector<std::vector<Recipe>> rounds = {
      {Shell("whole", "printf first > \"$0\"; i=0; while [ ! -e '" + go +
                          "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; printf second >> \"$0\"",
             Log())}};
  bool ok[2] = {false, false};
  std::string dir[2];
  std::vector<std::thread> makers;
  for (int i = 0; i < 2; ++i)
    makers.emplace_back([&, i] {
      const MadeFiles made("area", rounds);
      ok[i] = made.Ok();
      dir[i] = made.Dir();
    });
  // Both parts exist before either program may end.
  const std::string area = m_build.Path() + "/area";
  const auto parts = [&] {
    size_t n = 0;
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator(area, ec))
      for (const std::string& name : Entries(d.path().string())) n += name.starts_with("part");
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (parts() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(parts(), 2u);
  SE_Test::WriteWholeFile(go, "");
  for (auto& t : makers) t.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
  ASSERT_EQ(dir[0], dir[1]);
  EXPECT_EQ(ReadWholeFile(dir[0] + "/whole"), "firstsecond");
  EXPECT_EQ(Entries(dir[0]), std::vector<std::string>{"whole"});
  EXPECT_EQ(Runs(Log()), 2u);
}

}  // namespace
