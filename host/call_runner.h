// Runs the page's calls where their bound functions say, and answers each once, in the
// page that made it: an answer for a page that has gone since (the page was loaded again
// after its view failed) is dropped, since the new page's call ids start at 1 again; the
// call's own work, on its lane and on the window thread, is done all the same.
#pragma once

#include <cstdint>
#include <memory>

#include "host/bridge.h"
#include "host/host_gate.h"
#include "host/lanes.h"

namespace mivo::host {

class CallRunner {
 public:
  CallRunner(LaneExecutor& lanes, std::shared_ptr<HostGate> gate)
      : lanes_(lanes), gate_(std::move(gate)) {}

  // On the window thread, outside any runtime event handler: decodes `message`, made by
  // the page of load `pageLoad`, and runs or answers it.
  void handle(const Bridge& bridge, BrowserHost& host, const std::string& message,
              std::uint64_t pageLoad);

 private:
  void start(BrowserHost& host, PendingCall call, std::uint64_t pageLoad);

  LaneExecutor& lanes_;
  std::shared_ptr<HostGate> gate_;
};

}  // namespace mivo::host
