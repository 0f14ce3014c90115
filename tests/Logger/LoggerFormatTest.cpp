// Texts the loggers write without a network: the index records (reading rules, writing, removal, which
// cache files a restored logger may touch), field texts and the generic logger's records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HTTP/HTTPResults.h"
#include "Logger/CacheLogIndex.h"
#include "Logger/LoggerBase.h"
#include "Logger/LoggerGeneric.h"
#include "UAL/Data.h"

namespace {

using namespace SE_Logger;

// Pins down the exact texts of the logger layer by calling its functions directly, with no server
// or file behind them. The index tests go through the functions of CSE_CacheLogIndex and compare
// the parsed records or the text left over. The field tests call CSE_LoggerBase, and the last test
// fills a reference-counted CSE_LoggerRecord and reads its collected text. Text and Desc convert
// between descriptors and std::string by explicit length, so whole contents are compared. The
// tests share no state.
std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }
CSE_UAL_Desc8 Desc(const std::string& s) { return CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size())); }

// A record is up to seven comma-separated fields closed by ";": cache file, server, path, log
// type, suffix text, suffix flag and kind. The row of six faulty-looking records shows which
// fields may be empty: file, server, path, type and suffix flag may not, while an empty suffix
// text or an empty kind is accepted, so only G survives. A garbled record is skipped, but an empty
// one stops the reading.
TEST(LoggerIndex, ReadingRules) {
  struct Case {
    const char* text;
    std::vector<std::string> files;  // cache file names read, in order
  } cases[] = {
      {"F1,S,P,1,,0,0;F2,S,P,1,disconnect_method=4&,1,0;", {"F1", "F2"}},
      {"F,S,P,1,,0;", {"F"}},                                   // six fields: kind 0
      {"F,S,P,1,;", {}},                                        // five fields: skipped
      {"F,S,P,1,,0,0,extra;G,S,P,1,,0,0;", {"G"}},              // eight fields: garbled, skipped
      {"F1,S,P,1,,0,0;;F2,S,P,1,,0,0;", {"F1"}},                // an empty record ends the reading
      {";F1,S,P,1,,0,0;", {}},
      {"F1,S,P,1,,0,0;F2,S,P", {"F1"}},                          // text after the last ";" is no record
      {",S,P,1,,0,0;F,,P,1,,0,0;F,S,,1,,0,0;F,S,P,,,0,0;F,S,P,1,,,0;G,S,P,1,,0,;", {"G"}},
      {"\x01\x02\x03;G,S,P,2,x,1,1;", {"G"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<_CACHE_LOG_INFO_X> got = CSE_CacheLogIndex::ParseIndex(CSE_UAL_Desc8(c.text));
    std::vector<std::string> files;
    for (const auto& r : got) files.push_back(Text(r.m_cacheFile));
    // Only the file names are compared here, which shows which records were kept and in what
    // order. The other fields are checked below.
    EXPECT_EQ(files, c.files) << c.text;
  }

  // Colons and slashes inside a field are ordinary text. The second record has six fields, so its
  // kind has to come out as 0.
  std::vector<_CACHE_LOG_INFO_X> got = CSE_CacheLogIndex::ParseIndex(
      CSE_UAL_Desc8("/d/F,http://h:8080,a/b.gif,2,disconnect_method=4&,1,1;/d/G,S,P,1,,0;"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Text(got[0].m_server), "http://h:8080");
  EXPECT_EQ(Text(got[0].m_path), "a/b.gif");
  EXPECT_EQ(got[0].m_logType, 2u);
  EXPECT_EQ(Text(got[0].m_suffixText), "disconnect_method=4&");
  EXPECT_EQ(got[0].m_suffixFlag, 1u);
  EXPECT_EQ(got[0].m_kind, 1u);
  EXPECT_EQ(Text(got[1].m_suffixText), "");
  EXPECT_EQ(got[1].m_suffixFlag, 0u);
  EXPECT_EQ(got[1].m_kind, 0u);
}

TEST(LoggerIndex, WritingRefusesSeparatorsInTexts) {
  // m_kind keeps its default, which appears as the closing 0 of the written record.
  _CACHE_LOG_INFO_X record;
  record.m_cacheFile = "/d/F";
  record.m_server = "http://h";
  record.m_path = "log";
  record.m_logType = 1;
  record.m_suffixText = "disconnect_method=4&";
  record.m_suffixFlag = 1;
  // The text already in the descriptor must survive, because FormatRecord appends to it.
  CSE_UAL_Desc8 out("prefix;");
  ASSERT_TRUE(CSE_CacheLogIndex::FormatRecord(record, out));
  EXPECT_EQ(Text(out), "prefix;/d/F,http://h,log,1,disconnect_method=4&,1,0;");

  // What is written reads back the same (the garbled "prefix" record before it is skipped).
  std::vector<_CACHE_LOG_INFO_X> back = CSE_CacheLogIndex::ParseIndex(out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(Text(back[0].m_cacheFile), "/d/F");
  EXPECT_EQ(Text(back[0].m_suffixText), "disconnect_method=4&");
  EXPECT_EQ(back[0].m_suffixFlag, 1u);

  // Written unescaped, the comma would give the record eight fields, which the reader skips. The
  // semicolon would cut it into pieces of two and six fields.
  const char* bad[] = {"http://h,x", "http://h;x"};
  for (const char* server : bad) {
    _CACHE_LOG_INFO_X r = record;
    r.m_server = server;
    CSE_UAL_Desc8 text("");
    EXPECT_FALSE(CSE_CacheLogIndex::FormatRecord(r, text)) << server;
    // A refused record must leave nothing half-written behind.
    EXPECT_EQ(text.Length(), 0u);
    // Restores the good server first, so that the path alone causes the second refusal.
    r = record;
    r.m_path = server;
    EXPECT_FALSE(CSE_CacheLogIndex::FormatRecord(r, text)) << server;
  }
}

// A removal cuts from the start of the record through its closing ";" and leaves the rest alone,
// including garbled records and an unfinished tail: "junk;F1,S,P,1,,0,0;x" becomes "junk;x".
TEST(LoggerIndex, RemovalKeepsTheOtherRecordsByteForByte) {
  struct Case {
    const char* text;
    const char* name;
    bool removed;
    const char* after;
  } cases[] = {
      {"F1,S,P,1,,0,0;F2,S,P,1,,0,0;", "F1", true, "F2,S,P,1,,0,0;"},
      {"F1,S,P,1,,0,0;F2,S,P,1,,0,0;", "F2", true, "F1,S,P,1,,0,0;"},
      {"F1,S,P,1,,0,0;", "F1", true, ""},
      {"F1,S,P,1,,0,0;F2,S,P,1,,0,0;", "F3", false, "F1,S,P,1,,0,0;F2,S,P,1,,0,0;"},
      {"F1,S,P,1,,0,0", "F1", false, "F1,S,P,1,,0,0"},  // no closing ";": nothing changes
      {"junk;F1,S,P,1,,0,0;x", "F1", true, "junk;x"},
  };
  for (const Case& c : cases) {
    CSE_UAL_Desc8 text(c.text);
    // RemoveRecord edits the descriptor in place, and its result tells whether a record was cut
    // out.
    EXPECT_EQ(CSE_CacheLogIndex::RemoveRecord(text, CSE_UAL_Desc8(c.name)), c.removed) << c.text;
    EXPECT_EQ(Text(text), c.after) << c.text;
  }
}

TEST(LoggerIndex, OnlyOwnCacheFilesInTheDirectory) {
  // Own names are lower-case hex digits in groups of 8, 4, 8, 4 and 8, which makes 36 characters
  // with the dashes. A GUID has the same length but groups 8, 4, 4, 4 and 12.
  const std::string name = "0a1b2c3d-4e5f-60718293-a4b5-c6d7e8f9";
  struct Case {
    std::string file;
    bool own;
  } cases[] = {
      {"/data/an/" + name, true},
      {"/data/an/" + name + "_Dynamic", false},
      {"/data/an/sub/" + name, false},
      {"/data/other/" + name, false},
      {"/data/an/../an/" + name.substr(6), false},
      {"/data/an/0A1B2C3D-4e5f-60718293-a4b5-c6d7e8f9", false},  // upper case is not ours
      {"/data/an/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", false},  // GUID grouping is not ours
      {"/data/an/0a1b2c3d-4e5f-60718293-a4b5-c6d7e8f", false},
      {"/etc/passwd", false},
      {"", false},
  };
  // In the "../an/" row the name loses its first six characters, so the part after the directory
  // is again 36 long and its length alone cannot give it away.
  for (const Case& c : cases)
    EXPECT_EQ(CSE_CacheLogIndex::IsOwnCacheFile(CSE_UAL_Desc8("/data/an"), Desc(c.file)), c.own) << c.file;
  // An empty directory owns nothing, although joining it with "/" and the name would give exactly
  // this path.
  EXPECT_FALSE(CSE_CacheLogIndex::IsOwnCacheFile(CSE_UAL_Desc8(""), Desc("/" + name)));
}

TEST(LoggerFieldText, ValuesAndEncoding) {
  // Needed only as an object to put into a value: objects have no text form, so those rows must
  // fail.
  SE_Ref<ISE_SMData> data;
  ASSERT_EQ(ISE_SMData::SE_SMNewData(data.Out()), 0);
  CSE_UAL_Desc16 wide("wide text");
  struct Case {
    CSE_SMValue value;
    uint8_t encode;
    SE::SE_Result result;
    // Null where the conversion fails; the output texts are then not checked.
    const char* text;
  } cases[] = {
      {CSE_SMValue(int32_t{-12}), 1, SE_LOGGER_OK, "-12"},
      {CSE_SMValue(uint32_t{5}), 1, SE_LOGGER_OK, "5"},
      {CSE_SMValue(CSE_UAL_Desc8("a b&c")), 1, SE_LOGGER_OK, "a%20b%26c"},
      {CSE_SMValue(CSE_UAL_Desc8("a b&c")), 0, SE_LOGGER_OK, "a b&c"},
      {CSE_SMValue(wide), 1, SE_LOGGER_OK, "wide%20text"},
      {CSE_SMValue(CSE_UAL_Desc8("")), 1, SE_HTTP::SE_HTTP_FAIL, nullptr},  // encoding refuses empty text
      {CSE_SMValue(CSE_UAL_Desc8("")), 0, SE_LOGGER_OK, ""},
      {CSE_SMValue(), 1, SE_LOGGER_FAIL, nullptr},
      {CSE_SMValue(data.Get()), 1, SE_LOGGER_FAIL, nullptr},
      {CSE_SMValue(static_cast<ISE_BaseEx*>(data.Get())), 0, SE_LOGGER_FAIL, nullptr},
  };
  int row = 0;
  for (const Case& c : cases) {
    CSE_UAL_Desc8 name("");
    CSE_UAL_Desc8 value("");
    // The space in the name shows that the encode flag applies to the name as well as to the
    // value.
    EXPECT_EQ(CSE_LoggerBase::ConvertField(CSE_UAL_Desc8("n me"), c.value, c.encode, name, value), c.result) << row;
    if (c.text) {
      EXPECT_EQ(Text(name), c.encode ? "n%20me" : "n me") << row;
      EXPECT_EQ(Text(value), c.text) << row;
    }
    ++row;
  }
  CSE_UAL_Desc8 name("");
  CSE_UAL_Desc8 value("");
  // An empty name fails with the logger's own code, whereas an empty value under encoding fails
  // with the HTTP layer's.
  EXPECT_EQ(CSE_LoggerBase::ConvertField(CSE_UAL_Desc8(""), CSE_SMValue(int32_t{1}), 1, name, value), SE_LOGGER_FAIL);

  EXPECT_EQ(CSE_LoggerBase::CheckForMandatoryFields(CSE_UAL_Desc8("a=1&table_name=x&")), SE_LOGGER_OK);
  // The check is satisfied by "table_name" anywhere in the text, even inside a longer word.
  EXPECT_EQ(CSE_LoggerBase::CheckForMandatoryFields(CSE_UAL_Desc8("xtable_namex")), SE_LOGGER_OK);
  EXPECT_EQ(CSE_LoggerBase::CheckForMandatoryFields(CSE_UAL_Desc8("table=x&name=y&")), SE_LOGGER_FAIL);
  EXPECT_EQ(CSE_LoggerBase::CheckForMandatoryFields(CSE_UAL_Desc8("")), SE_LOGGER_FAIL);
}

TEST(LoggerRecord, FieldsDataAndFlush) {
  _LOG_RECORD_CFG_X config;
  // Adopt takes over the reference GetInstance returns, so the record is released when the SE_Ref
  // goes.
  SE_Ref<CSE_LoggerRecord> record = SE_Ref<CSE_LoggerRecord>::Adopt(CSE_LoggerRecord::GetInstance(config));
  ASSERT_TRUE(record);
  CSE_UAL_Desc8 out("");
  // A record without data answers with a failure, not with an empty text.
  EXPECT_EQ(record->GetLoggedData(out), SE_LOGGER_FAIL);
  EXPECT_EQ(record->SE_LogField(CSE_UAL_Desc8("table_name"), CSE_SMValue(CSE_UAL_Desc8("x y"))), SE_LOGGER_OK);
  EXPECT_EQ(record->SE_LogField(CSE_UAL_Desc8("n"), CSE_SMValue(int32_t{-3})), SE_LOGGER_OK);
  // This call and the next two are refused and must add nothing to the record.
  EXPECT_EQ(record->SE_LogField(CSE_UAL_Desc8("e"), CSE_SMValue(CSE_UAL_Desc8(""))), SE_HTTP::SE_HTTP_FAIL);
  EXPECT_EQ(record->SE_LogField(CSE_UAL_Desc8(""), CSE_SMValue(int32_t{1})), SE_LOGGER_FAIL);
  EXPECT_EQ(record->SE_LogData(CSE_UAL_Desc8("")), SE_LOGGER_FAIL);
  EXPECT_EQ(record->SE_LogData(CSE_UAL_Desc8("raw;")), SE_LOGGER_OK);
  ASSERT_EQ(record->GetLoggedData(out), SE_LOGGER_OK);
  // Each field is written as name, separator, encoded value and terminator; SE_LogData adds its
  // text unchanged.
  EXPECT_EQ(Text(out), "table_name=x%20y&n=-3&raw;");
  EXPECT_EQ(record->SE_FlushData(), SE_LOGGER_OK);
  // The flush emptied the record, so it behaves like a new one.
  EXPECT_EQ(record->GetLoggedData(out), SE_LOGGER_FAIL);

  // Without encoding an empty value is accepted, and other separators are used as given.
  config.m_urlEncode = 0;
  config.m_separator = ":";
  config.m_terminator = "|";
  SE_Ref<CSE_LoggerRecord> plain = SE_Ref<CSE_LoggerRecord>::Adopt(CSE_LoggerRecord::GetInstance(config));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->SE_LogField(CSE_UAL_Desc8("e"), CSE_SMValue(CSE_UAL_Desc8(""))), SE_LOGGER_OK);
  // The space and "&" stay as they are, since encoding is off for this record.
  EXPECT_EQ(plain->SE_LogField(CSE_UAL_Desc8("a b"), CSE_SMValue(CSE_UAL_Desc8("c&d"))), SE_LOGGER_OK);
  ASSERT_EQ(plain->GetLoggedData(out), SE_LOGGER_OK);
  EXPECT_EQ(Text(out), "e:|a b:c&d|");
}

}  // namespace
