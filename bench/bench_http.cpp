// The HTTP client layer: sequential keep-alive GETs through one connection (a worker thread and a queue
// hop per request) beside a plain libcurl easy-handle loop against the same nginx on 127.0.0.1, and gzip
// inflation in 32 KiB rounds beside zlib's inflate alone.
//
// nginx is started once for the run from a temporary prefix (listening on 127.0.0.1 only, keep-alive with
// no practical request limit, two static files of 32 bytes and 64 KiB) and stopped at exit; the request
// cases are skipped with a message when nginx is not installed (scripts/bench installs it). The difference
// between the two request benchmarks is the layer's own cost per request; the "connections" counter (the
// distinct connections nginx saw, from a response header) shows the requests kept one connection, and the
// "cpu_all_ns" counter is the CPU of every thread of the process per request (the library's worker too).
// Every run is bounded: a fixed number of iterations, each request waited for at most 10 s.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "HTTP/Http.h"
#include "HTTP/HttpGzip.h"
#include "Loopback.h"

namespace {

// This program's HTTP layer slot (the layer keeps none of its own; an engine context holds one above it).
// Never destroyed: a connection's worker may still be ending when the program exits.
SE_HTTP::SE_HttpManagerSlot& BenchHttpSlot() {
  static SE_HTTP::SE_HttpManagerSlot* const slot = new SE_HTTP::SE_HttpManagerSlot;
  return *slot;
}

using namespace SE_HTTP;

constexpr int kRequests = 2000;
constexpr auto kRequestBound = std::chrono::seconds(10);

// An nginx on 127.0.0.1 serving "/small" (32 bytes) and "/large" (64 KiB) from a temporary prefix.
class Nginx {
 public:
  // The server of this run, started on first use; null (with Failure() saying why) when it cannot run.
  static Nginx* Get() {
    static std::unique_ptr<Nginx> server = [] {
      auto n = std::unique_ptr<Nginx>(new Nginx());
      if (!n->Start()) {
        Failure() = n->m_failure;
        n.reset();
      }
      return n;
    }();
    return server.get();
  }
  static std::string& Failure() {
    static std::string why;
    return why;
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  ~Nginx() {
    if (m_pid > 0) {
      kill(m_pid, SIGQUIT);  // graceful: the master stops its workers
      int status = 0;
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!gone) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
      }
    }
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
  }

 private:
  Nginx() = default;

  static std::string Program() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"})
      if (access(p, X_OK) == 0) return p;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t pos = 0; pos <= dirs.size();) {
      size_t end = dirs.find(':', pos);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(pos, end - pos) + "/nginx";
      if (end > pos && access(candidate.c_str(), X_OK) == 0) return candidate;
      pos = end + 1;
    }
    return "";
  }

  bool Fail(const std::string& why) {
    m_failure = why;
    return false;
  }

  bool Start() {
    const std::string program = Program();
    if (program.empty()) return Fail("nginx is not installed (scripts/bench installs it); nginx cases skipped");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/se-bench-http.XXXXXX";
    if (!mkdtemp(pattern.data())) return Fail("no temporary directory");
    m_dir = pattern;
    // nginx's workers may run as another user: the served files must be readable by all.
    chmod(m_dir.c_str(), 0755);
    std::filesystem::create_directories(m_dir + "/www");
    std::filesystem::create_directories(m_dir + "/temp");
    std::ofstream(m_dir + "/www/small") << std::string("0123456789abcdef0123456789abcdef");
    std::ofstream(m_dir + "/www/large") << std::string(65536, 'x');
    chmod((m_dir + "/www/small").c_str(), 0644);
    chmod((m_dir + "/www/large").c_str(), 0644);
    m_port = SE_Bench::FreePort();
    const std::string d = m_dir;
    std::ofstream(d + "/nginx.conf")
        << "worker_processes 1;\n"
        << "pid " << d << "/nginx.pid;\n"
        << "error_log " << d << "/error.log warn;\n"
        << (geteuid() == 0 ? "user nobody nogroup;\n" : "")
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "  access_log off;\n"
        << "  keepalive_requests 10000000;\n"
        << "  keepalive_timeout 60s;\n"
        << "  client_body_temp_path " << d << "/temp/body;\n"
        << "  proxy_temp_path " << d << "/temp/proxy;\n"
        << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
        << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
        << "  scgi_temp_path " << d << "/temp/scgi;\n"
        << "  default_type application/octet-stream;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << m_port << ";\n"
        << "    root " << d << "/www;\n"
        << "    add_header X-Connection $connection;\n"
        << "  }\n"
        << "}\n";
    const std::string prefix = d + "/", conf = d + "/nginx.conf", log = d + "/error.log";
    pid_t pid = fork();
    if (pid < 0) return Fail("fork failed");
    if (pid == 0) {
      // nginx ends with this process even when it dies without running the destructor.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl(program.c_str(), "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", log.c_str(), "-g",
            "daemon off;", static_cast<char*>(nullptr));
      _exit(127);
    }
    m_pid = pid;
    for (int i = 0; i < 100; ++i) {
      if (SE_Bench::Answers(m_port)) return true;
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Fail("nginx did not start: " + text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Fail("nginx did not answer on 127.0.0.1:" + std::to_string(m_port));
  }

  std::string m_dir;
  std::string m_failure;
  uint16_t m_port = 0;
  pid_t m_pid = -1;
};

const char* PathOf(int64_t size) { return size > 32 ? "large" : "small"; }

