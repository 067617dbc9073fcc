// The launcher's log writer: callers never wait on the disk, lines arrive in order,
// stamped when they were said, and flush waits for them before the process ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log_file.h"

namespace mivo::platform {
namespace {

// A storage whose appends wait until the test opens the gate: a disk that hangs.
class GatedStorage final : public LogStorage {
 public:
  std::optional<std::uint64_t> size() override { return 0; }
  bool append(std::string_view bytes) override {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
    written.emplace_back(bytes);
    return true;
  }
  bool keepAsPrevious() override { return true; }

  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::vector<std::string> written;
};

TEST(QueuedLog, CallersDoNotWaitForTheDiskAndFlushWaitsForTheLines) {
  static GatedStorage storage;  // the writer thread outlives the test
  static QueuedLog log(storage);
  // Said while the disk hangs: a write that waited for it would never come back here.
  for (int i = 0; i < 3; ++i) log.write("line " + std::to_string(i));
  log.flush(std::chrono::milliseconds(50));  // gives up at its limit
  {
    std::lock_guard lock(storage.mutex);
    EXPECT_TRUE(storage.written.empty());
    storage.open = true;
  }
  storage.changed.notify_all();
  log.flush(std::chrono::seconds(20));
  std::lock_guard lock(storage.mutex);
  ASSERT_EQ(storage.written.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string& entry = storage.written[static_cast<std::size_t>(i)];
    EXPECT_EQ(entry.substr(entry.size() - 7), "line " + std::to_string(i) + "\n") << entry;
    EXPECT_EQ(entry[4], '-') << "a time stamp first: " << entry;
  }
}

}  // namespace
}  // namespace mivo::platform
