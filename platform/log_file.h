// The launcher's log: diagnostics, time-stamped, in a small file a player can send.
// At most kMaxLogBytes: past that the file becomes the one previous file ("<name>.1",
// replacing an older one) and a new file starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

inline constexpr std::uint64_t kMaxLogBytes = 256 * 1024;

// What the log needs of the platform's files.
class LogStorage {
 public:
  virtual ~LogStorage() = default;
  // The log file's size; none when there is no file.
  virtual std::optional<std::uint64_t> size() = 0;
  // Appends `bytes` to the log file, creating it; false when it cannot be written.
  virtual bool append(std::string_view bytes) = 0;
  // Makes the log file the previous one, replacing any older previous file.
  virtual bool keepAsPrevious() = 0;
};

class LogFile {
 public:
  explicit LogFile(LogStorage& storage) : storage_(storage) {}
  // Appends one time-stamped line ("2026-12-15 11:38:17Z " + line + "\n").
  void write(std::string_view line, std::chrono::system_clock::time_point when);

 private:
  LogStorage& storage_;
};

// The log as the launcher writes it: a line is stamped when it is said and written by a
// thread of the log's own, so no caller (the window thread least of all) waits on the
// disk. Never destroyed while lines may come: the composition roots keep it static.
class QueuedLog {
 public:
  explicit QueuedLog(LogStorage& storage);
  void write(std::string_view line);
  // Waits at most `limit` for the lines said so far to be written (before the process ends).
  void flush(std::chrono::milliseconds limit);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// "YYYY-MM-DD hh:mm:ssZ" in UTC.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace mivo::platform
