// Layout lists of the bundle and rectangles made to follow the screen.
#include "Common/UILayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/Common/CommonFixture.h"
#include "app/Common/SourceLiterals.h"
#include "fakes/PeerProcess.h"
#include "platform/ui/Results.h"

namespace UI_Test {
namespace {

class UILayoutTest : public CommonTest {
 protected:
  void WriteLists() const {
    WriteResource("Size.plist", R"({
      "UIOptionsBarView": {"FrameBounds": {"XOffset": 10, "YOffset": 20.5, "Width": 300, "Height": 40},
                           "Name": "phone"},
      "UIHelpView": {"ViewRect": {"XOffset": 1, "Width": 2}},
      "NotADict": 5
    })");
    WriteResource("Size_iPad.plist", R"({"UIOptionsBarView": {"Name": "tablet"}})");
  }
};

TEST_F(UILayoutTest, ListChoiceFollowsTheScreen) {
  struct Case {
    double width, height;
    const char* list;
  };
  const Case cases[] = {
      {320, 480, "Size"},      {320, 568, "Size"},  // the tall phone uses the phone list
      {768, 1024, "Size_iPad"}, {1024, 768, "Size"},  // only the portrait tablet bounds name the tablet list
      {500, 500, "Size_iPad"}, {640, 960, "Size"},  {0, 0, "Size"}, {0, 480, "Size"},
  };
  WriteLists();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    SetScreen(c.width, c.height);
    EXPECT_EQ(UIGetLayoutListName(), c.list);
    const PL::Value dict = UIGetViewDict("UIOptionsBarView");
    ASSERT_TRUE(dict.IsDict());
    ASSERT_NE(dict.Find("Name"), nullptr);
    EXPECT_EQ(dict.Find("Name")->AsString(), std::string(c.list) == "Size" ? "phone" : "tablet");
  }
}

TEST_F(UILayoutTest, ViewDictIsACopyAndEmptyWhenMissing) {
  WriteLists();
  PL::Value dict = UIGetViewDict("UIOptionsBarView");
  dict.Set("Name", PL::Value("changed"));
  EXPECT_EQ(UIGetViewDict("UIOptionsBarView").Find("Name")->AsString(), "phone");

  for (const char* name : {"NoSuchView", "NotADict", ""}) {
    SCOPED_TRACE(name);
    const PL::Value empty = UIGetViewDict(name);
    EXPECT_TRUE(empty.IsDict());
    EXPECT_TRUE(empty.Members().empty());
  }
}

TEST_F(UILayoutTest, ViewDictWithoutOrWithABrokenList) {
  EXPECT_TRUE(UIGetViewDict("UIOptionsBarView").IsDict());
  EXPECT_TRUE(UIGetViewDict("UIOptionsBarView").Members().empty());
  WriteResource("Size.plist", "{\"UIOptionsBarView\": {");
  EXPECT_TRUE(UIGetViewDict("UIOptionsBarView").IsDict());
  EXPECT_TRUE(UIGetViewDict("UIOptionsBarView").Members().empty());
  WriteResource("Size.plist", "[1, 2]");
  EXPECT_TRUE(UIGetViewDict("UIOptionsBarView").Members().empty());
}

TEST_F(UILayoutTest, ListIsReadAtEachCall) {
  WriteResource("Size.plist", R"({"V": {"Name": "one"}})");
  EXPECT_EQ(UIGetViewDict("V").Find("Name")->AsString(), "one");
  WriteResource("Size.plist", R"({"V": {"Name": "two"}})");
  EXPECT_EQ(UIGetViewDict("V").Find("Name")->AsString(), "two");
}

