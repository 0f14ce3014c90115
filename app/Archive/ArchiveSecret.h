// Secrets kept in the settings archive (the account password) are never stored as they were typed: they
// are sealed under the key of this installation (platform/SealedSecret.h), kept in a file of its own in the
// documents folder (kKeyFileName), the same key that seals the engine's account credentials file.
//
// The name of the member the secret belongs to is authenticated with it, so a sealed value cannot be moved
// to another member. A value that is not in the sealed form is a plain text (an archive written before
// secrets were sealed); the caller reads it as it is and writes the archive back sealed.
//
// A value that cannot be opened (changed, sealed under another key, its key file missing or damaged) or
// sealed is dropped, and the program says so (Archive/ArchiveNotice.h). While the key file is there but cannot
// be read (permission, I/O, something else in its place), a sealed value is kept as it was stored: it opens
// again once the key can be read, so it is never dropped or written over meanwhile. Main thread (the
// archive's).
#pragma once

#include <optional>
#include <string>

#include "platform/SealedSecret.h"

namespace NUIArchiveSecret {

constexpr const char* kKeyFileName = SE_Platform::kInstallationKeyFile;
constexpr const char* kPrefix = SE_Platform::kSealedPrefix;

enum class Form { Empty, Sealed, Plain };

// What a stored value is.
Form Classify(const std::string& stored);
// The sealed form of plain for member; none when no key can be read or made (the caller then stores
// nothing rather than the plain text). An empty text seals to an empty text. kept (when not empty) is the
// sealed value read from the file that could not be opened because the key could not be read: it is the
// answer when plain is empty (the value was never opened) or cannot be sealed because the key still cannot
// be read.
std::optional<std::string> Seal(const std::string& plain, const std::string& member, const std::string& kept = {});
// The plain text of a sealed value; none when the key is missing or the value was changed or sealed under
// another key or for another member. *keyUnreadable (when given) is set when the key file could not be read
// (the value is then kept, not dropped).
std::optional<std::string> Open(const std::string& sealed, const std::string& member, bool* keyUnreadable = nullptr);

}  // namespace NUIArchiveSecret
