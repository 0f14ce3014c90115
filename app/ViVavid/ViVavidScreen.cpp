/*
 * Runs one worker thread at a time: Start cancels and joins the previous run, then gives the new
 * one its own cancel and done flags, so runs never share state.
 */
#include "ViVavid/ViVavidScreen.h"

#include <utility>

void ViVavidWorker::Start(std::function<void(const Token& cancelled)> work) {
  Cancel();
  m_cancelled = std::make_shared<std::atomic<bool>>(false);
  m_done = std::make_shared<std::atomic<bool>>(false);
  Token token = m_cancelled;
  std::shared_ptr<std::atomic<bool>> done = m_done;
  m_thread = std::thread([work = std::move(work), token, done] {
    work(token);
    done->store(true);
  });
}

void ViVavidWorker::Cancel() {
  if (m_cancelled) m_cancelled->store(true);
  if (m_thread.joinable()) m_thread.join();
}
