// System sounds: short sound files registered once and played on demand, such as a key's click.
//
// Headless: nothing is heard. Create() registers a readable file and gives it an id (0 for a path that is
// empty or names no readable regular file, so the caller stays silent); Play() records the play of a
// registered id; Dispose() forgets the id. Tests read what was played, in order. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PL {

class SystemSound {
 public:
  using Id = uint32_t;  // 0: no sound

  // A new id for the file at path, or 0 when it cannot be read.
  static Id Create(const std::string& path);
  // Records one play; false (nothing recorded) for an id that is not registered.
  static bool Play(Id id);
  // Forgets the id; false when it was not registered.
  static bool Dispose(Id id);

  // For tests: ids registered now, the plays of one id, and every play's file path in order.
  static size_t RegisteredCount();
  static uint64_t PlayCount(Id id);
  static std::vector<std::string> Played();
  // Forgets every id and every play.
  static void Reset();
};

}  // namespace PL
