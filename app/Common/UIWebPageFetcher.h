// The page fetcher of the application's web views, over the engine's HTTP layer: one web request of the
// engine's (Engine/WebRequest.h: its own connection, GET, no cache) per page fetch, answered once on the
// request's worker with the status and the body, or with a web error code when no response arrived. From its
// first fetch on it holds one use of the HTTP layer (given back when it goes). Fetch and Cancel are called on
// the main thread; the destructor closes every request still open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/WebView.h"

class UIWebPageFetcher final : public PL::WebPageFetcher {
 public:
  static constexpr int32_t kTotalTimeoutMs = 30000;
  static constexpr int32_t kConnectTimeoutMs = 10000;

  UIWebPageFetcher();
  ~UIWebPageFetcher() override;
  UIWebPageFetcher(const UIWebPageFetcher&) = delete;
  UIWebPageFetcher& operator=(const UIWebPageFetcher&) = delete;

  uint64_t Fetch(const std::string& url, Done done) override;
  void Cancel(uint64_t id) override;

  class Transfer;

 private:
  bool m_httpUsed = false;
  uint64_t m_nextId = 1;
  std::map<uint64_t, std::unique_ptr<Transfer>> m_transfers;
};
