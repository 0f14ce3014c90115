// Secrets kept in the settings archive (the account password) are never stored as they were typed: they
// are sealed with AES-256-GCM under a key of this installation, kept in a file of its own in the documents
// folder (kKeyFileName, mode 0600, made on first need from the system's random source).
//
// Sealed form: kPrefix followed by the upper-case hexadecimal digits of nonce (12 bytes), cipher text and
// tag (16 bytes). The name of the member the secret belongs to is authenticated with it, so a sealed value
// cannot be moved to another member. A value that is not in this form is a plain text (an archive written
// before secrets were sealed); the caller reads it as it is and writes the archive back sealed.
//
// Nothing here logs; keys are wiped from memory after use. Main thread (the archive's).
#pragma once

#include <optional>
#include <string>

namespace NUIArchiveSecret {

constexpr const char* kKeyFileName = "TPMDataKey.dat";
constexpr const char* kPrefix = "S1:";

enum class Form { Empty, Sealed, Plain };

// What a stored value is.
Form Classify(const std::string& stored);
// The sealed form of plain for member; none when no key can be read or made (the caller then stores
// nothing rather than the plain text). An empty text seals to an empty text.
std::optional<std::string> Seal(const std::string& plain, const std::string& member);
// The plain text of a sealed value; none when the key is missing or the value was changed or sealed under
// another key or for another member.
std::optional<std::string> Open(const std::string& sealed, const std::string& member);

}  // namespace NUIArchiveSecret
