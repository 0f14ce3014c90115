// Pages a web view shows (help and terms pages from the network): the links read out of the page bytes,
// each resolved against the page's address and checked against the addresses a web view may load. A
// resolved address that may load is http, https or a file inside the bundle folder, never anything else.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "platform/ui/WebView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  for (const char* base : {"http://127.0.0.1:8080/help/fr", "https://help.example.invalid/a/b/?q=1#x", "http://h"}) {
    for (const std::string& href : PL::WebView::LinksIn(page)) {
      FUZZ_CHECK(href.size() <= page.size());
      const std::string url = PL::WebView::Resolve(base, href);
      if (PL::WebView::IsAllowedAddress(url)) {
        std::string scheme = url.substr(0, url.find(':'));
        for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        FUZZ_CHECK(scheme == "http" || scheme == "https" || scheme == "file");
      }
    }
  }
  return 0;
}
