// The lanes on threads of their own: one worker for settings, kNetworkWorkers for the
// network. The workers are never joined: they share their state with this object, so
// the process may end (or this object go) while one is still inside a call.
#pragma once

#include <memory>

#include "host/lanes.h"

namespace mivo::host {

class ThreadLanes final : public LaneExecutor {
 public:
  ThreadLanes();
  ~ThreadLanes() override;
  void run(Lane lane, std::function<void()> task) override;
  void stop(std::chrono::milliseconds limit) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace mivo::host
