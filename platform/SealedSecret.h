// Secrets that the application keeps in files (the account password of the settings archive, the account
// credentials file of the engine) are sealed, never stored as typed or under a key every copy of the program
// shares: AES-256-GCM under a key of this installation, with a new random nonce for every value.
//
// The key is 32 random bytes in the file kInstallationKeyFile of the folder that holds the sealed files (the
// documents folder, which is the engine's data directory), mode 0600. It is made on the first need, at most
// once: the new key is written to a temporary file and moved to its name only when no key is there yet, so two
// writers (the user interface and an engine thread, or two processes) never end up with two keys. A key file
// that cannot be read (permission, I/O) is kept and no value is sealed or opened with it; a damaged one (not 32
// bytes) is kept aside (platform/KeptFiles.h) when a new key is needed.
//
// Sealed form: kSealedPrefix followed by the upper-case hexadecimal digits of nonce (12 bytes), cipher text and
// tag (16 bytes). A context text (the member or file the value belongs to) is authenticated with it, so a
// sealed value cannot be moved to another place. Opening fails for a changed value, another context, or a value
// sealed under another installation's key.
//
// Nothing here logs or prints; where a value cannot be sealed or opened, or a key file was kept aside, a note
// for a person (file names and causes, never a secret) goes to the caller, who reports it. Keys are wiped from
// memory after use. Any thread.
#pragma once

#include <optional>
#include <string>

namespace SE_Platform {

constexpr const char* kInstallationKeyFile = "TPMDataKey.dat";
constexpr const char* kSealedPrefix = "S1:";

enum class SealedForm { Empty, Sealed, Plain };

// Why a value was not sealed or opened. KeyUnreadable is the one that passes: the key file is there but cannot
// be read for now (permission, I/O, something other than a file in its place), so a value sealed under it
// may open again later; the caller keeps such sealed values as they are and never writes over them.
enum class SecretFault { None, NoFolder, NotSealed, KeyMissing, KeyUnreadable, KeyDamaged, CannotMakeKey, Unopened, Failed };

// What a stored value is: empty, in the sealed form, or anything else (plain text).
SealedForm ClassifySealed(const std::string& stored);

// The sealed form of plain under the key of folder, for context; none when no key can be read or made
// (the caller then stores nothing rather than the plain text). An empty text seals to an empty text. *note
// (when given) is set to what a person should know (a key file kept aside, or why nothing was sealed), or
// cleared. *fault (when given) says why nothing was sealed (None when it was).
std::optional<std::string> SealSecret(const std::string& folder, const std::string& plain,
                                      const std::string& context, std::string* note = nullptr,
                                      SecretFault* fault = nullptr);

// The plain text of a sealed value under the key of folder, for context; none when the value is not in the
// sealed form, the key is missing, unreadable or damaged, or the value was changed or sealed under another key
// or for another context. *note (when given) says which of these it was, or is cleared; *fault (when given)
// names it (None when the value opened).
std::optional<std::string> OpenSecret(const std::string& folder, const std::string& sealed,
                                      const std::string& context, std::string* note = nullptr,
                                      SecretFault* fault = nullptr);

}  // namespace SE_Platform
