// The HTTP client layer: sequential keep-alive GETs through one connection (a worker thread and a queue
// hop per request) beside a plain libcurl easy-handle loop against the same loopback HTTP fake, and gzip
// inflation in 32 KiB rounds beside zlib's inflate alone.
//
// The server is the tests' HTTP fake on 127.0.0.1 (a Python program), so absolute request rates mostly
// measure it; the difference between the two request benchmarks is the layer's own cost per request.
// Every run is bounded: a fixed number of iterations, each request waited for at most 10 s.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include "HTTP/Http.h"
#include "HTTP/HttpGzip.h"
#include "PeerProcess.h"

namespace {

using namespace SE_HTTP;

constexpr int kRequests = 500;
constexpr auto kRequestBound = std::chrono::seconds(10);

// The HTTP fake with one route, started once for the whole run.
SE_Test::PeerProcess* Fake() {
  static SE_Test::PeerProcess* fake = [] {
    if (!std::getenv("SE_SOURCE_DIR")) setenv("SE_SOURCE_DIR", SE_SOURCE_DIR_DEFAULT, 0);
    auto* p = new SE_Test::PeerProcess();
    if (!p->Start("httpfake.py") ||
        p->Control(R"({"cmd":"route","path":"/bench","reply":{"body":"0123456789abcdef0123456789abcdef"}})")
                .find("\"ok\":true") == std::string::npos) {
      delete p;
      return static_cast<SE_Test::PeerProcess*>(nullptr);
    }
    return p;
  }();
  return fake;
}

std::string Base() { return "http://127.0.0.1:" + std::to_string(Fake()->Port()); }

class WaitingListener : public ISE_HttpListener {
 public:
  void OnHttpResponse(void*, ISE_HttpRequest*, ISE_HttpResponse*) override {}
  void OnHttpData(void*, ISE_HttpRequest*, const uint8_t*, uint32_t len) override { bytes += len; }
  void OnHttpComplete(void*, ISE_HttpRequest*, SE::SE_Result r) override {
    std::lock_guard<std::mutex> g(lock);
    result = r;
    done = true;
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
};

void BM_HttpLayerKeepAliveGet(benchmark::State& state) {
  if (!Fake()) return state.SkipWithError("HTTP fake did not start");
  SE_InitHTTPData data;
  ISE_HttpManager::SE_HttpInitialize(data);
  WaitingListener listener;
  ISE_HttpConnection* c = ISE_HttpManager::SE_HttpCreateConnection(
      0, &listener, nullptr, CSE_UAL_Desc8(Base().c_str()), -1, SE_OSAL::ISE_OSAL_Thread::SE_PRIORITY_2,
      SE_AuthHTTPData());
  CSE_UAL_Desc8 name("bench");
  for (auto _ : state) {
    ISE_HttpRequest* r = c->SE_HttpCreateRequest(&name, SE_HTTP_GET, 0, nullptr);
    c->SE_HttpSendRequest(r, 10000, 5000);
    bool ok = listener.Wait();
    r->ReleaseRef();
    if (!ok) {
      state.SkipWithError("request failed or timed out");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  c->SE_Close();
  c->ReleaseRef();
  ISE_HttpManager::SE_HttpUninitialize();
}
BENCHMARK(BM_HttpLayerKeepAliveGet)->Iterations(kRequests)->UseRealTime();

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

void BM_RawLibcurlKeepAliveGet(benchmark::State& state) {
  if (!Fake()) return state.SkipWithError("HTTP fake did not start");
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* h = curl_easy_init();
  std::string url = Base() + "/bench";
  for (auto _ : state) {
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
    if (curl_easy_perform(h) != CURLE_OK) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  curl_easy_cleanup(h);
  curl_global_cleanup();
}
BENCHMARK(BM_RawLibcurlKeepAliveGet)->Iterations(kRequests)->UseRealTime();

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
