// Serves one file through the local HTTP server, for load tools to measure (bench/run_localserver_vs_nginx.sh).
//
//   localserver_serve FILE [MAX_SECONDS]
//
// Registers an owner named "media" that answers GET and HEAD of "/media/<base name of FILE>" the way the
// media owner does: "200 OK" with the whole file, or "206 Partial Content" for a "Range: bytes=FIRST-LAST"
// request, with "Accept-Ranges", "Content-Length", "Content-Range" (range requests only) and "Content-Type"
// lines, and the body read and sent in pieces of 67072 bytes, each piece waiting for its send. Any other
// object path gets "404 Not Found" from the owner; any other first path segment gets the server's own 404.
//
// The server is started on a port that was free a moment ago and checked to answer on 127.0.0.1; the
// program then prints "port N" on a line of its own and runs until SIGINT or SIGTERM, or at most
// MAX_SECONDS (default 600). The server listens where the local server always does (every interface), so
// the script runs it in a network namespace of its own when it can.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "HttpServer/HttpServer.h"
#include "HttpServer/HttpServerImpl.h"
#include "HttpServer/HttpServerResults.h"
#include "Loopback.h"
#include "NAL/NetMgr.h"
#include "SM/Value.h"

namespace {

constexpr uint32_t kPiece = 67072;  // body bytes read and sent per OnHttpData

SE::SE_Result SendHead(ISE_HttpObjectHandler* handler, const CSE_UAL_Desc8& head) {
  return handler->OnHttpHeader(nullptr, head.Bytes(), head.Length());
}

std::string Text(ISE_SMPropSet* request, int32_t id, bool* present = nullptr) {
  CSE_SMValue v;
  const CSE_UAL_Desc8* d = nullptr;
  if (request->SE_GetProperty(id, v) >= 0) d = v;
  if (present) *present = d != nullptr;
  return d && d->Data() ? std::string(d->Data(), d->Length()) : std::string();
}

// Parses the value of a Range line as the media owner does: text after the first "=" (not the first
// character), "FIRST-LAST", both inclusive; an empty FIRST makes the range unusable, an empty LAST or one
// beyond the file means the last byte. A FIRST beyond the file is unusable too (the whole file is sent).
bool ParseRange(const std::string& value, uint64_t length, uint64_t& first, uint64_t& last) {
  size_t eq = value.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string spec = value.substr(eq + 1);
  size_t dash = spec.find('-');
  std::string a = spec.substr(0, dash), b = dash == std::string::npos ? "" : spec.substr(dash + 1);
  if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos) return false;
  first = std::strtoull(a.c_str(), nullptr, 10);
  last = b.empty() || b.find_first_not_of("0123456789") != std::string::npos ? length - 1
                                                                             : std::strtoull(b.c_str(), nullptr, 10);
  if (last >= length) last = length - 1;
  return first <= last;
}

