// The movie player's worker threads: a joinable thread started with every signal but SIGPIPE blocked (the
// caller's mask is restored), as the audio queue starts its own, so a signal meant for the program's main
// thread never lands on a decoder. This layer sits below the engine's platform layer and cannot use its
// threads. An empty thread when the system refuses one.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace PL {

std::thread StartMediaThread(const char* name, std::function<void()> body);

}  // namespace PL
