// How often the browser view may fail before the launcher gives up: a few failures are
// recovered from, a view that keeps failing is not reloaded for ever.
#pragma once

#include <chrono>
#include <deque>

namespace mivo::host {

class FailureBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFailures = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Counts a failure at `now`; false once kFailures have happened within kWindow.
  bool allows(Clock::time_point now) {
    while (!failures_.empty() && now - failures_.front() >= kWindow) failures_.pop_front();
    failures_.push_back(now);
    return static_cast<int>(failures_.size()) < kFailures;
  }

 private:
  std::deque<Clock::time_point> failures_;
};

}  // namespace mivo::host
