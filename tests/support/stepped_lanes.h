// Lanes for tests of portable logic: nothing runs until the test says so, so a test can
// step the lanes and the window thread apart. With `inline_` set, work runs at once
// inside run(), as if every lane were instantly free.
#pragma once

#include <deque>
#include <functional>
#include <map>

#include "host/lanes.h"

namespace mivo::testing {

class SteppedLanes final : public host::LaneExecutor {
 public:
  explicit SteppedLanes(bool runInline = false) : inline_(runInline) {}

  void run(host::Lane lane, std::function<void()> task) override {
    if (stopped) return;
    if (inline_) {
      task();
      return;
    }
    queued[lane].push_back(std::move(task));
  }
  void stop(std::chrono::milliseconds) override { stopped = true; }

  // Runs the oldest task of `lane`; false when there is none.
  bool step(host::Lane lane) {
    auto& tasks = queued[lane];
    if (tasks.empty()) return false;
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
    return true;
  }
  std::size_t waiting(host::Lane lane) { return queued[lane].size(); }

  bool stopped = false;

 private:
  bool inline_;
  std::map<host::Lane, std::deque<std::function<void()>>> queued;
};

}  // namespace mivo::testing
