// One WinHTTP exchange run on a worker within an overall time limit.
//
// WinHTTP forbids any use of a handle once it is being closed, from any thread, so the
// handles of an exchange are only ever closed by the thread that uses them: the worker,
// when its call returns (WinHTTP's per-phase time-outs bound how long that takes). A caller
// that gives up only marks the exchange abandoned; the worker sees the mark at its next
// step and stops, and whoever lets go of the exchange last closes what is left.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/https_client.h"

namespace mivo::platform::win32 {

using CloseInternetHandle = void (*)(HINTERNET);
void closeInternetHandle(HINTERNET handle);

class Exchange {
 public:
  Exchange(HINTERNET session, CloseInternetHandle close) : close_(close), session_(session) {}
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  HINTERNET session() const { return session_; }
  // Takes the handles of the next hop, closing the previous hop's (the worker's own);
  // false, with the new ones closed, when one is missing or the caller has given up.
  bool keep(HINTERNET connection, HINTERNET request);
  // The caller's side: marks the exchange given up, closes nothing.
  void abandon();
  bool abandoned();

 private:
  void closeHop();

  CloseInternetHandle close_;
  std::mutex mutex_;
  bool abandoned_ = false;
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_ = nullptr;
};

using ExchangeWork = std::function<std::optional<HttpAnswer>(Exchange&)>;

// Runs `work` on a worker over a fresh exchange of `session` (owned from here on) and waits
// at most `timeLimit` for its answer, or until `cancel` fires; then the exchange is abandoned
// and no answer given (`failure`, when given, says which).
std::optional<HttpAnswer> runExchange(std::chrono::milliseconds timeLimit, HINTERNET session,
                                      ExchangeWork work,
                                      CloseInternetHandle close = closeInternetHandle,
                                      const CancelSignal* cancel = nullptr,
                                      std::string* failure = nullptr);

}  // namespace mivo::platform::win32
