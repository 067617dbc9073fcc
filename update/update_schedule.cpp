/*
 * Both callbacks share one detached thread, so a check never overlaps the next and the period
 * counts from a check's end.
 */
#include "update/update_schedule.h"

#include <thread>

namespace mivo::update {

void startUpdateChecks(std::function<void()> prepare, std::function<void()> check) {
  std::thread([prepare = std::move(prepare), check = std::move(check)] {
    prepare();
    std::this_thread::sleep_for(kFirstCheckDelay);
    for (;;) {
      check();
      std::this_thread::sleep_for(kCheckPeriod);
    }
  }).detach();
}

}  // namespace mivo::update
