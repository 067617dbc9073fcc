// The launcher's log: diagnostics, time-stamped, in a small file a player can send.
// At most kMaxLogBytes: past that the file becomes the one previous file ("<name>.1",
// replacing an older one) and a new file starts.
#pragma once

#include <chrono>
#include <cstdint>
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
  // Appends one time-stamped line ("2026-12-15 11:38:17Z " + line + CRLF/LF as given).
  void write(std::string_view line, std::chrono::system_clock::time_point when);

 private:
  LogStorage& storage_;
};

// "YYYY-MM-DD hh:mm:ssZ" in UTC.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

}  // namespace mivo::platform
