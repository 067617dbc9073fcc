// The online poller: a count fetched at start and then every 15 seconds goes into the
// page's counter, through the window thread; "—" when a fetch fails. A failure is
// logged once per kind until a count arrives again.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "status/online_count.h"

namespace mivo::status {

inline constexpr std::chrono::seconds kPollPeriod{15};

class OnlinePoller {
 public:
  using Fetch = std::function<OnlineFetch()>;
  using Deliver = std::function<void(std::string script)>;  // hands the script to the page
  using Sleep = std::function<void(std::chrono::seconds)>;

  OnlinePoller(Fetch fetch, Deliver deliver, Sleep sleep)
      : fetch_(std::move(fetch)), deliver_(std::move(deliver)), sleep_(std::move(sleep)) {}

  // One period: fetch, hand the counter script over (never waiting for it), wait.
  void step();
  // Periods without end; the poller ends with the process.
  [[noreturn]] void runForever();

 private:
  void logChange(StatusFailure failure);

  Fetch fetch_;
  Deliver deliver_;
  Sleep sleep_;
  StatusFailure lastFailure_ = StatusFailure::None;
};

// Starts a poller on a thread of its own, detached: nothing ever stops it.
void startOnlinePoller(OnlinePoller::Fetch fetch, OnlinePoller::Deliver deliver);

}  // namespace mivo::status
