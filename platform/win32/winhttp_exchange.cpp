/*
 * Runs blocking WinHTTP work on its own thread while the caller waits for the answer, the deadline
 * or a cancel. Both threads share ownership of one block holding the Exchange, the answer and the
 * done flag, so a caller that gives up can return while the worker is still inside a call. That
 * block's mutex guards the answer and the flag; the Exchange has a separate one for its hop
 * handles and the abandoned mark.
 */
#include "platform/win32/winhttp_exchange.h"

#include <algorithm>
#include <string>

#include <condition_variable>
#include <memory>
#include <thread>

namespace mivo::platform::win32 {

void closeInternetHandle(HINTERNET handle) {
  ::WinHttpCloseHandle(handle);
}

Exchange::~Exchange() {
  closeHop();
  if (session_) close_(session_);
}

// Takes no lock itself, since keep already holds mutex_. Clearing each handle lets the destructor
// run this again without closing one twice.
void Exchange::closeHop() {
  for (HINTERNET* handle : {&request_, &connection_}) {
    if (*handle) close_(*handle);
    *handle = nullptr;
  }
}

bool Exchange::keep(HINTERNET connection, HINTERNET request) {
  std::lock_guard lock(mutex_);
  closeHop();
  // The old hop is gone by now, so a refusal leaves only the session open.
  if (abandoned_ || !connection || !request) {
    if (request) close_(request);
    if (connection) close_(connection);
    return false;
  }
  connection_ = connection;
  request_ = request;
  return true;
}

void Exchange::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
}

bool Exchange::abandoned() {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

std::optional<HttpAnswer> runExchange(std::chrono::milliseconds timeLimit, HINTERNET session,
                                      ExchangeWork work, CloseInternetHandle close,
                                      const CancelSignal* cancel, std::string* failure) {
  struct Shared {
    explicit Shared(HINTERNET session, CloseInternetHandle close) : exchange(session, close) {}
    Exchange exchange;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<HttpAnswer> answer;
  };
  auto shared = std::make_shared<Shared>(session, close);
  std::thread worker([shared, work = std::move(work)] {
    std::optional<HttpAnswer> answer = work(shared->exchange);
    // Locked only after the work returns; otherwise the caller's timed wait could not get the
    // mutex back while the work runs.
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->done = true;
    shared->finished.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // A cancel is looked at every 50 ms: the signal has no way to wake this wait.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  bool done = false;
  while (!done && !(cancel && cancel->fired()) && std::chrono::steady_clock::now() < deadline) {
    // Capped at the deadline: a 120 ms limit gives slices ending near 50, 100 and 120 ms.
    const auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    done = shared->finished.wait_until(lock, slice, [&] { return shared->done; });
  }
  if (done) {
    lock.unlock();
    worker.join();
    return std::move(shared->answer);
  }
  lock.unlock();
  if (failure) {
    *failure = cancel && cancel->fired() ? "cancelled"
                                         : "no answer within " + std::to_string(timeLimit.count()) + " ms";
  }
  shared->exchange.abandon();
  // The worker keeps its share and closes the handles itself once its call returns.
  worker.detach();
  return std::nullopt;
}

}  // namespace mivo::platform::win32
