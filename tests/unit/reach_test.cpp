// The reach over a service's addresses, with tries of the test's own: which address goes
// first, what is kept for the next start, and that the tries that lost are cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/account_request.h"
#include "platform/reach.h"
#include "memory_session_store.h"

namespace mivo {
namespace {

using namespace std::chrono_literals;

// Tries whose fate is set per address: an answer at once, a failure at once, or silence
// until cancelled; the order they were started in is recorded.
class ScriptedTries {
 public:
  enum class Fate { kAnswer, kFail, kSilent };
  explicit ScriptedTries(std::vector<Fate> fates) : fates_(std::move(fates)) {}

  platform::Reach::Try attempt() {
    return [this](std::size_t index, const platform::CancelSignal& cancel) {
      {
        std::lock_guard lock(mutex_);
        started_.push_back(index);
      }
      platform::Tried tried;
      switch (fates_[index]) {
        case Fate::kAnswer:
          tried.answer = platform::HttpAnswer{200, "{\"ok\":true}"};
          break;
        case Fate::kFail:
          tried.failure = "refused";
          break;
        case Fate::kSilent:
          for (int wait = 0; wait < 500 && !cancel.fired(); ++wait) std::this_thread::sleep_for(10ms);
          std::lock_guard lock(mutex_);
          cancelled_ += cancel.fired() ? 1 : 0;
          changed_.notify_all();
          tried.failure = "silent";
          break;
      }
      return tried;
    };
  }
  std::vector<std::size_t> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Waits (a few seconds at most) for `count` silent tries to see their cancel.
  int cancelled(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return cancelled_ >= count; });
    return cancelled_;
  }

 private:
  std::vector<Fate> fates_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> started_;
  int cancelled_ = 0;
};

using Fate = ScriptedTries::Fate;

TEST(Reach, TheAddressThatAnsweredGoesFirstNextTimeAndFailuresMoveOnAtOnce) {
  struct Case {
    const char* name;
    std::vector<Fate> fates;
    std::size_t by;
    std::vector<std::size_t> started;
  };
  const Case cases[] = {
      {"the main address answers", {Fate::kAnswer, Fate::kAnswer}, 0, {0}},
      {"the main one refuses", {Fate::kFail, Fate::kAnswer}, 1, {0, 1}},
      {"the first two refuse", {Fate::kFail, Fate::kFail, Fate::kAnswer}, 2, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    // A stagger far longer than the test: only a failure can start the next try.
    platform::Reach reach("test", std::vector<std::string>(c.fates.size(), "address"), 0, 60s);
    ScriptedTries tries(c.fates);
    const auto reached = reach.reach(tries.attempt());
    ASSERT_TRUE(reached.answer) << c.name;
    EXPECT_EQ(reached.by, c.by) << c.name;
    EXPECT_EQ(tries.started(), c.started) << c.name;
    // The next request begins with the address that answered.
    ScriptedTries again(std::vector<Fate>(c.fates.size(), Fate::kAnswer));
    EXPECT_EQ(reach.reach(again.attempt()).by, c.by) << c.name;
    EXPECT_EQ(again.started(), std::vector<std::size_t>{c.by}) << c.name;
  }
}

TEST(Reach, ASilentAddressIsJoinedByTheNextAfterTheStaggerAndCancelledOnceItAnswers) {
  platform::Reach reach("test", {"silent", "mirror"}, 0, 50ms);
  ScriptedTries tries({Fate::kSilent, Fate::kAnswer});
  const auto reached = reach.reach(tries.attempt());
  ASSERT_TRUE(reached.answer);
  EXPECT_EQ(reached.by, 1u);
  EXPECT_EQ(tries.cancelled(1), 1);
}

TEST(Reach, NoAnswerWhenEveryAddressFailsEachTriedOnce) {
  platform::Reach reach("test", {"a", "b", "c"}, 1, 20ms);
  ScriptedTries tries({Fate::kFail, Fate::kFail, Fate::kFail});
  const auto reached = reach.reach(tries.attempt());
  EXPECT_FALSE(reached.answer);
  // From the one that answered last, round the list.
  EXPECT_EQ(tries.started(), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(reach.current(), 1u);
}

TEST(AccountReach, KeepsTheAddressThatAnsweredForTheNextStart) {
  const auto addresses = *host::parseServiceUrls("https://id.one.example,https://id.two.example:8443");
  testing::MemorySessionStore memory;
  {
    host::AccountReach service(addresses, &memory, 60s);
    EXPECT_EQ(service.reach().current(), 0u);
    ScriptedTries tries({Fate::kFail, Fate::kAnswer});
    EXPECT_EQ(service.reach().reach(tries.attempt()).by, 1u);
  }
  EXPECT_EQ(memory.kept, std::optional<std::string>("https://id.two.example:8443"));
  host::AccountReach next(addresses, &memory, 60s);
  EXPECT_EQ(next.reach().current(), 1u);
  // An address the build no longer has: the main one.
  memory.kept = "https://id.gone.example";
  EXPECT_EQ(host::AccountReach(addresses, &memory, 60s).reach().current(), 0u);
}

TEST(AccountReach, ListsOfServiceUrls) {
  EXPECT_EQ(host::parseServiceUrls("https://a.example")->size(), 1u);
  EXPECT_EQ(host::parseServiceUrls("https://a.example,http://localhost:8085")->size(), 2u);
  for (const char* bad : {"", ",", "https://a.example,", "https://a.example,ftp://b.example",
                          "https://a.example/path"}) {
    EXPECT_FALSE(host::parseServiceUrls(bad)) << bad;
  }
  EXPECT_EQ(host::serviceUrl(*host::parseServiceUrl("https://a.example:443")), "https://a.example");
  EXPECT_EQ(host::serviceUrl(*host::parseServiceUrl("http://[::1]:9000")), "http://[::1]:9000");
}

}  // namespace
}  // namespace mivo
