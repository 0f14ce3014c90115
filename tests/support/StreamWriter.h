// The test peers' stream writer (tests/fakes/asfgen.py), kept running for the whole test program: a test
// that compares what it received with what the device simulator sends asks it for the same stream, often
// many times a program. One interpreter per stream cost well over half a second of each such case on a
// loaded machine (its start, its imports, reading the fixture again); the writer's own work is a few tens
// of milliseconds. The writer is started on first use and ended with the program (its stdin closes).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/PeerProcess.h"
#include "support/DescText.h"

namespace SE_Test {

// Writes the stream of script (a stream script's JSON object, its "file" a fixture name or a path) under
// scheme and key (32 hex digits; unused for scheme 0) to out (an absolute path), with out.frames and
// out.data as the writer's command line writes them. buildDir is the build directory whose fixtures the
// names stand for ("" for the writer's own choice). False with why set when the writer failed.
inline bool WriteStreamFile(const std::string& buildDir, const std::string& script, const std::string& out,
                            int scheme, const std::string& keyHex, std::string& why) {
  static std::mutex lock;
  static std::unique_ptr<PeerProcess> writer;
  std::lock_guard<std::mutex> g(lock);
  if (!writer || !writer->Running()) {
    writer = std::make_unique<PeerProcess>();
    std::vector<std::string> args = {"--serve"};
    if (!buildDir.empty()) args.insert(args.end(), {"--build-dir", buildDir});
    if (!writer->Start("asfgen.py", args, std::chrono::seconds(120))) {
      why = "the stream writer did not start: " + writer->Error();
      writer.reset();
      return false;
    }
  }
  std::string cmd = R"({"cmd":"write","script":)" + script + R"(,"out":)" + Quote(out) +
                    R"(,"scheme":)" + std::to_string(scheme);
  if (scheme) cmd += R"(,"key":)" + Quote(keyHex);
  cmd += "}";
  // A stream of thousands of frames takes the writer a few seconds on a loaded machine.
  const std::string reply = writer->Control(cmd, std::chrono::seconds(120));
  if (ReplyOk(reply)) return true;
  why = cmd + " -> " + (reply.empty() ? std::string("no reply") : reply);
  if (reply.empty()) writer.reset();  // a writer that did not answer is not asked again
  return false;
}

}  // namespace SE_Test
