// A fresh temporary directory per test, removed with its contents afterwards; optionally the working
// directory while it lives (for code that opens files by relative name).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace SE_Test {

class TempDir {
 public:
  explicit TempDir(bool enter = false) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "se-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    m_path = made ? made : "";
    if (enter && !m_path.empty()) {
      m_oldCwd = std::filesystem::current_path();
      std::filesystem::current_path(m_path);
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_oldCwd.empty()) std::filesystem::current_path(m_oldCwd, ec);
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
  std::filesystem::path m_oldCwd;
};

// A whole file's bytes (empty when it cannot be read), and a file replaced by the given bytes.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace SE_Test
