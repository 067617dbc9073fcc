#include "platform/log_file.h"

#include <cstdio>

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
  if (current && *current + entry.size() > kMaxLogBytes) storage_.keepAsPrevious();
  storage_.append(entry);
}

}  // namespace mivo::platform
