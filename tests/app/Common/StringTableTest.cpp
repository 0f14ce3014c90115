// The application's string table (resources/Localizable.strings): it reads as a whole (one bad line or a
// key given twice would leave every label showing its key), and it has a text for every key the
// application's sources name, so that no screen shows a key in place of its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Common/SourceLiterals.h"
#include "fakes/PeerProcess.h"
#include "platform/ui/Results.h"
#include "platform/ui/StringTable.h"

namespace UI_Test {
namespace {

// The spans of the arguments of every call of the look-up function: the string-table keys the code asks
// for by name.
std::vector<std::pair<size_t, size_t>> LookupArguments(const std::string& src) {
  std::vector<std::pair<size_t, size_t>> spans;
  static const std::string call = "UILocalizedString(";
  for (size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
    const size_t begin = at + call.size();
    int depth = 1;
    size_t i = begin;
    for (; i < src.size() && depth > 0; ++i) {
      if (src[i] == '(') ++depth;
      if (src[i] == ')') --depth;
      if (src[i] == ',' && depth == 1) break;  // a translator's comment follows
    }
    spans.emplace_back(begin, i);
  }
  return spans;
}

TEST(StringTable, TheBundledTableReadsWhole) {
  const std::string path = SE_Test::PeerProcess::SourceDir() + "/resources/Localizable.strings";
  const std::string text = ReadFile(path);
  ASSERT_FALSE(text.empty()) << path;
  std::map<std::string, std::string> table;
  ASSERT_EQ(PL::ReadStringTable(text, &table), PL::kOK) << "a line does not read, or a key is given twice";
  EXPECT_GT(table.size(), 100u);
  for (const auto& [key, value] : table) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(value.empty());
    EXPECT_NE(value, key);
  }
}

TEST(StringTable, EveryKeyTheApplicationNamesHasAText) {
  const std::string root = SE_Test::PeerProcess::SourceDir();
  std::map<std::string, std::string> table;
  ASSERT_EQ(PL::ReadStringTable(ReadFile(root + "/resources/Localizable.strings"), &table), PL::kOK);

  // Besides what is looked up by name, a literal shaped like the table's keys is one: the code keeps many
  // keys in tables and passes them on (alerts, captions, the kinds of input, device events).
  static const std::regex keyShape(
      "[A-Z][A-Za-z0-9]*(Text|Title|Msg|Message|Header)|(InputType|TBMaple|TBILError|TavraboxAddView)[A-Za-z0-9]+");
  // Literals of that shape that are not texts.
  static const std::set<std::string> notTexts = {
      "ChannelTitle",  // a key of a reminder notification's user information
  };

  std::vector<std::string> missing;
  size_t named = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/app")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string src = ReadFile(entry.path());
    const auto spans = LookupArguments(src);
    for (const Literal& l : Literals(src)) {
      bool lookedUp = false;
      for (const auto& [begin, end] : spans) lookedUp = lookedUp || (l.offset >= begin && l.offset < end);
      const bool shaped = std::regex_match(l.text, keyShape) && !notTexts.count(l.text);
      if (!lookedUp && !shaped) continue;
      ++named;
      if (!table.count(l.text))
        missing.push_back(l.text + " (" + std::filesystem::relative(entry.path(), root).string() + ":" +
                          std::to_string(l.line) + ")");
    }
  }
  EXPECT_GT(named, 300u);  // the scan found the application's keys at all
  EXPECT_TRUE(missing.empty()) << "keys without a text in resources/Localizable.strings:\n"
                               << testing::PrintToString(missing);
}

}  // namespace
}  // namespace UI_Test
