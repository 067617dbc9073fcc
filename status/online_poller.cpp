/*
 * Repeats one cycle on a detached thread: fetch the status, log a change, hand a script to the
 * page, sleep. The three outside actions are passed in as functions, so a single step can run
 * without a network or a real wait.
 */
#include "status/online_poller.h"

#include <thread>

#include "platform/diagnostic.h"

namespace mivo::status {

void OnlinePoller::logChange(StatusFailure failure) {
  // The start value is None, so a first success logs nothing; NoAnswer, NoAnswer, None logs two
  // lines.
  if (failure == lastFailure_) return;
  switch (failure) {
    case StatusFailure::NoAnswer:
      platform::diagnose({"status: no answer from the web host; the counter shows a dash"});
      break;
    case StatusFailure::NotACount:
      platform::diagnose(
          {"status: the web host's answer holds no count; the counter shows a dash"});
      break;
    case StatusFailure::None:
      platform::diagnose({"status: counts arrive again"});
      break;
  }
  lastFailure_ = failure;
}

void OnlinePoller::step() {
  const OnlineFetch fetched = fetch_();
  logChange(fetched.failure);
  deliver_(serverStatusScript(fetched.status));
  sleep_(kPollPeriod);
}

void OnlinePoller::runForever() {
  for (;;) step();
}

void startOnlinePoller(OnlinePoller::Fetch fetch, OnlinePoller::Deliver deliver) {
  // The thread's function owns the poller, so nothing it uses is tied to the caller's scope.
  std::thread([poller = OnlinePoller(std::move(fetch), std::move(deliver),
                                     [](std::chrono::seconds period) {
                                       std::this_thread::sleep_for(period);
                                     })]() mutable {
    poller.runForever();
  }).detach();
}

}  // namespace mivo::status