// CPU time of every thread of this process so far (nginx is a process of its own and counts on neither
// side). Google Benchmark's own CPU figure is the calling thread's alone, which leaves out the work a
// request does on other threads (ours hands every request to the connection's worker).
double ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The counter "cpu_all_ns": process CPU nanoseconds per request over the timed loop.
void SetProcessCpu(benchmark::State& state, double cpu0) {
  if (state.iterations() > 0)
    state.counters["cpu_all_ns"] = (ProcessCpuNs() - cpu0) / static_cast<double>(state.iterations());
}

class WaitingListener : public ISE_HttpListener {
 public:
  void OnHttpResponse(void*, ISE_HttpRequest*, ISE_HttpResponse* response) override {
    CSE_UAL_Desc8 value;
    if (response && response->SE_HttpGetKeyValue("X-Connection", value, 0) == SE_HTTP_OK)
      connections.insert(std::string(value.Data(), value.Length()));
  }
  void OnHttpData(void*, ISE_HttpRequest*, const uint8_t*, uint32_t len) override { bytes += len; }
  void OnHttpComplete(void*, ISE_HttpRequest*, SE::SE_Result r) override {
    {
      std::lock_guard<std::mutex> g(lock);
      result = r;
      done = true;
    }
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> g(lock);
    bool ok = cv.wait_for(g, kRequestBound, [&] { return done; });
    done = false;
    return ok && result == SE_HTTP_OK;
  }
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  SE::SE_Result result = 0;
  size_t bytes = 0;
  std::set<std::string> connections;  // written on the worker, read after the run
};

void BM_HttpLayerKeepAliveGet(benchmark::State& state) {
  Nginx* nginx = Nginx::Get();
  if (!nginx) return state.SkipWithError(Nginx::Failure().c_str());
  SE_InitHTTPData data;
  ISE_HttpManager::SE_HttpInitialize(BenchHttpSlot(), data);
  WaitingListener listener;
  ISE_HttpConnection* c = ISE_HttpManager::SE_HttpCreateConnection(
      BenchHttpSlot(), 0, &listener, nullptr, CSE_UAL_Desc8(nginx->Base().c_str()), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
      SE_AuthHTTPData());
  CSE_UAL_Desc8 name(PathOf(state.range(0)));
  double cpu0 = 0;
  bool first = true;
  for (auto _ : state) {
    if (first) {
      cpu0 = ProcessCpuNs();
      first = false;
    }
    ISE_HttpRequest* r = c->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr);
    c->SE_HttpSendRequest(r, 10000, 5000);
    bool ok = listener.Wait();
    r->ReleaseRef();
    if (!ok) {
      state.SkipWithError("request failed or timed out");
      break;
    }
  }
  SetProcessCpu(state, cpu0);
  c->SE_Close();
  c->ReleaseRef();
  ISE_HttpManager::SE_HttpUninitialize(BenchHttpSlot());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(listener.bytes));
  state.counters["connections"] = static_cast<double>(listener.connections.size());
}
BENCHMARK(BM_HttpLayerKeepAliveGet)->Arg(32)->Arg(65536)->Iterations(kRequests)->UseRealTime();

size_t Discard(char*, size_t size, size_t n, void* total) {
  *static_cast<size_t*>(total) += size * n;
  return size * n;
}

void BM_RawLibcurlKeepAliveGet(benchmark::State& state) {
  Nginx* nginx = Nginx::Get();
  if (!nginx) return state.SkipWithError(Nginx::Failure().c_str());
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* h = curl_easy_init();
  std::string url = nginx->Base() + "/" + PathOf(state.range(0));
  size_t bytes = 0;
  long connections = 0;
  double cpu0 = 0;
  bool first = true;
  for (auto _ : state) {
    if (first) {
      cpu0 = ProcessCpuNs();
      first = false;
    }
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    long status = 0, made = 0;
    if (curl_easy_perform(h) != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made);
    connections += made;
  }
  SetProcessCpu(state, cpu0);
  curl_easy_cleanup(h);
  curl_global_cleanup();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["connections"] = static_cast<double>(connections);
}
BENCHMARK(BM_RawLibcurlKeepAliveGet)->Arg(32)->Arg(65536)->Iterations(kRequests)->UseRealTime();

// ---- gzip -----------------------------------------------------------------------------------------------

const std::string& Plain() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string s(4 << 20, '\0');
    for (char& ch : s) ch = static_cast<char>('a' + rng() % 16);
    return s;
  }();
  return text;
}

// The plain text as one gzip member (no optional header fields).
const std::string& Gzipped() {
  static const std::string gz = [] {
    const std::string& in = Plain();
    std::string out = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string buf(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    deflate(&z, Z_FINISH);
    buf.resize(z.total_out);
    deflateEnd(&z);
    out += buf;
    out.append(8, '\0');  // trailer (not checked)
    return out;
  }();
  return gz;
}

void Count(void* total, const uint8_t*, uint32_t len) { *static_cast<size_t*>(total) += len; }

void BM_GzipDecoder16KChunks(benchmark::State& state) {
  const std::string& gz = Gzipped();
  for (auto _ : state) {
    CSE_HttpGzipDecoder d;
    d.Init();
    size_t total = 0;
    for (size_t pos = 0; pos < gz.size(); pos += 16384) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(16384, gz.size() - pos));
      if (!d.Feed(reinterpret_cast<const uint8_t*>(gz.data()) + pos, n, &Count, &total)) {
        state.SkipWithError("decode failed");
        return;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Plain().size()));
}
BENCHMARK(BM_GzipDecoder16KChunks)->Iterations(20);

void BM_ZlibInflateAlone(benchmark::State& state) {
  const std::string& gz = Gzipped();
  std::string out(32768, '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data())) + 10;
    z.avail_in = static_cast<uInt>(gz.size() - 10);
    int rc = Z_OK;
    size_t total = 0;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Plain().size()));
}
BENCHMARK(BM_ZlibInflateAlone)->Iterations(20);

}  // namespace
