/*
 * Stamps log lines and appends them to the storage, which is rotated when the next entry would not
 * fit. QueuedLog::write just queues a line with its time; one detached thread takes the lines in
 * order and writes them outside the lock. The flush call waits on the same condition variable
 * until the queue is empty and no write is under way.
 */
#include "platform/log_file.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace mivo::platform {

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss time(seconds - day);
  char text[32] = {};
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

void LogFile::write(std::string_view line, std::chrono::system_clock::time_point when) {
  std::string entry = utcTimestamp(when);
  entry.push_back(' ');
  entry.append(line.substr(0, kMaxLogBytes / 4));  // no one line may fill the file
  entry.push_back('\n');
  const std::optional<std::uint64_t> current = storage_.size();
  // An entry that brings the file exactly to the limit still fits; without a file there is nothing
  // to rotate.
  if (current && *current + entry.size() > kMaxLogBytes) storage_.keepAsPrevious();
  storage_.append(entry);
}

struct QueuedLog::Shared {
  explicit Shared(LogStorage& storage) : file(storage) {}
  LogFile file;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::string, std::chrono::system_clock::time_point>> lines;
  bool writing = false;
};

QueuedLog::QueuedLog(LogStorage& storage) : shared_(std::make_shared<Shared>(storage)) {
  // The thread holds its own reference to the shared state, but the storage is held by reference
  // and must outlive the thread.
  std::thread([shared = shared_] {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->changed.wait(lock, [&] { return !shared->lines.empty(); });
      auto [line, when] = std::move(shared->lines.front());
      shared->lines.pop_front();
      // Set before the lock is released, or flush could see an empty queue while the line just
      // taken is still unwritten.
      shared->writing = true;
      lock.unlock();
      shared->file.write(line, when);
      lock.lock();
      shared->writing = false;
      shared->changed.notify_all();
    }
  }).detach();
}

void QueuedLog::write(std::string_view line) {
  std::lock_guard lock(shared_->mutex);
  shared_->lines.emplace_back(std::string(line), std::chrono::system_clock::now());
  shared_->changed.notify_all();
}

void QueuedLog::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, limit,
                            [&] { return shared_->lines.empty() && !shared_->writing; });
}

}  // namespace mivo::platform
