// Files the tests make with programs (the ffmpeg program, ffprobe, the ASF fixture script), made once per
// build instead of once per test process or per case.
//
// A set of files (MadeFiles) goes into $SE_BUILD_DIR/<area>/<digest>/, the digest (64-bit FNV-1a) taken over
// every recipe's name and arguments and over the bytes of the input files the recipes read, so that a
// changed recipe or input never meets files made from older ones; every later test process of the build
// finds them there. Without a known build folder (CTest sets SE_BUILD_DIR) each set is made into a temporary
// folder of the process, as before. Each file (or folder, for a program that writes several files) is made
// under a name of this process and thread and renamed into place when the program succeeded, so processes
// making it at once never read half a file, and the last rename leaves one whole file. Tests only read what
// is made here: a test that changes a file works on its own copy.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace SE_Test {

// Starts argv (argv[0] looked up in PATH) with stdin and stdout on /dev/null; its process id, or -1 when it
// could not be started.
inline pid_t StartProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 ? pid : -1;
}

// Waits for a program StartProgram started until deadline (it is killed past it); true when it exited with 0.
inline bool ProgramSucceeded(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (pid <= 0) return false;
  int status = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs argv; true when it exited with 0 within the bound (it is killed otherwise).
inline bool RunProgram(const std::vector<std::string>& argv, std::chrono::seconds bound = std::chrono::seconds(120)) {
  return ProgramSucceeded(StartProgram(argv), std::chrono::steady_clock::now() + bound);
}

// 64-bit FNV-1a over texts and file contents: names the folder of a set of made files.
class RecipeDigest {
 public:
  void Add(const std::string& text) {
    for (const char c : text) Byte(static_cast<uint8_t>(c));
    Byte('\n');
  }
  // The bytes of a file (nothing when it cannot be read; its path is added either way).
  void AddFile(const std::string& path) {
    Add(path);
    std::ifstream in(path, std::ios::binary);
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) Byte(static_cast<uint8_t>(buf[i]));
    }
    Byte(0);
  }
  std::string Hex() const {
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(m_value));
    return name;
  }

 private:
  void Byte(uint8_t b) { m_value = (m_value ^ b) * 0x100000001b3ull; }
  uint64_t m_value = 0xcbf29ce484222325ull;
};

// A name of this process and thread for a part file: parts made at once, by several processes or by
// several threads of one, never share a name.
inline std::string PartPrefix() {
  static std::atomic<unsigned> counter{0};
  return "part" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
}

// Makes out with a program once: when out does not exist yet, argv runs with "@OUT@" in its arguments
// standing for a part path beside out (keeping out's file name at its end, so ffmpeg still picks the format
// by the extension), and the part is renamed to out when the program succeeded. A part left by a failed
// program is removed. True when out exists afterwards.
inline bool MakeOnce(const std::string& out, std::vector<std::string> argv,
                     std::chrono::seconds bound = std::chrono::seconds(120)) {
  std::error_code ec;
  if (std::filesystem::exists(out, ec)) return true;
  const std::filesystem::path target(out);
  const std::string part = (target.parent_path() / (PartPrefix() + target.filename().string())).string();
  for (std::string& a : argv)
    for (size_t at = a.find("@OUT@"); at != std::string::npos; at = a.find("@OUT@", at + part.size()))
      a.replace(at, 5, part);
  if (!RunProgram(argv, bound)) {
    std::filesystem::remove_all(part, ec);
    return false;
  }
  std::filesystem::rename(part, out, ec);
  if (ec) {
    // A folder made by another process meanwhile is not replaced (a rename onto a full folder fails): that
    // one is kept.
    std::filesystem::remove_all(part, ec);
    return std::filesystem::exists(out, ec);
  }
  return true;
}

// The build folder the tests were given ("" when none is known).
inline std::string KnownBuildDir() {
  const char* b = std::getenv("SE_BUILD_DIR");
  std::error_code ec;
  return b && *b && std::filesystem::is_directory(b, ec) ? std::string(b) : std::string();
}

// One file of a set: its name in the set's folder and the program's arguments. "@OUT@" in an argument
// stands for the path the program writes; an argument starting with "@/" names a file of the set's folder
// (made by an earlier round). A name ending in "/" is a folder the program fills ("@OUT@/seg%d.ts").
struct Recipe {
  std::string name;
  std::vector<std::string> argv;
};