TEST_F(UILayoutTest, RectFromEntries) {
  struct Case {
    const char* entry;  // JSON of the control entry, or null for none
    PL::Rect rect;
  };
  const Case cases[] = {
      {nullptr, PL::Rect()},
      {R"({"XOffset": 10, "YOffset": 20.5, "Width": 300, "Height": 40})", PL::Rect(10, 20.5, 300, 40)},
      {R"({"XOffset": 1, "Width": 2})", PL::Rect(1, 0, 2, 0)},  // missing numbers read as 0
      {R"({})", PL::Rect()},
      {R"({"XOffset": "12", "YOffset": true, "Width": null, "Height": [1]})", PL::Rect()},  // not numbers
      {R"({"XOffset": -5, "YOffset": 1e3, "Width": 0.25, "Height": 9007199254740993})",
       PL::Rect(-5, 1000, 0.25, 9007199254740992.0)},
      {R"([1, 2, 3, 4])", PL::Rect()},  // not a dictionary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry : "none");
    PL::Value entry;
    if (c.entry) {
      ASSERT_EQ(PL::ReadPropertyList(c.entry, &entry), 0);
    }
    EXPECT_EQ(UIGetRectFromDictionary(c.entry ? &entry : nullptr), c.rect);
  }
}

TEST_F(UILayoutTest, RectFromAnEntryOfTheList) {
  WriteLists();
  SetScreen(320, 568);
  const PL::Value dict = UIGetViewDict("UIOptionsBarView");
  EXPECT_EQ(UIGetRectFromDictionary(dict.Find("FrameBounds")), PL::Rect(10, 20.5, 300, 40));
  EXPECT_EQ(UIGetRectFromDictionary(dict.Find("FrameBounds"), EControlAlignmentRight), PL::Rect(98, 20.5, 300, 40));
  EXPECT_EQ(UIGetRectFromDictionary(dict.Find("NoSuchControl"), EControlAlignmentCenter), PL::Rect(44, 0, 0, 0));
}

