// The text of the cache-file index "{340333D2-EF60-4273-9813-24BEFC2BE6A9}.dat".
//
// The index is plain 8-bit text without header, line ends or terminating byte. Each record is seven
// fields joined by "," and closed by ";":
//   cache file name, server, path, log type, suffix text, suffix flag, kind
// e.g. "<dir>/<name>,http://host,analytics.gif,1,disconnect_method=4&,1,0;". Nothing is escaped, so a
// record whose texts contain "," or ";" cannot be written (it would corrupt its neighbours).
//
// Reading: the text is split at ";" from the start; an empty record ends the reading, and text after the
// last ";" is ignored. In a record fields 1-4 and 6 must be present and non-empty, field 5 may be empty,
// field 7 may be missing or empty (kind 0); a record with more than seven fields is garbled. A record
// breaking these rules is skipped (it stays in the file).
#pragma once

#include <cstdint>
#include <vector>

#include "Logger/Logger.h"
#include "UAL/Desc.h"

namespace SE_Logger {

class CSE_CacheLogIndex {
 public:
  // Name of the index file inside the analytics directory.
  static constexpr const char* kIndexFileName = "{340333D2-EF60-4273-9813-24BEFC2BE6A9}.dat";
  // Suffix of a field logger's dynamic file: the cache file's path followed by it.
  static constexpr const char* kDynamicSuffix = "_Dynamic";
  // Length of the identifier text naming a cache file: 8-4-8-4-8 lower-case hexadecimal digits.
  static constexpr uint32_t kCacheNameLength = 36;

  // Appends the record's text to out. False (out unchanged) when a text field contains "," or ";".
  static bool FormatRecord(const _CACHE_LOG_INFO_X& record, CSE_UAL_Desc8& out);

  // Reads one record (the bytes between two ";", without them) by the reading rules. False when it
  // breaks them; out is then unspecified.
  static bool ParseRecord(const char* text, uint32_t len, _CACHE_LOG_INFO_X& out);

  // Reads every record of an index text in file order; records that break the rules are skipped.
  static std::vector<_CACHE_LOG_INFO_X> ParseIndex(const CSE_UAL_Desc8& text);

  // Removes from text the record found at the first occurrence of cacheFile, up to and including the
  // next ";". False (text unchanged) when the name or that ";" is not found.
  static bool RemoveRecord(CSE_UAL_Desc8& text, const CSE_UAL_Desc8& cacheFile);

  // True when cacheFile names a logger cache file directly inside directory: directory + "/" + the
  // 36-character identifier text (lower-case hexadecimal digits grouped 8-4-8-4-8 by "-").
  static bool IsOwnCacheFile(const CSE_UAL_Desc8& directory, const CSE_UAL_Desc8& cacheFile);
};

}  // namespace SE_Logger
