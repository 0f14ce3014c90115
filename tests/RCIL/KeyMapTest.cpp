// The key-map reader, and the commands, categories and remote functions it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RCIL/KeyMap.h"
#include "RCIL/RCILResults.h"
#include "RemoteFixtures.h"

namespace {

using namespace SE_RemoteTest;
using namespace SE_RCIL;

// The remote functions of a command, joined with "|".
std::string Functions(const ISE_RemoteCommand& c) {
  // The command hands over a reference, which Adopt takes without adding another. A command with
  // no functions answers null, shown here as an empty string.
  SE_Ref<ISE_TB_RemoteFunctions> f = SE_Ref<ISE_TB_RemoteFunctions>::Adopt(c.GetRemoteFunctions());
  if (!f) return "";
  std::string out;
  for (uint16_t i = 0; i < f->GetFunctionCount(); ++i) {
    CSE_UAL_Desc8 name;
    EXPECT_EQ(f->GetFunctionNameByIndex(i, name), 1);
    out += (i ? "|" : "") + S(name);
  }
  return out;
}

// "code:name/shortcut/icon/functions/next menu" of each command.
std::vector<std::string> Describe(const _KEYMAP_COMMANDS_X& km) {
  std::vector<std::string> out;
  for (const auto& c : km.m_commands)
    out.push_back(std::to_string(c->GetCode()) + ":" + S(c->GetName()) + "/" + S(c->GetShortCut()) + "/" +
                  S(c->GetIcon()) + "/" + Functions(*c) + "/" + S(c->GetNextMenuName()));
  return out;
}

// "category: code code ..." of each category.
std::vector<std::string> Categories(const _KEYMAP_COMMANDS_X& km) {
  std::vector<std::string> out;
  for (const auto& cat : km.m_categories) {
    std::string line = S(cat->GetName()) + ":";
    for (uint16_t i = 0; i < cat->GetCommandCount(); ++i) {
      // Each lookup by index returns a reference the caller owns; adopting it releases it at the
      // end of the pass.
      SE_Ref<ISE_RemoteCommand> c = SE_Ref<ISE_RemoteCommand>::Adopt(cat->GetCommandByIndex(i));
      line += " " + std::to_string(c->GetCode());
    }
    out.push_back(line);
  }
  return out;
}

// Placeholders with code 0 that only take up positions, so that a test can put a real entry at
// index code - 1, where the reader's scan for that code begins.
std::vector<KmEntry> Filler(int n) { return std::vector<KmEntry>(static_cast<size_t>(n), KmEntry{0, "", "", "", "", "", ""}); }

TEST(RemoteKeyMap, CommandsFromEntries) {
  // Indexes 0 to 50: code 4 goes at index 3, code 5 at 4 and code 51 at 50, each exactly where its
  // scan starts.
  std::vector<KmEntry> tuner = Filler(51);
  tuner[3] = {4, "Channel Up", "General", "", "up", "F_CHUP", ""};
  tuner[4] = {5, "Channel Down", "General", "", "", "F_CHDOWN", ""};
  tuner[50] = {51, "Info", "Menus", "", "", "", "INFO"};

  // Code 7 fills indexes 6 and 7. The merged command joins names and functions from both entries,
  // while the shortcut "g" and next menu "X" come from the first and the icon "m" and category
  // "General" from the second, each being empty in the other.
  std::vector<KmEntry> merged = {{1, "Power", "General", "", "", "F_POWER", ""}, {2, "", "", "", "", "", ""},
                                 {3, "", "", "", "", "", ""},                      {4, "", "", "", "", "", ""},
                                 {5, "", "", "", "", "", ""},                      {6, "", "", "", "", "", ""},
                                 {7, "Guide", "", "g", "", "F_PROGUIDE", "X"},    {7, "Menu", "General", "", "m", "F_MENU", ""}};

  std::vector<KmEntry> inOrder;
  for (int k = 1; k <= 5; ++k) inOrder.push_back({k, "K" + std::to_string(k), "", "", "", "", ""});
  // Codes 1 and 3 trade places. The scan for 3 starts at index 2 and only moves forward, so it
  // misses the entry at index 0; the scan for 1 starts at index 0 and still reaches its entry at
  // index 2.
  std::vector<KmEntry> misplaced = inOrder;
  misplaced[2] = {1, "K1", "", "", "", "", ""};
  misplaced[0] = {3, "K3", "", "", "", "", ""};

  // 256 entries (a count that is 0 in eight bits) and 300 entries: every entry is reachable.
  std::vector<KmEntry> many;
  // The mask makes the codes run from 1 to 255 and then 0 at index 255. Code 10 is at index 9, the
  // only entry given a name.
  for (int i = 0; i < 256; ++i) many.push_back({(i + 1) & 0xff, "", "", "", "", "", ""});
  many[9].name = "Ten";
  std::vector<KmEntry> more;
  // Codes 1 to 254 take indexes 0 to 253, and 46 entries of code 255 take 254 to 299. Only the
  // last has a name, so the command appears only if merging runs on past index 255.
  for (int i = 0; i < 254; ++i) more.push_back({i + 1, "", "", "", "", "", ""});
  for (int i = 0; i < 46; ++i) more.push_back({255, i == 45 ? "Last" : "", "", "", "", "", ""});

  const std::vector<uint8_t> tunerCodes(std::begin(kTunerKeyCodes), std::end(kTunerKeyCodes));
  // Expected commands and categories follow the order of the requested codes, not of the map:
  // asking for {7, 1} lists 7 first. In the row with a non-integer "K", the bad entry still counts
  // as a position, which keeps code 2 at index 1.
  struct Case {
    const char* what;
    std::string json;
    std::vector<uint8_t> codes;
    std::vector<std::string> commands;
    std::vector<std::string> categories;
  } cases[] = {
      {"tuner list with entries for 4, 5 and 51 only", KeyMapJson(tuner), tunerCodes,
       {"4:Channel Up//up/F_CHUP/", "5:Channel Down///F_CHDOWN/", "51:Info////INFO"},
       {"General: 4 5", "Menus: 51"}},
      {"consecutive entries of one code merge", KeyMapJson(merged), {7, 1},
       {"7:Guide,Menu/g/m/F_PROGUIDE|F_MENU/X", "1:Power///F_POWER/"},
       {"General: 7 1"}},
      {"the scan starts at the code minus one", KeyMapJson(inOrder), {3, 5}, {"3:K3////", "5:K5////"}, {}},
      {"an entry before its place is never found", KeyMapJson(misplaced), {3, 1}, {"1:K1////"}, {}},
      {"256 entries", KeyMapJson(many), {10}, {"10:Ten////"}, {}},
      {"300 entries", KeyMapJson(more), {255}, {"255:Last////"}, {}},
      {"code 0 starts at the end and makes nothing", KeyMapJson(many), {0}, {}, {}},
      {"codes without entries make nothing", KeyMapJson(inOrder), {9, 200}, {}, {}},
      {"a non-integer \"K\" is skipped", R"({"keymap":{"KM":[{"K":"x","n":"Bad"},{"K":2,"n":"Two"}]}})", {2},
       {"2:Two////"}, {}},
      {"no \"KM\"", R"({"keymap":{}})", {1}, {}, {}},
      {"\"KM\" not an array", R"({"keymap":{"KM":{"K":1,"n":"One"}}})", {1}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _KEYMAP_COMMANDS_X out;
    bool parsed = false;
    CSE_KeyMapReader::Read(reinterpret_cast<const uint8_t*>(c.json.data()), static_cast<uint32_t>(c.json.size()),
                           c.codes.data(), static_cast<uint32_t>(c.codes.size()), out, &parsed);
    // True even when "KM" is missing or is no array: the flag tells whether the text was JSON, not
    // whether it held entries.
    EXPECT_TRUE(parsed);
    EXPECT_EQ(Describe(out), c.commands);
    EXPECT_EQ(Categories(out), c.categories);
  }
}

TEST(RemoteKeyMap, ResultsAndTextThatIsNotJson) {
  const std::string km = KeyMapJson({{1, "One", "", "", "", "", ""}, {2, "Two", "", "", "", "", ""}});
  // The result follows the last code asked for. With {1, 9} the scan for 9 would start at index 8
  // of a two-entry map, so the read fails although code 1 was found and the text parsed. Use the
  // flag, not the result, to tell unreadable text from a missing key.
  struct Case {
    const char* what;
    std::string json;
    std::vector<uint8_t> codes;
    bool parsed;
    bool failed;
  } cases[] = {
      {"the last code found", km, {1, 2}, true, false},
      {"the last code starts past the end", km, {1, 9}, true, true},
      {"no codes: the parser's success", km, {}, true, false},
      {"not JSON", "{\"keymap\":", {1}, false, true},
      {"empty", "", {1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    _KEYMAP_COMMANDS_X out;
    // Starts as the opposite of the expected value, so the reader has to write the flag in both
    // directions.
    bool parsed = !c.parsed;
    const SE::SE_Result r =
        CSE_KeyMapReader::Read(reinterpret_cast<const uint8_t*>(c.json.data()), static_cast<uint32_t>(c.json.size()),
                               c.codes.data(), static_cast<uint32_t>(c.codes.size()), out, &parsed);
    EXPECT_EQ(parsed, c.parsed);
    EXPECT_EQ(SE::SE_Failed(r), c.failed) << std::hex << r;
  }
}

TEST(RemoteCommands, CreationRulesAndFunctions) {
  struct Case {
    const char* what;
    const char* name;
    uint8_t code;
    bool made;
  } creation[] = {
      {"a name and a code", "Power", 1, true},
      {"code 0", "Power", 0, false},
      {"empty name", "", 9, false},
  };
  for (const Case& c : creation) {
    SCOPED_TRACE(c.what);
    SE_Ref<CSE_RemoteCommand> cmd = SE_Ref<CSE_RemoteCommand>::Adopt(
        CSE_RemoteCommand::GetInstance(D8(c.name), D8("p"), D8("i"), D8("F_A"), D8(""), c.code));
    // Without a name or with code 0, creation returns null instead of a half-filled command.
    EXPECT_EQ(static_cast<bool>(cmd), c.made);
  }

  SE_Ref<CSE_RemoteCommand> cmd = SE_Ref<CSE_RemoteCommand>::Adopt(
      CSE_RemoteCommand::GetInstance(D8("Ch Up"), D8("+"), D8("up"), D8("F_CHUP,F_ENTER"), D8("D-PAD"), 4));
  ASSERT_TRUE(cmd);
  SE_Ref<ISE_TB_RemoteFunctions> f = SE_Ref<ISE_TB_RemoteFunctions>::Adopt(cmd->GetRemoteFunctions());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetFunctionCount(), 2);
  struct Index {
    uint16_t index;
    uint8_t found;
    const char* name;
  } indexes[] = {{0, 1, "F_CHUP"}, {1, 1, "F_ENTER"}, {2, 0, "unchanged"}, {900, 0, "unchanged"}};
  for (const Index& i : indexes) {
    SCOPED_TRACE(i.index);
    // Preset so that the index 2 and 900 rows can show that a failed lookup leaves the caller's
    // text alone.
    CSE_UAL_Desc8 out("unchanged");
    EXPECT_EQ(f->GetFunctionNameByIndex(i.index, out), i.found);
    EXPECT_EQ(S(out), i.name);
  }
  // Every call splits afresh: a second object answers the same.
  SE_Ref<ISE_TB_RemoteFunctions> again = SE_Ref<ISE_TB_RemoteFunctions>::Adopt(cmd->GetRemoteFunctions());
  ASSERT_TRUE(again);
  // The first object is still held here, so its address cannot have been reused and different
  // pointers do mean different objects.
  EXPECT_NE(again.Get(), f.Get());
  EXPECT_EQ(again->GetFunctionCount(), 2);
  EXPECT_TRUE(cmd->HasFunction(D8("F_ENTER")));
  // Functions match by whole comma-separated piece: "F_CH" is only the start of "F_CHUP" and is
  // refused, as is an empty name.
  EXPECT_FALSE(cmd->HasFunction(D8("F_CH")));
  EXPECT_FALSE(cmd->HasFunction(D8("")));

  // Empty texts: no functions object, and renaming with an empty text keeps the old text.
  SE_Ref<CSE_RemoteCommand> bare =
      SE_Ref<CSE_RemoteCommand>::Adopt(CSE_RemoteCommand::GetInstance(D8("Bare"), D8(""), D8(""), D8(""), D8(""), 2));
  EXPECT_EQ(bare->GetRemoteFunctions(), nullptr);
  EXPECT_EQ(CSE_TB_RemoteFunctions::GetInstance(D8("")), nullptr);
  // Ignoring an empty name keeps the creation rule in force afterwards: a command never loses its
  // name.
  bare->SetCommandName(D8(""));
  bare->SetShortcut(D8(""));
  EXPECT_EQ(S(bare->GetName()), "Bare");
  bare->SetCommandName(D8("Renamed"));
  bare->SetShortcut(D8("r"));
  EXPECT_EQ(S(bare->GetName()), "Renamed");
  EXPECT_EQ(S(bare->GetShortCut()), "r");
  // Names and shortcuts match whole or by one of their comma-separated pieces.
  SE_Ref<CSE_RemoteCommand> both = SE_Ref<CSE_RemoteCommand>::Adopt(
      CSE_RemoteCommand::GetInstance(D8("Guide,Menu"), D8("g,m"), D8(""), D8(""), D8(""), 7));
  for (const char* n : {"Guide,Menu", "Guide", "Menu"}) EXPECT_TRUE(both->NameMatches(D8(n))) << n;
  // "Guide," is neither the whole text nor one of its pieces, since the comma belongs to no piece.
  for (const char* n : {"Gui", "Guide,", ""}) EXPECT_FALSE(both->NameMatches(D8(n))) << n;
  EXPECT_TRUE(both->ShortcutMatches(D8("m")));
}

TEST(RemoteCommands, CategoriesHoldTheirCommands) {
  EXPECT_EQ(CSE_RemoteCategory::GetInstance(D8("")), nullptr);
  SE_Ref<CSE_RemoteCategory> cat = SE_Ref<CSE_RemoteCategory>::Adopt(CSE_RemoteCategory::GetInstance(D8("General")));
  ASSERT_TRUE(cat);
  // A null command is refused and not counted; the count is 2 after the two real ones below.
  EXPECT_EQ(cat->AppendCommand(nullptr), SE_RCIL_FAIL);
  SE_Ref<CSE_RemoteCommand> a =
      SE_Ref<CSE_RemoteCommand>::Adopt(CSE_RemoteCommand::GetInstance(D8("A"), D8(""), D8(""), D8(""), D8(""), 1));
  SE_Ref<CSE_RemoteCommand> b =
      SE_Ref<CSE_RemoteCommand>::Adopt(CSE_RemoteCommand::GetInstance(D8("B"), D8(""), D8(""), D8(""), D8(""), 2));
  EXPECT_EQ(cat->AppendCommand(a.Get()), SE_RCIL_OK);
  EXPECT_EQ(cat->AppendCommand(b.Get()), SE_RCIL_OK);
  EXPECT_EQ(a->SE_RefCount(), 2);  // the category holds one
  EXPECT_EQ(cat->GetCommandCount(), 2);
  EXPECT_EQ(cat->GetCommandByIndex(2), nullptr);  // the count itself is out of range
  SE_Ref<ISE_RemoteCommand> second = SE_Ref<ISE_RemoteCommand>::Adopt(cat->GetCommandByIndex(1));
  // Both sides are compared as the interface type, because a cast between a class and its base may
  // change the pointer's value.
  EXPECT_EQ(second.Get(), static_cast<ISE_RemoteCommand*>(b.Get()));
  cat.Reset();
  // Measured on the first command because the second is still held by the reference taken from the
  // category above.
  EXPECT_EQ(a->SE_RefCount(), 1);  // released with the category
}

}  // namespace
