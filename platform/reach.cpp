#include "platform/reach.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/diagnostic.h"

namespace mivo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The tries of one request, shared with their threads.
struct Race {
  std::mutex mutex;
  std::condition_variable changed;
  CancelSignal cancel;  // fired once an answer has won
  std::optional<HttpAnswer> answer;
  std::size_t by = 0;
  std::size_t ended = 0;  // tries that ended without an answer
};

std::string millisecondsSince(Clock::time_point start) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

Reach::Reach(std::string name, std::vector<std::string> addresses, std::size_t first,
             std::chrono::milliseconds stagger)
    : name_(std::move(name)),
      addresses_(std::move(addresses)),
      stagger_(stagger),
      current_(first < addresses_.size() ? first : 0) {}

Reach::Reached Reach::reach(const Try& attempt) {
  const std::size_t count = addresses_.size();
  if (count == 0) return {};
  auto race = std::make_shared<Race>();
  const std::size_t start = current_.load();
  const auto begun = Clock::now();
  std::size_t started = 0;
  auto nextStart = begun;
  std::unique_lock lock(race->mutex);
  for (;;) {
    // The next address: at once for the first, after the stagger while the others are
    // silent, and at once when every try under way has failed.
    if (started < count && (Clock::now() >= nextStart || race->ended == started)) {
      const std::size_t index = (start + started) % count;
      if (started > 0 && race->ended == started) {
        diagnose({name_, ": trying ", addresses_[index], " (the addresses before it failed)"});
      } else if (started > 0) {
        diagnose({name_, ": trying ", addresses_[index], " beside the others (none answered within ",
                  millisecondsSince(begun), " ms)"});
      }
      ++started;
      nextStart = Clock::now() + stagger_;
      std::thread([race, attempt, index, label = addresses_[index], name = name_] {
        const auto tried = Clock::now();
        Tried result = attempt(index, race->cancel);
        std::lock_guard held(race->mutex);
        if (result.answer && !race->answer) {
          race->answer = std::move(result.answer);
          race->by = index;
          race->cancel.fire();
          diagnose({name, ": ", label, " answered (", std::to_string(race->answer->status),
                    ") after ", millisecondsSince(tried), " ms"});
        } else if (!result.answer) {
          ++race->ended;
          diagnose({name, ": ", label, ": ",
                    race->answer ? std::string("stopped, another address answered") : result.failure,
                    " after ", millisecondsSince(tried), " ms"});
        }
        race->changed.notify_all();
      }).detach();
      continue;
    }
    if (race->answer) break;
    if (race->ended == count) {
      diagnose({name_, ": no address answered (", std::to_string(count), " tried in ",
                millisecondsSince(begun), " ms)"});
      return {};
    }
    if (started < count) {
      race->changed.wait_until(lock, nextStart, [&] { return race->answer || race->ended == started; });
    } else {
      race->changed.wait(lock, [&] { return race->answer || race->ended == count; });
    }
  }
  current_.store(race->by);
  return {std::move(race->answer), race->by};
}

}  // namespace mivo::platform
