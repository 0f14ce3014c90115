// Fuzz target: the remote-control package expander. Every input goes through the layout check; an input
// that passes is also expanded from memory into a scratch folder (emptied again afterwards), so the
// deciphering and file writing run on every accepted layout.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "RCIL/Packager.h"

namespace {

const std::string& Scratch() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "remote-package-fuzz-XXXXXX").string();
    const char* made = mkdtemp(tmpl.data());
    return std::string(made ? made : "");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SE_UAL::_TPR_ENTRY_X> entries;
  if (SE::SE_Failed(SE_UAL::SE_ParseTprPackage(data, size, entries))) return 0;
  // An accepted layout never points outside the input.
  for (const auto& e : entries)
    if (e.m_offset + e.m_storedSize > size || e.m_fileSize > e.m_storedSize || e.m_name.Length() == 0) abort();
  if (Scratch().empty() || size > (1u << 20)) return 0;
  SE_UAL::ISE_UAL_Packager* p = SE_UAL::ISE_UAL_Packager::CreatePackagerInstance(SE_UAL::SE_PACKAGE_REMOTE_CONTROL);
  if (!p) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  const std::string out = Scratch() + "/out";
  p->SE_Unpack(data, length, CSE_UAL_Desc8(out.c_str()));
  p->ReleaseRef();
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  // Nothing may have been written beside the target folder.
  if (!std::filesystem::is_empty(Scratch(), ec)) abort();
  return 0;
}
