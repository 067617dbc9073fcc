#include "host/call_runner.h"

#include "platform/diagnostic.h"

namespace mivo::host {
namespace {

// On the window thread: the call's second hop, if any, and its answer, for its own page.
// The second hop runs even when the page is gone: it may have effects the call was made
// for (the launcher ending after its update was put in place).
void finish(BrowserHost& host, std::int64_t id, CallOutcome outcome, std::uint64_t pageLoad) {
  if (outcome.onWindowThread) outcome = outcome.onWindowThread();
  if (host.pageLoads() != pageLoad) {
    platform::diagnose({"dropped the answer to a call of a page that is gone"});
    return;
  }
  host.evaluateScript(answerScript(id, outcome));
}

}  // namespace

void CallRunner::handle(const Bridge& bridge, BrowserHost& host, const std::string& message,
                        std::uint64_t pageLoad) {
  DecodedMessage decoded = bridge.decode(message);
  if (auto* answer = std::get_if<std::string>(&decoded)) {
    if (host.pageLoads() == pageLoad) host.evaluateScript(*answer);
  } else if (auto* call = std::get_if<PendingCall>(&decoded)) {
    start(host, std::move(*call), pageLoad);
  }
}

void CallRunner::start(BrowserHost& host, PendingCall call, std::uint64_t pageLoad) {
  if (call.lane == Lane::Window) {
    finish(host, call.id, call.work(), pageLoad);
    return;
  }
  lanes_.run(call.lane, [gate = gate_, call = std::move(call), pageLoad]() mutable {
    CallOutcome outcome = call.work();
    gate->post([id = call.id, outcome = std::move(outcome), pageLoad](BrowserHost& target) mutable {
      finish(target, id, std::move(outcome), pageLoad);
    });
  });
}

}  // namespace mivo::host
