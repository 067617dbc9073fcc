#include "status/online_poller.h"

#include <thread>

#include "status/online_count.h"

namespace mivo::status {

void OnlinePoller::step() {
  sleep_(kPollPeriod);
  deliver_(onlineCounterScript(fetch_()));
}

void OnlinePoller::runForever() {
  for (;;) step();
}

void startOnlinePoller(OnlinePoller::Fetch fetch, OnlinePoller::Deliver deliver) {
  std::thread([poller = OnlinePoller(std::move(fetch), std::move(deliver),
                                     [](std::chrono::seconds period) {
                                       std::this_thread::sleep_for(period);
                                     })]() mutable {
    poller.runForever();
  }).detach();
}

}  // namespace mivo::status
