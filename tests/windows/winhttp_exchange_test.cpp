// Who closes an exchange's WinHTTP handles, and when: never the caller that gave up while
// the worker may still be inside a call on them.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/winhttp_exchange.h"

namespace mivo::platform::win32 {
namespace {

// One recorded close. The list keeps the order of the closes, and the thread id tells whether the
// worker or the caller made them.
struct Closing {
  HINTERNET handle;
  DWORD thread;
};
std::mutex closingsMutex;
std::vector<Closing> closings;

void recordClose(HINTERNET handle) {
  std::lock_guard lock(closingsMutex);
  closings.push_back({handle, ::GetCurrentThreadId()});
}
// Returns a copy made under the lock, so a test can walk through it while the worker may still be
// adding entries.
std::vector<Closing> closed() {
  std::lock_guard lock(closingsMutex);
  return closings;
}

// Made-up numbers will do, because the tests hand runExchange recordClose as its closing function
// and no WinHTTP call receives them.
HINTERNET fakeHandle(std::uintptr_t value) {
  return reinterpret_cast<HINTERNET>(value);
}

// The caller waits 50 ms while the worker is held at an event for up to 10 s, so the caller is
// sure to give up first. Nothing may be closed until the event is set.
TEST(WinHttpExchange, AGivenUpExchangeIsClosedByItsWorkerOnceItsCallReturns) {
  closings.clear();
  const HINTERNET session = fakeHandle(1), connection = fakeHandle(2), request = fakeHandle(3);
  HANDLE callMayReturn = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> workerThread = 0;
  // Starts as true so that the later check for false proves the worker really reached the second
  // keep and was refused.
  std::atomic<bool> nextHopTaken = true;

  const auto answer = runExchange(
      std::chrono::milliseconds(50), session,
      [&](Exchange& exchange) -> std::optional<HttpAnswer> {
        workerThread = ::GetCurrentThreadId();
        if (!exchange.keep(connection, request)) return std::nullopt;
        ::WaitForSingleObject(callMayReturn, 10000);  // "inside" a blocking WinHTTP call
        // The next hop is refused once the caller has given up; its handles are closed.
        nextHopTaken = exchange.keep(fakeHandle(4), fakeHandle(5));
        return HttpAnswer{200, "late"};
      },
      recordClose);

  EXPECT_EQ(answer, std::nullopt);
  EXPECT_TRUE(closed().empty()) << "a handle was closed while the worker was using it";

  ::SetEvent(callMayReturn);
  // The closes happen on the worker's thread, so the test polls for them, for at most 200 * 10 ms
  // = 2 s. Five are due: the session, the first pair, and the refused pair, which keep must close
  // too.
  for (int step = 0; step < 200 && closed().size() < 5; ++step) ::Sleep(10);
  ::CloseHandle(callMayReturn);
  EXPECT_FALSE(nextHopTaken);
  const std::vector<Closing> all = closed();
  ASSERT_EQ(all.size(), 5u);
  for (const Closing& closing : all) EXPECT_EQ(closing.thread, workerThread.load());
  EXPECT_EQ(all.back().handle, session) << "the session goes last, after its children";
}

// The closes are read without waiting, so they must all be done by the time runExchange returns an
// answer.
TEST(WinHttpExchange, AFinishedExchangeAnswersAndClosesEachHandleOnce) {
  closings.clear();
  const auto answer = runExchange(
      std::chrono::milliseconds(5000), fakeHandle(11),
      [](Exchange& exchange) -> std::optional<HttpAnswer> {
        if (!exchange.keep(fakeHandle(12), fakeHandle(13))) return {};
        if (!exchange.keep(fakeHandle(14), fakeHandle(15))) return {};
        return HttpAnswer{204, "done"};
      },
      recordClose);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  std::vector<HINTERNET> handles;
  for (const Closing& closing : closed()) handles.push_back(closing.handle);
  // Within a pair the request (13) closes before its connection (12). Pairs go in the order they
  // were kept, and the session (11) comes last.
  const std::vector<HINTERNET> expected = {fakeHandle(13), fakeHandle(12), fakeHandle(15),
                                           fakeHandle(14), fakeHandle(11)};
  EXPECT_EQ(handles, expected);
}

}  // namespace
}  // namespace mivo::platform::win32
