/*
 * Launches a child program with its stdin and stdout on pipes, learns from the first line it
 * prints how to reach it, then trades request and reply lines with it over one loopback TCP
 * connection. A spawn fills in the process id and the pipe ends, the wait consumes the stdout pipe
 * and stores the ready line, and value lookups and control calls work from that stored line, so
 * they give nothing useful before a successful wait. Stopping puts the id and descriptors back to
 * -1, which is why a spawn begins with it and a failed wait ends with it.
 */
#include "PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace SE_Test {
namespace {

using Clock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so 1.9 ms left gives 1 and 0.4 ms gives 0. The clamp matters because
// poll takes a negative timeout as "wait without limit".
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads one line (without the newline) from fd, keeping extra bytes in buf.
bool ReadLine(int fd, std::string& buf, std::string& line, Clock::time_point deadline) {
  for (;;) {
    // The buffer is searched before any read, so a line that came in together with an earlier one
    // is returned even after the deadline. With "a\nb" in buf, line becomes "a" and "b" stays for
    // the next call.
    size_t nl = buf.find('\n');
    if (nl != std::string::npos) {
      line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    int left = RemainingMs(deadline);
    if (left == 0) return false;
    int r = poll(&p, 1, left);
    // An interrupted poll starts over with the time left recomputed from the fixed deadline, so
    // signals cannot stretch the wait.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char tmp[4096];
    ssize_t n = read(fd, tmp, sizeof tmp);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
  }
}

// The folder the TLS peers of this program share their throwaway PKI in (tavfake/httpfake_core.py,
// copy_shared_test_pki): the first TLS peer makes the keys and certificates there and later ones copy
// them, so a start no longer generates keys. Made at the first start (mode 0700), removed when the program
// ends, so the keys stay this run's. Not removed by a forked child that exits.
class SharedPkiDir {
 public:
  SharedPkiDir() {
    std::string base = std::filesystem::temp_directory_path(m_ec).string();
    if (m_ec) base = "/tmp";
    std::string templ = base + "/se-peer-pki-XXXXXX";
    // mkdtemp writes the real name over the X's in templ. When it fails m_path stays empty, and
    // peers are then started without the variable.
    if (mkdtemp(templ.data()) != nullptr) m_path = templ;
  }
  ~SharedPkiDir() {
    if (!m_path.empty() && getpid() == m_owner) std::filesystem::remove_all(m_path, m_ec);
  }
  SharedPkiDir(const SharedPkiDir&) = delete;
  SharedPkiDir& operator=(const SharedPkiDir&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::error_code m_ec;
  std::string m_path;
  pid_t m_owner = getpid();
};

constexpr const char* kSharedPkiVar = "SE_PEER_PKI_DIR";

// The environment of a peer: this process's, with the shared PKI folder unless it names one already.
std::vector<std::string> PeerEnvironment() {
  // Built once, on the first call, so every peer this process starts is offered the same folder.
  static SharedPkiDir dir;
  std::vector<std::string> env;
  bool named = false;
  for (char** e = environ; *e != nullptr; ++e) {
    env.emplace_back(*e);
    // The "=" belongs to the prefix, so a longer variable name that begins the same way does not
    // count.
    named = named || env.back().starts_with(std::string(kSharedPkiVar) + "=");
  }
  if (!named && !dir.Path().empty()) env.push_back(std::string(kSharedPkiVar) + "=" + dir.Path());
  return env;
}

}  // namespace

// Searches text rather than parsing: for {"port": 41234, "control": 41235} and key port it steps
// past the colon and the space and takes everything up to the comma, "41234". A missing key gives
// "", just as an empty string value does.
std::string JsonMember(const std::string& line, const std::string& key) {
  std::string pat = "\"" + key + "\"";
  size_t k = line.find(pat);
  if (k == std::string::npos) return "";
  size_t i = line.find(':', k + pat.size());
  if (i == std::string::npos) return "";
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '"') {
    std::string out;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      // The character after a backslash is taken as it stands, so an escaped quote joins the value
      // instead of ending it.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      out += line[i];
    }
    return out;
  }
  size_t e = i;
  while (e < line.size() && line[e] != ',' && line[e] != '}') ++e;
  std::string v = line.substr(i, e - i);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

bool ReplyOk(const std::string& reply) { return JsonMember(reply, "ok") == "true"; }

int ConnectTcp(const std::string& host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string PeerProcess::SourceDir() {
  if (const char* s = std::getenv("SE_SOURCE_DIR")) return s;
  std::string dir = ".";
  // Looks in the working directory and up to five levels above it, with this class's header as the
  // marker.
  for (int i = 0; i < 6; ++i) {
    if (access((dir + "/tests/fakes/PeerProcess.h").c_str(), F_OK) == 0) return dir;
    dir += "/..";
  }
  return ".";
}

std::string PeerProcess::Python() {
  if (const char* p = std::getenv("SE_PYTHON")) return p;
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool PeerProcess::Start(const std::string& script, const std::vector<std::string>& args,
                        std::chrono::milliseconds wait) {
  // A failed spawn skips the wait, so Error() keeps the spawn's own message.
  return Spawn(script, args) && WaitReady(wait);
}

bool PeerProcess::StartProgram(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
  return SpawnProgram(argv) && WaitReady(wait);
}

bool PeerProcess::Spawn(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{Python(), SourceDir() + "/tests/fakes/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnProgram(argv);
}

bool PeerProcess::SpawnProgram(const std::vector<std::string>& argv) {
  Stop();
  m_error.clear();
  m_readyLine.clear();
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children. A second peer holding a copy of in[1]
  // would keep this one's stdin from reaching EOF when the test dies.
  if (pipe2(in, O_CLOEXEC) != 0) {
    m_error = "pipe failed";
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    m_error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> cargv;
  // These pointers lead into the strings of argv and env, so both must stay unchanged until the
  // spawn call returns. argv needs at least the program's name.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const std::vector<std::string> env = PeerEnvironment();
  std::vector<char*> cenv;
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends must be closed here: with out[1] still open in this process, a peer that dies
  // without a line would give no EOF, and the wait would run to its full limit.
  close(in[0]);
  close(out[1]);
  // posix_spawnp returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    m_error = std::string("spawn failed: ") + std::strerror(rc);
    return false;
  }
  m_pid = pid;
  m_stdinFd = in[1];
  m_readyFd = out[0];
  return true;
}

bool PeerProcess::WaitReady(std::chrono::milliseconds wait) {
  // No pipe to read means either that the line was read earlier or that nothing runs; m_pid tells
  // the two apart.
  if (m_readyFd < 0) {
    if (m_pid > 0) return true;  // ready already
    if (m_error.empty()) m_error = "peer not started";
    return false;
  }
  std::string buf;
  bool got = ReadLine(m_readyFd, buf, m_readyLine, Clock::now() + wait);
  // Only the first line is wanted. A peer that writes to its stdout after this finds no reader on
  // the pipe.
  close(m_readyFd);
  m_readyFd = -1;
  if (!got || m_readyLine.find('{') == std::string::npos) {
    m_error = "peer did not report ready: " + m_readyLine;
    Stop();
    return false;
  }
  return true;
}

void PeerProcess::Stop() {
  if (m_readyFd >= 0) {
    close(m_readyFd);
    m_readyFd = -1;
  }
  if (m_controlFd >= 0) {
    close(m_controlFd);
    m_controlFd = -1;
  }
  // Bytes left from the closed connection would otherwise be taken as the next peer's first reply.
  m_controlBuffer.clear();
  if (m_pid > 0) {
    // A process descriptor becomes readable when the peer ends, so the wait wakes at once instead of at
    // the next turn of a sleep (kernels without pidfd_open: 5 ms sleeps).
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    kill(m_pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    for (;;) {
      pid_t r = waitpid(m_pid, &status, WNOHANG);
      // Zero means the peer still runs. An error other than EINTR means there is no child left to
      // wait for.
      if (r == m_pid || (r < 0 && errno != EINTR)) break;
      if (Clock::now() > deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        // At least 1 ms, because a remainder cut down to 0 would make the loop spin until the
        // deadline has passed.
        poll(&p, 1, std::max(1, RemainingMs(deadline)));
      } else {
        usleep(5000);
      }
    }
    if (pidfd >= 0) close(pidfd);
    m_pid = -1;
  }
  // Closed only once the peer has been reaped, so what ends it here is the signal and not EOF on
  // its stdin.
  if (m_stdinFd >= 0) {
    close(m_stdinFd);
    m_stdinFd = -1;
  }
}

std::string PeerProcess::Value(const std::string& key) const { return JsonMember(m_readyLine, key); }

int PeerProcess::IntValue(const std::string& key) const {
  std::string v = Value(key);
  return v.empty() ? 0 : std::atoi(v.c_str());
}

std::string PeerProcess::Control(const std::string& jsonLine, std::chrono::milliseconds wait) {
  // Connects on the first call, using the port from the ready line; an absent port reads as 0 and
  // gives "".
  if (m_controlFd < 0) {
    int port = IntValue("control");
    if (port <= 0) return "";
    m_controlFd = ConnectTcp("127.0.0.1", port);
    if (m_controlFd < 0) return "";
  }
  if (!SendAll(m_controlFd, jsonLine + "\n")) return "";
  std::string line;
  if (!ReadLine(m_controlFd, m_controlBuffer, line, Clock::now() + wait)) return "";
  return line;
}

}  // namespace SE_Test
