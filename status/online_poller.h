// The online poller: every 15 seconds (after a first wait) a fresh count goes into the
// page's counter, through the window thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace mivo::status {

inline constexpr std::chrono::seconds kPollPeriod{15};

class OnlinePoller {
 public:
  using Fetch = std::function<std::int64_t()>;
  using Deliver = std::function<void(std::string script)>;  // hands the script to the page
  using Sleep = std::function<void(std::chrono::seconds)>;

  OnlinePoller(Fetch fetch, Deliver deliver, Sleep sleep)
      : fetch_(std::move(fetch)), deliver_(std::move(deliver)), sleep_(std::move(sleep)) {}

  // One period: wait, fetch, hand the counter script over (never waiting for it).
  void step();
  // Periods without end; the poller ends with the process.
  [[noreturn]] void runForever();

 private:
  Fetch fetch_;
  Deliver deliver_;
  Sleep sleep_;
};

// Starts a poller on a thread of its own, detached: nothing ever stops it.
void startOnlinePoller(OnlinePoller::Fetch fetch, OnlinePoller::Deliver deliver);

}  // namespace mivo::status
