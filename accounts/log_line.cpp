/*
 * Turns events into single log lines. logLine puts the system clock's UTC time, to the
 * millisecond, before pairs the caller has already written; it quotes nothing itself, so free text
 * has to pass through logValue first.
 */
#include "accounts/log_line.h"

#include <chrono>
#include <cstdio>

#include "accounts/utc_text.h"

namespace mivo::accounts {

std::string logValue(std::string_view value) {
  const bool plain = !value.empty() && value.find_first_of(" \"\\=\t\r\n") == std::string_view::npos;
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    // A line break inside a value would split one event over two lines.
    quoted += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  return quoted + "\"";
}

std::string logLine(std::string_view pairs) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis % 1000));
  return "time=" + utcText(millis / 1000, "%Y-%m-%dT%H:%M:%S") + fraction + " " +
         std::string(pairs);
}

}  // namespace mivo::accounts