TEST_F(UILayoutTest, AdjustedRectTable) {
  struct Case {
    double width, height;  // portrait bounds of the main screen
    int32_t alignment;
    PL::Rect expected;
  };
  const PL::Rect r(10, 20, 100, 40);
  const double s568 = 568.0 / 480, s1024 = 1024.0 / 480;
  const Case cases[] = {
      // 480 x 320: nothing moves.
      {320, 480, 0, r}, {320, 480, 1, r}, {320, 480, 2, r}, {320, 480, 3, r}, {320, 480, 4, r}, {320, 480, 5, r},
      // 568 x 320: 88 points more width, none more height.
      {320, 568, 0, r},
      {320, 568, 1, PL::Rect(98, 20, 100, 40)},
      {320, 568, 2, r},
      {320, 568, 3, r},
      {320, 568, 4, PL::Rect(54, 20, 100, 40)},
      {320, 568, 5, PL::Rect(10 * s568, 20, 100 * s568, 40)},
      // 1024 x 768: 544 more width, 448 more height; the height scales by 2.4.
      {768, 1024, 0, r},
      {768, 1024, 1, PL::Rect(554, 20, 100, 40)},
      {768, 1024, 2, r},
      {768, 1024, 3, PL::Rect(10, 468, 100, 40)},
      {768, 1024, 4, PL::Rect(282, 244, 100, 40)},
      {768, 1024, 5, PL::Rect(10 * s1024, 20, 100 * s1024, 40 * 2.4)},
      // Bounds given the other way round give the same result (longer and shorter side).
      {1024, 768, 4, PL::Rect(282, 244, 100, 40)},
      // Alignments outside the table leave the rectangle as it is.
      {768, 1024, -1, r}, {768, 1024, 6, r}, {768, 1024, INT32_MAX, r}, {768, 1024, INT32_MIN, r},
      // Without a screen both sides are 0.
      {0, 0, 1, PL::Rect(-470, 20, 100, 40)},
      {0, 0, 5, PL::Rect(0, 20, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", alignment " + std::to_string(c.alignment));
    SetScreen(c.width, c.height);
    const PL::Rect got = getAdjustedRectForControl(r, c.alignment);
    EXPECT_DOUBLE_EQ(got.X(), c.expected.X());
    EXPECT_DOUBLE_EQ(got.Y(), c.expected.Y());
    EXPECT_DOUBLE_EQ(got.Width(), c.expected.Width());
    EXPECT_DOUBLE_EQ(got.Height(), c.expected.Height());
  }
}

TEST_F(UILayoutTest, FilePathInTheBundle) {
  EXPECT_EQ(UIGetFilePathForMainBundle("Default.spr"), Resource("Default.spr"));
  EXPECT_EQ(UIGetFilePathForMainBundle("Segment0.h264"), Resource("Segment0.h264"));
  for (const char* unsafe : {"", ".", "..", "../TPMData.dat", "a/b", "a\\b"}) {
    SCOPED_TRACE(unsafe);
    EXPECT_EQ(UIGetFilePathForMainBundle(unsafe), "");
  }
}

// The names of the bundled layout list: its view classes (the top level) and every entry below them, at any
// depth (a screen may read an entry nested in another's).
void CollectEntries(const PL::Value& v, bool top, std::set<std::string>& classes, std::set<std::string>& entries) {
  if (!v.IsDict()) return;
  for (const auto& [name, member] : v.Members()) {
    (top ? classes : entries).insert(name);
    CollectEntries(member, false, classes, entries);
  }
}

// Every layout entry the application's code asks for is in the bundled list "Size": a missing one reads as a
// zero rectangle or a default, and what it places is not seen (a message drawn nowhere). Found by scanning
// the sources: the class names given to UIGetViewDict, the names given to the layout readers (a rectangle
// from an entry's Find, the screens' RectOf, LayoutRect, Entry and Number), and every literal shaped like a
// rectangle entry ("...Rect", "...Frame", "...Bounds"), which the code also keeps in tables.
TEST(UILayoutList, EveryLayoutEntryTheApplicationAsksForIsInTheBundledList) {
  const std::string root = SE_Test::PeerProcess::SourceDir();
  PL::Value list;
  ASSERT_EQ(PL::ReadPropertyList(ReadFile(root + "/resources/Size.plist"), &list), PL::kOK);
  std::set<std::string> classes, entries;
  CollectEntries(list, true, classes, entries);

  static const std::regex classCall(R"(UIGetViewDict\(\s*$)");
  static const std::regex reader(
      R"((UIGetRectFromDictionary\(\s*[\w.>\-]+\.Find|\b(RectOf|LayoutRect)\(\s*[\w.>\-]+\s*,|\bEntry\(\s*([\w.>\-]+\s*,)?|\bNumber)\(?\s*$)");
  static const std::regex rectShape("[A-Z][A-Za-z0-9]*(Rect|Frame|Bounds)");
  std::vector<std::string> missing;
  size_t named = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(root + "/app")) {
    const std::string ext = file.path().extension().string();
    if (!file.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string src = ReadFile(file.path());
    for (const Literal& l : Literals(src)) {
      // What the literal is an argument of: the code just before it.
      const size_t from = l.offset > 80 ? l.offset - 80 : 0;
      const std::string before = src.substr(from, l.offset - from);
      const bool isClass = std::regex_search(before, classCall);
      const bool isEntry = !isClass && (std::regex_search(before, reader) || std::regex_match(l.text, rectShape));
      if (!isClass && !isEntry) continue;
      ++named;
      if (!(isClass ? classes : entries).count(l.text))
        missing.push_back(std::string(isClass ? "view class " : "entry ") + l.text + " (" +
                          std::filesystem::relative(file.path(), root).string() + ":" + std::to_string(l.line) + ")");
    }
  }
  EXPECT_GT(named, 150u);  // the scan found the application's layout entries at all
  EXPECT_TRUE(missing.empty()) << "asked for and missing from resources/Size.plist:\n" << testing::PrintToString(missing);
}

}  // namespace
}  // namespace UI_Test
