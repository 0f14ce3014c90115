/*
 * Blocks signals in the caller just while the thread is created, because a new thread inherits its
 * creator's mask.
 */
#include "platform/media/MediaThread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace PL {

std::thread StartMediaThread(const char* name, std::function<void()> body) {
  sigset_t all, old;
  sigfillset(&all);
  sigdelset(&all, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &all, &old) != 0) return {};
  std::thread t;
  try {
    t = std::thread([name = std::string(name), body = std::move(body)] {
      // Linux refuses names longer than 15 characters instead of cutting them.
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    });
  } catch (const std::system_error&) {
    t = std::thread();
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

}  // namespace PL
