// A URL loader with protocols of its own: the stand-in for the system's URL loading that the movie player
// uses for its playlist, segments and keys.
//
// Protocols are registered on one loader (never process-wide), so a protocol answers only the requests
// of that loader. Load() asks each registered protocol, last registered first, whether it takes the
// request (CanInit); the first that does answers it through a UrlProtocolClient on the calling thread.
// A request that no protocol takes is fetched with libcurl when its scheme is http or https; any other
// scheme is refused. Load() blocks; Cancel() (any thread) ends a transfer in progress and every later one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PL {

struct UrlRequest {
  std::string url;
  // The part after the scheme's ':' ("//host/path" for "tavra://host/path").
  std::string ResourceSpecifier() const;
  std::string Scheme() const;  // lower case
};

class UrlProtocolClient {
 public:
  virtual ~UrlProtocolClient() = default;
  virtual void didReceiveResponse(const std::string& url, const std::string& mimeType, int64_t expectedLength,
                                  bool allowCaching) = 0;
  virtual void didLoadData(const uint8_t* data, size_t size) = 0;
  virtual void didFinishLoading() = 0;
  virtual void didFail(int32_t code) = 0;
};

class UrlProtocol {
 public:
  virtual ~UrlProtocol() = default;
  virtual bool canInitWithRequest(const UrlRequest& request) const = 0;
  virtual UrlRequest canonicalRequestForRequest(const UrlRequest& request) const { return request; }
  virtual void startLoading(const UrlRequest& request, UrlProtocolClient& client) = 0;
  virtual void stopLoading() {}
};

struct UrlLoadResult {
  enum class Status { Ok, HttpError, Failed, NoAnswer, Refused, Cancelled };
  Status status = Status::Failed;
  int32_t httpStatus = 0;  // for http(s)
  std::string mimeType;
  std::string body;
  bool ok() const { return status == Status::Ok; }
};

class UrlLoader {
 public:
  // Bodies above this are refused (a playlist or a segment of the stand-in never comes near it).
  static constexpr size_t kMaxBody = 32u << 20;

  void RegisterProtocol(std::shared_ptr<UrlProtocol> protocol);
  void UnregisterProtocol(const std::shared_ptr<UrlProtocol>& protocol);
  UrlLoadResult Load(const std::string& url, double timeoutSeconds = 15.0);
  void Cancel() { m_cancelled = true; }
  bool Cancelled() const { return m_cancelled.load(); }

 private:
  UrlLoadResult FetchHttp(const std::string& url, double timeoutSeconds);
  std::mutex m_lock;
  std::vector<std::shared_ptr<UrlProtocol>> m_protocols;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace PL
