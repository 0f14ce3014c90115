/*
 * Converts cache-file records to and from index text and edits that text in memory. FormatRecord
 * writes the fields in the order ParseRecord reads them, so a change to one must be matched in the
 * other. ParseIndex cuts a whole text at ";" and hands each piece to ParseRecord, which cuts it at
 * ",". Nothing here opens a file or keeps state between calls.
 */
#include "Logger/CacheLogIndex.h"

#include <cstring>
#include <string>

namespace SE_Logger {
namespace {

bool HasSeparator(const CSE_UAL_Desc8& text) {
  for (uint32_t i = 0; i < text.Length(); ++i) {
    char c = text.Data()[i];
    if (c == ',' || c == ';') return true;
  }
  return false;
}

CSE_UAL_Desc8 Field(const std::string& s) { return CSE_UAL_Desc8(s.data(), static_cast<uint32_t>(s.size())); }

}  // namespace

bool CSE_CacheLogIndex::FormatRecord(const _CACHE_LOG_INFO_X& record, CSE_UAL_Desc8& out) {
  // All four texts are checked before the first append, so a refusal cannot leave half a record in
  // out. The numeric fields need no check, as "%u" prints only digits.
  if (HasSeparator(record.m_cacheFile) || HasSeparator(record.m_server) || HasSeparator(record.m_path) ||
      HasSeparator(record.m_suffixText))
    return false;
  // The largest 32-bit value, 4294967295, takes 10 digits and a terminator, 11 of the 16 bytes.
  char number[16];
  out += record.m_cacheFile;
  out += ",";
  out += record.m_server;
  out += ",";
  out += record.m_path;
  out += ",";
  CSE_UAL_Desc8::SE_SnPrintf(number, sizeof number, "%u", record.m_logType);
  out += number;
  out += ",";
  out += record.m_suffixText;
  out += ",";
  CSE_UAL_Desc8::SE_SnPrintf(number, sizeof number, "%u", static_cast<uint32_t>(record.m_suffixFlag));
  out += number;
  out += ",";
  CSE_UAL_Desc8::SE_SnPrintf(number, sizeof number, "%u", record.m_kind);
  out += number;
  out += ";";
  return true;
}

bool CSE_CacheLogIndex::ParseRecord(const char* text, uint32_t len, _CACHE_LOG_INFO_X& out) {
  std::vector<std::string> fields;
  std::string field;
  for (uint32_t i = 0; i < len; ++i) {
    if (text[i] == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // The last field has no "," after it, so it is added here. A piece ending in "," thus gets an
  // empty last field: "f,s,p,1,,0," gives seven, with the fifth and seventh empty, and is
  // accepted.
  fields.push_back(field);
  if (fields.size() < 6 || fields.size() > 7) return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u})
    if (fields[i].empty()) return false;
  out.m_cacheFile = Field(fields[0]);
  out.m_server = Field(fields[1]);
  out.m_path = Field(fields[2]);
  out.m_logType = static_cast<uint32_t>(CSE_UAL_Desc8::SE_Atoi(fields[3].c_str()));
  out.m_suffixText = Field(fields[4]);
  out.m_suffixFlag = static_cast<uint8_t>(CSE_UAL_Desc8::SE_Atoi(fields[5].c_str()));
  out.m_kind = fields.size() == 7 && !fields[6].empty()
                   ? static_cast<uint32_t>(CSE_UAL_Desc8::SE_Atoi(fields[6].c_str()))
                   : SE_CACHE_LOG_FIELD;
  return true;
}

std::vector<_CACHE_LOG_INFO_X> CSE_CacheLogIndex::ParseIndex(const CSE_UAL_Desc8& text) {
  std::vector<_CACHE_LOG_INFO_X> records;
  const char* p = text.Data();
  uint32_t len = text.Length();
  uint32_t start = 0;
  while (p && start < len) {
    const void* semi = std::memchr(p + start, ';', len - start);
    if (!semi) break;  // text after the last ";" is not a record
    // Offset of the ";" from the start of the whole text, not from this record.
    uint32_t end = static_cast<uint32_t>(static_cast<const char*>(semi) - p);
    if (end == start) break;  // an empty record ends the reading
    _CACHE_LOG_INFO_X record;
    if (ParseRecord(p + start, end - start, record)) records.push_back(std::move(record));
    start = end + 1;
  }
  return records;
}

bool CSE_CacheLogIndex::RemoveRecord(CSE_UAL_Desc8& text, const CSE_UAL_Desc8& cacheFile) {
  if (cacheFile.Length() == 0) return false;
  int32_t at = text.Find(cacheFile.Data(), cacheFile.Length());
  if (at < 0) return false;
  uint32_t pos = static_cast<uint32_t>(at);
  const void* semi = std::memchr(text.Data() + pos, ';', text.Length() - pos);
  if (!semi) return false;
  // First byte past the record's ";". With pos 10 and the ";" at 19, after is 20, so bytes 0-9 and
  // those from 20 on are kept.
  uint32_t after = static_cast<uint32_t>(static_cast<const char*>(semi) - text.Data()) + 1;
  CSE_UAL_Desc8 joined("");
  if (pos > 0) joined.Append(text.Data(), pos);
  if (after < text.Length()) joined.Append(text.Data() + after, text.Length() - after);
  text = joined;
  return true;
}

bool CSE_CacheLogIndex::IsOwnCacheFile(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8& cacheFile) {
  uint32_t dirLen = directory.Length();
  // The exact length is checked first, which keeps the reads below in bounds: a directory of 10
  // characters needs a name of 10 + 1 + 36 = 47.
  if (dirLen == 0 || cacheFile.Length() != dirLen + 1 + kCacheNameLength) return false;
  if (std::memcmp(cacheFile.Data(), directory.Data(), dirLen) != 0 || cacheFile.Data()[dirLen] != '/') return false;
  const char* name = cacheFile.Data() + dirLen + 1;
  for (uint32_t i = 0; i < kCacheNameLength; ++i) {
    char c = name[i];
    // The dashes follow groups of 8, 4, 8 and 4 digits, and the last 8 digits fill positions 28 to
    // 35.
    bool dash = i == 8 || i == 13 || i == 22 || i == 27;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace SE_Logger
