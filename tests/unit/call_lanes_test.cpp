// Where page calls run and how their answers come back: the lanes stepped by the test,
// the window thread's queue drained by it, and the real threaded lanes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/call_runner.h"
#include "host/thread_lanes.h"
#include "stepped_lanes.h"

namespace mivo::host {
namespace {

using testing::SteppedLanes;

// A view whose window thread is the test: dispatched work waits until drained.
class QueueHost final : public BrowserHost {
 public:
  void removeFrame() override {}
  void dragWindow() override {}
  void minimizeWindow() override {}
  void toggleMaximize() override {}
  void openUrl(const std::string&) override {}
  std::string selectFolder(const std::string& start) override {
    if (onDialog) onDialog("dialog from " + start);
    return "chosen from " + start;
  }
  std::function<void(std::string)> onDialog;
  void addDocumentCreationScript(const std::string&) override {}
  void setMessageHandler(std::function<void(const std::string&)>) override {}
  void setPageUpHandler(std::function<void(std::uint64_t)>) override {}
  void dispatch(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  void evaluateScript(const std::string& script) override { evaluated.push_back(script); }
  PageLoad loadHtml(std::string_view) override { return PageLoad::Started; }
  std::uint64_t pageLoads() const override { return loads; }
  int runLoop() override { return 0; }
  void terminate() override {}

  void drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  std::uint64_t loads = 1;
  std::vector<std::string> evaluated;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

std::string resolved(int id, const std::string& json) {
  return "window._rpc[" + std::to_string(id) + "].resolve(" + json + "); window._rpc[" +
         std::to_string(id) + "] = undefined";
}
std::string call(int id, const std::string& method, const std::string& params = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":[)" + params +
         "]}";
}

class CallLanes : public ::testing::Test {
 protected:
  CallLanes() {
    bridge.bind("save", makeBoundFunction(
                            [this](const std::string& text) {
                              ran.push_back("save " + text);
                              return true;
                            },
                            Lane::Settings));
    bridge.bind("fetch", makeBoundFunction(
                             [this](const std::string& text) {
                               ran.push_back("fetch " + text);
                               return text;
                             },
                             Lane::Network));
    bridge.bind("now", makeBoundFunction([this] { ran.push_back("now"); }, Lane::Window));
    bridge.bind("pick", makeBoundFunction(
                            [this] {
                              ran.push_back("read folder");
                              return OnWindowThread<std::string>{
                                  [this] { return host.selectFolder("E:\\GTA"); }};
                            },
                            Lane::Settings));
  }
  void handle(const std::string& message) { runner.handle(bridge, host, message, host.loads); }
  void SetUp() override {
    host.onDialog = [this](std::string what) { ran.push_back(std::move(what)); };
  }

  Bridge bridge;
  QueueHost host;
  SteppedLanes lanes;
  CallRunner runner{lanes, std::make_shared<HostGate>(host)};
  std::vector<std::string> ran;
};

TEST_F(CallLanes, EachCallRunsOnItsLaneAndIsAnsweredOnceOnTheWindowThread) {
  handle(call(1, "save", R"("a")"));
  handle(call(2, "fetch", R"("x")"));
  handle(call(3, "save", R"("b")"));
  handle(call(4, "now"));
  // Only the window's own call has run; the slow ones wait on their lanes.
  EXPECT_EQ(ran, std::vector<std::string>{"now"});
  EXPECT_EQ(host.evaluated, std::vector<std::string>{resolved(4, "null")});
  EXPECT_EQ(lanes.waiting(Lane::Settings), 2u);
  EXPECT_EQ(lanes.waiting(Lane::Network), 1u);

  // The network call does not wait behind settings work.
  ASSERT_TRUE(lanes.step(Lane::Network));
  EXPECT_EQ(host.evaluated.size(), 1u) << "answered before the window thread took it";
  host.drain();
  EXPECT_EQ(host.evaluated.back(), resolved(2, R"("x")"));

  // Settings calls in the order the page made them.
  while (lanes.step(Lane::Settings)) {
  }
  host.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "fetch x", "save a", "save b"}));
  EXPECT_EQ(host.evaluated, (std::vector<std::string>{resolved(4, "null"), resolved(2, R"("x")"),
                                                      resolved(1, "true"), resolved(3, "true")}));
  host.drain();
  EXPECT_EQ(host.evaluated.size(), 4u);
}

TEST_F(CallLanes, AnswersForAPageThatIsGoneAreDroppedAndTheirEffectsStillHappen) {
  struct Case {
    const char* name;
    std::string message;
    Lane lane;
    std::vector<std::string> ran;
  };
  // The second hop has effects of its own (ending the launcher after an update was put in
  // place, the folder dialog): it runs whatever became of the page; only the answer goes.
  const Case cases[] = {
      {"settings", call(1, "save", R"("a")"), Lane::Settings, {"save a"}},
      {"network", call(1, "fetch", R"("x")"), Lane::Network, {"fetch x"}},
      {"two hops", call(1, "pick"), Lane::Settings, {"read folder", "dialog from E:\\GTA"}},
  };
  for (const Case& c : cases) {
    host.evaluated.clear();
    ran.clear();
    handle(c.message);
    host.loads += 1;  // the view failed and the page was loaded again meanwhile
    ASSERT_TRUE(lanes.step(c.lane)) << c.name;
    host.drain();
    EXPECT_TRUE(host.evaluated.empty()) << c.name;
    EXPECT_EQ(ran, c.ran) << c.name;
    // A call of the new page with the same id is answered as usual.
    handle(call(1, "now"));
    EXPECT_EQ(host.evaluated, std::vector<std::string>{resolved(1, "null")}) << c.name;
  }
}

TEST_F(CallLanes, TheFolderDialogIsTheSecondHopOnTheWindowThread) {
  handle(call(5, "pick"));
  ASSERT_TRUE(lanes.step(Lane::Settings));
  EXPECT_EQ(ran, std::vector<std::string>{"read folder"});
  EXPECT_TRUE(host.evaluated.empty());
  host.drain();
  EXPECT_EQ(host.evaluated, std::vector<std::string>{resolved(5, R"("chosen from E:\\GTA")")});
}

TEST_F(CallLanes, NothingRunsOrIsAnsweredOnceTheLanesAndTheGateHaveStopped) {
  auto gate = std::make_shared<HostGate>(host);
  CallRunner stopped(lanes, gate);
  stopped.handle(bridge, host, call(1, "fetch", R"("x")"), host.loads);
  gate->close();  // the window's loop has ended
  ASSERT_TRUE(lanes.step(Lane::Network));
  host.drain();
  EXPECT_TRUE(host.evaluated.empty());
  lanes.stop(std::chrono::milliseconds(0));
  stopped.handle(bridge, host, call(2, "save", R"("a")"), host.loads);
  EXPECT_EQ(lanes.waiting(Lane::Settings), 0u);
}

// The real lanes: settings one at a time in order, the network side by side up to its
// limit, and stop() waiting for a settings write in flight.
TEST(ThreadLanes, SettingsRunInOrderOneAtATimeAndTheNetworkAtMostFourAtOnce) {
  ThreadLanes lanes;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> settingsOrder;
  int settingsRunning = 0, settingsMostAtOnce = 0;
  int networkRunning = 0, networkMostAtOnce = 0, networkDone = 0;
  bool release = false;

  for (int i = 0; i < 6; ++i) {
    lanes.run(Lane::Network, [&] {
      std::unique_lock lock(mutex);
      networkMostAtOnce = std::max(networkMostAtOnce, ++networkRunning);
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      --networkRunning;
      ++networkDone;
      changed.notify_all();
    });
  }
  for (int i = 0; i < 20; ++i) {
    lanes.run(Lane::Settings, [&, i] {
      std::lock_guard lock(mutex);
      settingsMostAtOnce = std::max(settingsMostAtOnce, ++settingsRunning);
      settingsOrder.push_back(i);
      --settingsRunning;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  // Settings work goes on while every network worker is held.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20),
                               [&] { return settingsOrder.size() == 20 && networkRunning == 4; }));
  EXPECT_EQ(networkMostAtOnce, 4);
  release = true;
  changed.notify_all();
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return networkDone == 6; }));
  EXPECT_EQ(networkMostAtOnce, 4);
  EXPECT_EQ(settingsMostAtOnce, 1);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(settingsOrder, expected);
}

TEST(ThreadLanes, StopRunsTheQueuedWritesInOrderAndDropsTheReads) {
  ThreadLanes lanes;
  std::mutex mutex;
  std::vector<std::string> ran;
  std::atomic<bool> started = false;
  const auto record = [&](std::string what) {
    return [&, what] {
      std::lock_guard lock(mutex);
      ran.push_back(what);
    };
  };
  // A slow read (detection) is running when the player saves twice and closes the window.
  lanes.run(Lane::Settings, [&] {
    started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    record("slow read")();
  });
  lanes.run(Lane::SettingsWrite, record("save 1"));
  lanes.run(Lane::Settings, record("read"));
  lanes.run(Lane::SettingsWrite, record("save 2"));
  while (!started) std::this_thread::yield();
  lanes.stop(std::chrono::seconds(10));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"slow read", "save 1", "save 2"}))
        << "stop returned before the writes, or ran a read queued behind them";
  }
  lanes.run(Lane::SettingsWrite, record("after stop"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran.size(), 3u) << "work taken after stop";
}

}  // namespace
}  // namespace mivo::host
