// Where a bound function runs. The window thread owns the window and the view and never
// waits on the disk or the network; slow work runs on a lane and its answer comes back
// through dispatch.
#pragma once

#include <chrono>
#include <functional>

namespace mivo::host {

enum class Lane {
  Window,    // on the window thread, after the runtime's event handler has returned
  Settings,  // config.json, the registry, detection, Play: one at a time, in call order
  // A settings write: on the settings lane in call order like the rest, and never dropped
  // at the end: what the player saved is on the disk before the process ends.
  SettingsWrite,
  Network,  // the page's requests: each at once, at most kNetworkWorkers at a time
};

inline constexpr int kNetworkWorkers = 4;

// Runs lane work off the window thread. Handed in by the platform, so that tests can step
// the lanes and the window thread apart.
class LaneExecutor {
 public:
  virtual ~LaneExecutor() = default;
  // Queues `task` on `lane` (never Lane::Window); never waits. Nothing runs once stopped.
  virtual void run(Lane lane, std::function<void()> task) = 0;
  // Takes no more work, drops what has not started except settings writes, and waits at
  // most `limit` for the settings task that is running and the writes queued behind it (a
  // write that has started finishes). Network tasks in flight are left to end with the
  // process.
  virtual void stop(std::chrono::milliseconds limit) = 0;
};

}  // namespace mivo::host
