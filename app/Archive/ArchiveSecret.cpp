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

std::optional<std::string> Seal(const std::string& plain, const std::string& member) {
  std::string note;
  std::optional<std::string> sealed =
      SE_Platform::SealSecret(PL::FileManager::DocumentsDirectory(), plain, member, &note);
  if (!sealed) {
    NUIArchiveNotice("settings archive: " + member + " is not stored: " +
                     (note.empty() ? "it cannot be sealed" : note));
  } else if (!note.empty()) {
    NUIArchiveNotice("settings archive: " + note);
  }
  return sealed;
}

std::optional<std::string> Open(const std::string& sealed, const std::string& member) {
  std::string note;
  std::optional<std::string> plain =
      SE_Platform::OpenSecret(PL::FileManager::DocumentsDirectory(), sealed, member, &note);
  if (!plain) NUIArchiveNotice("settings archive: the stored " + member + " is dropped: " + note);
  return plain;
}

}  // namespace NUIArchiveSecret
