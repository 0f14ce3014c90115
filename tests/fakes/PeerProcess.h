// Starts a test peer (a program under tests/fakes/) as a child process, reads the one JSON line it prints
// when ready, talks to its control channel and stops it by process id.
//
// Peers bind loopback (or an address in a namespace the test made), print e.g. {"port": 41234,
// "control": 41235} and run until SIGTERM or until their stdin reaches EOF; the pipe on their stdin is
// held here, so a crashed test never leaves a peer behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace SE_Test {

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The interpreter the peers run on: Debian's, which has python3-cryptography, unless SE_PYTHON names
  // another. A "python3" looked up in PATH may be a version manager's shell wrapper, which costs a second
  // or more per start on a loaded machine.
  static std::string Python();
  // How long a start waits for the peer's JSON line by default. A passing start takes well under a second;
  // the bound only ends a start that never comes, and is wide because a landing run on two processors, with
  // the ThreadSanitizer tests and the fuzzers beside it, has kept an interpreter's start past 20 s.
  static constexpr std::chrono::milliseconds kReadyWait = std::chrono::seconds(60);
  // Runs `<Python()> <source>/tests/fakes/<script> args...` and waits (at most `wait`) for its JSON line.
  // Returns false (with Error() set) when the peer did not come up.
  bool Start(const std::string& script, const std::vector<std::string>& args = {},
             std::chrono::milliseconds wait = kReadyWait);
  // Runs any program (argv[0] looked up in PATH) under the same rules.
  bool StartProgram(const std::vector<std::string>& argv, std::chrono::milliseconds wait = kReadyWait);
  // Start in two halves, for peers that start side by side (each start is an interpreter's start): Spawn
  // runs the peer and returns at once; WaitReady waits (at most `wait`) for its JSON line. Start is Spawn
  // then WaitReady. Both return false (with Error() set) when the peer did not come up.
  bool Spawn(const std::string& script, const std::vector<std::string>& args = {});
  bool SpawnProgram(const std::vector<std::string>& argv);
  bool WaitReady(std::chrono::milliseconds wait = kReadyWait);
  // SIGTERM, then SIGKILL after a grace period; waits for the process.
  void Stop();

  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  const std::string& Error() const { return m_error; }
  // The JSON line as printed.
  const std::string& ReadyLine() const { return m_readyLine; }
  // The "port" member of the JSON line (0 when absent).
  int Port() const { return IntValue("port"); }
  // A top-level member of the JSON line: numbers as their text, strings unquoted (simple escapes only).
  std::string Value(const std::string& key) const;
  int IntValue(const std::string& key) const;

  // Sends one JSON line to the peer's control channel (the "control" port) and returns the reply line
  // ("" when the channel failed). The connection is kept open between calls.
  std::string Control(const std::string& jsonLine, std::chrono::milliseconds wait = std::chrono::seconds(20));

  // The source tree (SE_SOURCE_DIR, else the directory holding tests/fakes found from the working dir).
  static std::string SourceDir();

 private:
  pid_t m_pid = -1;
  int m_stdinFd = -1;
  int m_readyFd = -1;  // the peer's stdout until its JSON line has been read
  int m_controlFd = -1;
  std::string m_readyLine;
  std::string m_error;
  std::string m_controlBuffer;
};

// Minimal reading of a top-level member of a flat JSON object line.
std::string JsonMember(const std::string& line, const std::string& key);

// True when a control reply line says "ok": true.
bool ReplyOk(const std::string& reply);

// A blocking TCP connection to host:port (dotted IPv4), or -1.
int ConnectTcp(const std::string& host, int port);

// Writes all of data to a socket (no SIGPIPE); false when the connection failed.
bool SendAll(int fd, const std::string& data);

}  // namespace SE_Test
