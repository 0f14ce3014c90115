// The HTTP layer of a slot started for one test on its own data directory, and stopped again: by Stop()
// where the fixture's tear-down wants it, at the latest when the object goes. A layer that did not start is
// not stopped. The slot is the one the code under test uses: the default engine context's in a program
// with the engine layer, SE_Test::ProgramHttpSlot() below it.
#pragma once

#include <string>

#include "HTTP/Http.h"

namespace SE_Test {

class HttpLayer {
 public:
  explicit HttpLayer(SE_HTTP::SE_HttpManagerSlot& slot) : m_slot(&slot) {}
  HttpLayer(const HttpLayer&) = delete;
  HttpLayer& operator=(const HttpLayer&) = delete;
  ~HttpLayer() { Stop(); }

  // Starts the layer with the default start-up record and dataDir: the layer's answer.
  SE::SE_Result Start(const std::string& dataDir) {
    SE_HTTP::SE_InitHTTPData data;
    data.m_dataDir = dataDir.c_str();
    const SE::SE_Result r = SE_HTTP::ISE_HttpManager::SE_HttpInitialize(*m_slot, data);
    m_up = SE::SE_Succeeded(r);
    return r;
  }

  void Stop() {
    if (m_up) SE_HTTP::ISE_HttpManager::SE_HttpUninitialize(*m_slot);
    m_up = false;
  }

 private:
  SE_HTTP::SE_HttpManagerSlot* m_slot;
  bool m_up = false;
};

}  // namespace SE_Test
