// Shared pieces of the remote-control tests: the remote-definition fake (one per test binary, started on
// first use), the client key both sides use, package writing through the fake's packer, and small file and
// JSON helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "UAL/Settings.h"
#include "support/DescText.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace SE_RemoteTest {

// The client key of these tests (not the built-in default), set in the engine and given to the fake.
constexpr const char* kClientKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

inline void UseTestKey() { SE_UAL::SE_Settings::Set(SE_UAL::SE_SettingKey::ClientKey, kClientKey); }

// The fake, started once for the whole binary and stopped at exit.
inline SE_Test::PeerProcess& Fake() {
  static std::unique_ptr<SE_Test::PeerProcess> peer;
  if (!peer) {
    peer = std::make_unique<SE_Test::PeerProcess>();
    if (!peer->Start("remotefake.py", {"--client-key", kClientKey})) ADD_FAILURE() << peer->Error();
  }
  return *peer;
}

// Sends a control command and expects "ok".
inline std::string Control(const std::string& json) {
  std::string reply = Fake().Control(json);
  EXPECT_TRUE(SE_Test::ReplyOk(reply)) << json << " -> " << reply;
  return reply;
}

using SE_Test::Quote;

inline std::string ReadFile(const std::string& path) { return SE_Test::ReadWholeFile(path); }

inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every value of member key in a reply line, in order (string values only).
inline std::vector<std::string> AllMembers(const std::string& line, const std::string& key) {
  std::vector<std::string> out;
  const std::string pat = "\"" + key + "\":\"";
  for (size_t at = line.find(pat); at != std::string::npos; at = line.find(pat, at + 1)) {
    std::string v;
    for (size_t i = at + pat.size(); i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      v += line[i];
    }
    out.push_back(v);
  }
  return out;
}

// The paths the fake was asked for after request number since; last receives the newest number.
inline std::vector<std::string> RequestedPaths(int since, int* last = nullptr) {
  const std::string reply = Control("{\"cmd\":\"requests\",\"since\":" + std::to_string(since) + "}");
  if (last) *last = std::stoi(SE_Test::JsonMember(reply, "last"));
  return AllMembers(reply, "path");
}

inline int LastRequest() {
  int last = 0;
  RequestedPaths(1 << 30, &last);
  return last;
}

// Waits (bounded) until done() holds.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  return SE_Test::WaitUntil(done, bound, std::chrono::milliseconds(5));
}

}  // namespace SE_RemoteTest
