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
      // With one address there is nothing to choose: its caller says how the request went.
      const bool tell = count > 1;
      std::thread([race, attempt, index, tell, label = addresses_[index], name = name_] {
        const auto tried = Clock::now();
        Tried result = attempt(index, race->cancel);
        std::lock_guard held(race->mutex);
        if (result.answer && !race->answer) {
          race->answer = std::move(result.answer);
          race->by = index;
          race->cancel.fire();
        } else if (!result.answer) {
          ++race->ended;
          if (tell) diagnose({name, ": ", label, ": ",
                    race->answer ? std::string("stopped, another address answered") : result.failure,
                    " after ", millisecondsSince(tried), " ms"});
        }
        race->changed.notify_all();
      }).detach();
      continue;
    }
    if (race->answer) break;
    if (race->ended == count) {
      if (count > 1) {
        diagnose({name_, ": no address answered (", std::to_string(count), " tried in ",
                  millisecondsSince(begun), " ms)"});
      }
      return {};
    }
    if (started < count) {
      race->changed.wait_until(lock, nextStart, [&] { return race->answer || race->ended == started; });
    } else {
      race->changed.wait(lock, [&] { return race->answer || race->ended == count; });
    }
  }
  // Said only when it took more than the first address (a request every 15 s that its
  // first address answers says nothing).
  if (started > 1 || race->ended > 0) {
    diagnose({name_, ": ", addresses_[race->by], " answered (", std::to_string(race->answer->status),
              ") after ", millisecondsSince(begun), " ms"});
  }
  current_.store(race->by);
  return {std::move(race->answer), race->by};
}

namespace {

// The address kept from an earlier start, or the first.
std::size_t keptIndex(const std::vector<std::string>& addresses, SessionStore* memory) {
  const auto kept = memory ? memory->load() : std::nullopt;
  for (std::size_t i = 0; kept && i < addresses.size(); ++i) {
    if (addresses[i] == *kept) return i;
  }
  return 0;
}

}  // namespace

KeptReach::KeptReach(std::string name, std::vector<std::string> addresses, SessionStore* memory,
                     std::chrono::milliseconds stagger)
    : name_(name),
      addresses_(addresses),
      memory_(memory),
      reach_(std::move(name), std::move(addresses), keptIndex(addresses_, memory), stagger),
      kept_(reach_.current()) {}

Reach::Reached KeptReach::reach(const Reach::Try& attempt) {
  Reach::Reached reached = reach_.reach(attempt);
  if (!reached.answer) return reached;
  std::lock_guard lock(keeping_);
  if (reached.by != kept_) {
    kept_ = reached.by;
    if (memory_ && !memory_->save(addresses_[reached.by])) {
      diagnose({name_, ": the address that answered could not be kept for the next start"});
    }
  }
  return reached;
}

}  // namespace mivo::platform
