// The way from any thread to the window thread while the host lives. Workers and the
// poller may hand over work at any moment, also while the host is being taken down; the
// gate closes first, so nothing reaches a host that is gone.
#pragma once

#include <functional>
#include <mutex>

#include "host/browser_host.h"

namespace mivo::host {

class HostGate {
 public:
  explicit HostGate(BrowserHost& host) : host_(&host) {}

  // Runs `work` with the host on the window thread, unless the gate has closed.
  void post(std::function<void(BrowserHost&)> work) {
    std::lock_guard lock(mutex_);
    if (!host_) return;
    BrowserHost* target = host_;
    target->dispatch([target, work = std::move(work)] { work(*target); });
  }
  // From the window thread, once its loop has ended.
  void close() {
    std::lock_guard lock(mutex_);
    host_ = nullptr;
  }

 private:
  std::mutex mutex_;
  BrowserHost* host_;
};

}  // namespace mivo::host
