/*
 * Answers a URL through a registered protocol or over HTTP and turns either outcome into one
 * UrlLoadResult. Load picks the protocol under m_lock, then runs it unlocked with a Collector that
 * gathers type, body and end state; without a taker, FetchHttp runs a blocking libcurl transfer
 * whose callbacks work on a CurlSink. Both paths hold the body to kMaxBody. m_cancelled is shared
 * between threads and is not reset, so a cancelled loader stays cancelled.
 */
#include "platform/media/UrlLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace PL {

std::string UrlRequest::ResourceSpecifier() const {
  const size_t colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(colon + 1);
}

std::string UrlRequest::Scheme() const {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return std::string();
  std::string s = url.substr(0, colon);
  // tolower is undefined for negative values other than EOF, so bytes above 127 need the cast
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void UrlLoader::RegisterProtocol(std::shared_ptr<UrlProtocol> protocol) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_protocols.push_back(std::move(protocol));
}

void UrlLoader::UnregisterProtocol(const std::shared_ptr<UrlProtocol>& protocol) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Drops each entry for this object, so one registered twice is gone after a single call.
  m_protocols.erase(std::remove(m_protocols.begin(), m_protocols.end(), protocol), m_protocols.end());
}

namespace {

// Collects a protocol's answer.
class Collector final : public UrlProtocolClient {
 public:
  void didReceiveResponse(const std::string&, const std::string& mimeType, int64_t, bool) override {
    responded = true;
    mime = mimeType;
  }
  void didLoadData(const uint8_t* data, size_t size) override {
    // Tested before appending, so body stays within the limit; failed remains set even if
    // didFinishLoading follows.
    if (body.size() + size > UrlLoader::kMaxBody) {
      failed = true;
      return;
    }
    body.append(reinterpret_cast<const char*>(data), size);
  }
  void didFinishLoading() override { finished = true; }
  void didFail(int32_t) override { failed = true; }
  bool responded = false, finished = false, failed = false;
  std::string mime, body;
};

struct CurlSink {
  std::string body;
  bool tooLong = false;
  const std::atomic<bool>* cancelled = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<CurlSink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > UrlLoader::kMaxBody) {
    sink->tooLong = true;
    // Any count other than n makes libcurl abort with a write error.
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlSink*>(user)->cancelled->load() ? 1 : 0;
}

}  // namespace

UrlLoadResult UrlLoader::Load(const std::string& url, double timeoutSeconds) {
  UrlLoadResult result;
  if (m_cancelled) {
    result.status = UrlLoadResult::Status::Cancelled;
    return result;
  }
  UrlRequest request{url};
  std::shared_ptr<UrlProtocol> protocol;
  {
    // canInitWithRequest runs with this non-recursive mutex held, so a protocol must not register,
    // unregister or load on the same loader from there. The copied shared_ptr keeps the protocol
    // alive after the lock is released, even if it is unregistered meanwhile.
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_protocols.rbegin(); it != m_protocols.rend(); ++it)
      if ((*it)->canInitWithRequest(request)) {
        protocol = *it;
        break;
      }
  }
  if (protocol) {
    Collector collector;
    protocol->startLoading(protocol->canonicalRequestForRequest(request), collector);
    protocol->stopLoading();
    // The collector dies with this block, so a protocol has to deliver everything before
    // startLoading and stopLoading return; a missing response or finish counts as NoAnswer.
    if (collector.failed)
      result.status = UrlLoadResult::Status::Failed;
    else if (!collector.responded || !collector.finished)
      result.status = UrlLoadResult::Status::NoAnswer;
    else {
      result.status = UrlLoadResult::Status::Ok;
      result.mimeType = std::move(collector.mime);
      result.body = std::move(collector.body);
    }
    return result;
  }
  const std::string scheme = request.Scheme();
  if (scheme != "http" && scheme != "https") {
    result.status = UrlLoadResult::Status::Refused;
    return result;
  }
  return FetchHttp(url, timeoutSeconds);
}

UrlLoadResult UrlLoader::FetchHttp(const std::string& url, double timeoutSeconds) {
  // Runs once, even when several threads arrive together. A failed start is remembered, and later
  // calls return the default status, Failed.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  UrlLoadResult result;
  CURL* curl = initialised ? curl_easy_init() : nullptr;
  if (!curl) return result;
  CurlSink sink;
  sink.cancelled = &m_cancelled;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  // Covers the whole transfer, connecting included: 15.0 becomes 15000 ms. libcurl takes 0 as no
  // limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  // Progress callbacks are off by default; without this line Cancel would not reach a running
  // transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  char* type = nullptr;
  // The string belongs to the handle, so it is copied before the cleanup.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.mimeType = type;
  curl_easy_cleanup(curl);
  result.httpStatus = static_cast<int32_t>(status);
  // Tested first because an aborted transfer also leaves an error in rc.
  if (m_cancelled) {
    result.status = UrlLoadResult::Status::Cancelled;
  } else if (rc != CURLE_OK || sink.tooLong) {
    result.status = UrlLoadResult::Status::Failed;
  } else if (status < 200 || status > 299) {
    result.status = UrlLoadResult::Status::HttpError;
  } else {
    result.status = UrlLoadResult::Status::Ok;
    result.body = std::move(sink.body);
  }
  return result;
}

}  // namespace PL