// A set of files made by programs once per build (see the top of this file). The rounds are made one after
// the other, the programs of one round side by side; inputs are files outside the set that the recipes read
// (their bytes join the digest).
class MadeFiles {
 public:
  MadeFiles(const std::string& area, const std::vector<std::vector<Recipe>>& rounds,
            const std::vector<std::string>& inputs = {}, std::chrono::seconds bound = std::chrono::seconds(240)) {
    RecipeDigest digest;
    for (const auto& round : rounds)
      for (const Recipe& r : round) {
        digest.Add(r.name);
        for (const std::string& a : r.argv) digest.Add(a);
      }
    for (const std::string& input : inputs) digest.AddFile(input);
    if (const std::string build = KnownBuildDir(); !build.empty()) {
      m_dir = build + "/" + area + "/" + digest.Hex();
    } else {
      m_own = std::make_unique<TempDir>();
      m_dir = m_own->Path();
    }
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    m_ok = !m_dir.empty();
    for (const auto& round : rounds) {
      struct Started {
        pid_t pid;
        std::string part, out;
      };
      std::vector<Started> started;
      for (const Recipe& r : round) {
        std::string name = r.name;
        if (!name.empty() && name.back() == '/') name.pop_back();
        const std::string out = m_dir + "/" + name;
        if (std::filesystem::exists(out, ec)) continue;
        const std::string part = m_dir + "/" + PartPrefix() + name;
        std::vector<std::string> argv;
        for (std::string a : r.argv) {
          if (a.starts_with("@/")) a = m_dir + a.substr(1);
          for (size_t at = a.find("@OUT@"); at != std::string::npos; at = a.find("@OUT@", at + part.size()))
            a.replace(at, 5, part);
          argv.push_back(std::move(a));
        }
        if (!r.name.empty() && r.name.back() == '/') std::filesystem::create_directories(part, ec);
        started.push_back({StartProgram(argv), part, out});
      }
      for (const Started& s : started) {
        if (ProgramSucceeded(s.pid, deadline)) {
          std::filesystem::rename(s.part, s.out, ec);
          if (ec) {
            std::filesystem::remove_all(s.part, ec);
            m_ok = m_ok && std::filesystem::exists(s.out, ec);
          }
        } else {
          std::filesystem::remove_all(s.part, ec);
          m_ok = false;
        }
      }
      if (!m_ok) return;
    }
  }
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;

  // Whether every file of the set was made (or found).
  bool Ok() const { return m_ok; }
  const std::string& Dir() const { return m_dir; }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

 private:
  std::unique_ptr<TempDir> m_own;  // the folder when no build folder is known
  std::string m_dir;
  bool m_ok = false;
};

// A set made on first use in this process and kept for its life, looked up by its first recipe's name and
// arguments (callers keep one recipe per name): for helpers that make their file from a test's arguments.
inline const MadeFiles& MadeOnceInProcess(const std::string& area, const std::vector<std::vector<Recipe>>& rounds,
                                          const std::vector<std::string>& inputs = {}) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<MadeFiles>> sets;
  std::string key = area;
  for (const auto& round : rounds)
    for (const Recipe& r : round) {
      key += '\n' + r.name;
      for (const std::string& a : r.argv) key += '\t' + a;
    }
  for (const std::string& input : inputs) key += '\n' + input;
  std::lock_guard<std::mutex> g(lock);
  auto& set = sets[key];
  if (!set) set = std::make_unique<MadeFiles>(area, rounds, inputs);
  return *set;
}

// The ASF fixture of name made by tests/data/make_fixtures.sh in dir (the script from source, the tree's
// folder): its path, or "" when it could not be made. A fixture that exists is taken without starting the
// script (the script keeps it too, but each start cost a shell, and the callers ask once per case). The
// script makes it under a name of its own and renames it into place.
inline std::string MadeAsfFixture(const std::string& source, const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".asf";
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0) return path;
  std::filesystem::create_directories(dir, ec);
  if (!RunProgram({"sh", source + "/tests/data/make_fixtures.sh", dir, name}, std::chrono::seconds(240))) return "";
  return std::filesystem::exists(path, ec) ? path : "";
}

}  // namespace SE_Test