class FileOwner final : public ISE_HttpObjectOwner {
 public:
  // The owner with one reference for the caller; null when the file cannot be opened or is empty.
  static FileOwner* Make(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
      if (fd >= 0) close(fd);
      return nullptr;
    }
    const char* slash = std::strrchr(path, '/');
    auto* o = new FileOwner(fd, static_cast<uint64_t>(st.st_size), slash ? slash + 1 : path);
    o->AddRef();
    return o;
  }
  SE::SE_Result SE_GetOtherInterface(uint32_t, void**) override { return SE_HTTPSERVER_FAIL; }

  SE::SE_Result GetObject(ISE_HttpObjectHandler* handler, ISE_SMPropSet* request, const uint8_t*) const override {
    if (!handler || !request) return SE_HTTPSERVER_FAIL;
    const std::string version = Text(request, SE_HTTP_REQ_VERSION);
    CSE_UAL_Desc8 head;
    if (Text(request, SE_HTTP_REQ_OBJECT_PATH) != m_name) {
      ISE_HttpServerHelper::GetBasicHeader(version.c_str(), SE_HTTP_STATUS_NOT_FOUND, head);
      ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_LENGTH, "0", head);
      ISE_HttpServerHelper::CommitHeader(head);
      return SendHead(handler, head);
    }
    bool hasRange = false;
    const std::string range = Text(request, SE_HTTP_REQ_RANGE, &hasRange);
    uint64_t first = 0, last = m_length - 1;
    const bool partial = hasRange && ParseRange(range, m_length, first, last);
    if (!partial) first = 0, last = m_length - 1;
    const uint64_t count = last - first + 1;

    char number[96];
    ISE_HttpServerHelper::GetBasicHeader(version.c_str(), partial ? SE_HTTP_STATUS_PARTIAL_CONTENT : SE_HTTP_STATUS_OK,
                                         head);
    ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_ACCEPT_RANGES, "bytes", head);
    std::snprintf(number, sizeof number, "%" PRIu64, count);
    ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_LENGTH, number, head);
    if (hasRange) {
      std::snprintf(number, sizeof number, "bytes %" PRIu64 "-%" PRIu64 "/%" PRIu64, first, last, m_length);
      ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_RANGE, number, head);
    }
    ISE_HttpServerHelper::AppendHeader(SE_HTTP_HEADER_CONTENT_TYPE, "video/mp4", head);
    ISE_HttpServerHelper::CommitHeader(head);
    SE::SE_Result r = SendHead(handler, head);
    if (SE::SE_Failed(r) || Text(request, SE_HTTP_REQ_METHOD) != "GET") return r;

    // One buffer per request, whatever the size of the body.
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPiece]);
    if (!piece) return SE_HTTPSERVER_FAIL;
    for (uint64_t offset = first, left = count; left > 0;) {
      size_t want = static_cast<size_t>(left < kPiece ? left : kPiece);
      ssize_t got = pread(m_fd, piece.get(), want, static_cast<off_t>(offset));
      if (got <= 0) return SE_HTTPSERVER_FAIL;  // the file shrank: the client sees the body cut short
      r = handler->OnHttpData(nullptr, piece.get(), static_cast<uint32_t>(got));
      if (SE::SE_Failed(r)) return r;
      offset += static_cast<uint64_t>(got);
      left -= static_cast<uint64_t>(got);
    }
    return r;
  }

 private:
  FileOwner(int fd, uint64_t length, std::string name) : m_fd(fd), m_length(length), m_name(std::move(name)) {}
  ~FileOwner() override { close(m_fd); }
  const int m_fd;
  const uint64_t m_length;
  const std::string m_name;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [MAX_SECONDS]\n", argv[0]);
    return 2;
  }
  const long maxSeconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 600;
  // Blocked before any thread starts, so every thread inherits the mask and only sigtimedwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  SE_Ref<FileOwner> owner = SE_Ref<FileOwner>::Adopt(FileOwner::Make(argv[1]));
  if (!owner) {
    std::fprintf(stderr, "cannot read %s (or it is empty)\n", argv[1]);
    return 1;
  }
  // The manager's slot and the socket manager slot it starts the socket layer in are this program's own (the
  // layer keeps none; an engine context holds them above it). Never destroyed: connection threads may still
  // end after main returns.
  auto* net = new SE_NAL::SE_NetMgrSlot;
  auto* slot = new SE_HttpServerManagerSlot;
  slot->net.store(net);
  SE_Ref<ISE_HttpObjectManager> manager;
  manager.Attach(ISE_HttpObjectManager::GetHandle(*slot));
  if (!manager || manager->RegisterOwner("media", owner.Get()) != 0) {
    std::fprintf(stderr, "no local server manager\n");
    return 1;
  }
  uint16_t port = 0;
  for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
    uint16_t candidate = SE_Bench::FreePort();
    manager->StartHttpServer(candidate);
    if (SE_Bench::Answers(candidate))
      port = candidate;
    else
      manager->StopHttpServer(candidate);
  }
  int rc = 0;
  if (port == 0) {
    std::fprintf(stderr, "the local server did not start\n");
    rc = 1;
  } else {
    std::printf("port %u\n", port);
    std::fflush(stdout);
    // Serves until a stop signal or the bound. An interrupted wait (a debugger or tracer attaching stops
    // and resumes the process) is waited again for what is left of the bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds > 0 ? maxSeconds : 600);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timespec bound{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
      if (sigtimedwait(&stopSignals, nullptr, &bound) >= 0 || errno != EINTR) break;
    }
    manager->StopHttpServer(port);
  }
  manager->UnRegisterOwner("media");
  owner.Reset();
  manager.Reset();
  // Connection threads end on their own; the manager (and the socket layer) go with the last of them.
  for (int i = 0; i < 1000 && slot->Exists(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return rc;
}
