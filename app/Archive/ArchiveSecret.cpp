/*
 * Seals and opens secret archive members with the key kept in the documents folder, and turns each
 * failure into a notice. Open tells through keyUnreadable that a value failed only because the key
 * could not be read. That sealed text is meant to come back to Seal as kept, so that saving the
 * archive meanwhile does not lose it.
 */
#include "Archive/ArchiveSecret.h"

#include "Archive/ArchiveNotice.h"
#include "platform/ui/FileManager.h"

namespace NUIArchiveSecret {

Form Classify(const std::string& stored) {
  switch (SE_Platform::ClassifySealed(stored)) {
    case SE_Platform::SealedForm::Empty: return Form::Empty;
    case SE_Platform::SealedForm::Sealed: return Form::Sealed;
    case SE_Platform::SealedForm::Plain: break;
  }
  return Form::Plain;
}

std::optional<std::string> Seal(const std::string& plain, const std::string& member, const std::string& kept) {
  // Never opened (the key could not be read at loading): the stored value goes back as it was.
  if (plain.empty() && !kept.empty()) return kept;
  std::string note;
  SE_Platform::SecretFault fault = SE_Platform::SecretFault::None;
  std::optional<std::string> sealed =
      SE_Platform::SealSecret(PL::FileManager::DocumentsDirectory(), plain, member, &note, &fault);
  // Only an unreadable key lets the old value stand in. After any other fault the result is none,
  // even when kept holds a value.
  if (!sealed && fault == SE_Platform::SecretFault::KeyUnreadable && !kept.empty()) {
    NUIArchiveNotice("settings archive: " + member + " cannot be sealed now: " + note +
                     "; the stored one is kept as it is");
    return kept;
  }
  if (!sealed) {
    NUIArchiveNotice("settings archive: " + member + " is not stored: " +
                     (note.empty() ? "it cannot be sealed" : note));
  } else if (!note.empty()) {
    // A note can also come with a successful seal; it is logged and the sealed value is still
    // returned.
    NUIArchiveNotice("settings archive: " + note);
  }
  return sealed;
}

std::optional<std::string> Open(const std::string& sealed, const std::string& member, bool* keyUnreadable) {
  std::string note;
  SE_Platform::SecretFault fault = SE_Platform::SecretFault::None;
  std::optional<std::string> plain =
      SE_Platform::OpenSecret(PL::FileManager::DocumentsDirectory(), sealed, member, &note, &fault);
  const bool unreadable = !plain && fault == SE_Platform::SecretFault::KeyUnreadable;
  // Written on success too, so a flag reused for several members does not carry over an earlier
  // result.
  if (keyUnreadable) *keyUnreadable = unreadable;
  if (unreadable) {
    NUIArchiveNotice("settings archive: the stored " + member + " cannot be opened now: " + note +
                     "; the stored value stays as it is until the key can be read");
  } else if (!plain) {
    NUIArchiveNotice("settings archive: the stored " + member + " is dropped: " + note);
  }
  return plain;
}

}  // namespace NUIArchiveSecret
