// Device simulator scripts kept as data files: tests/data/sim/<name>.json, each one control command of the
// simulator (a reply script or a connection fault), read at run time from the source tree.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "PeerProcess.h"

namespace SE_Test {

// The command in tests/data/sim/<name>.json as one control line ("" when the file cannot be read).
inline std::string SimScript(const std::string& name) {
  std::ifstream in(PeerProcess::SourceDir() + "/tests/data/sim/" + name + ".json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The control channel takes one line: line ends inside the file are spaces.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace SE_Test
