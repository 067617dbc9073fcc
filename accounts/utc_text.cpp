/*
 * Formats a moment with gmtime_r and strftime, so the local time zone plays no part; text over 63
 * characters comes back empty.
 */
#include "accounts/utc_text.h"

#include <ctime>

namespace mivo::accounts {

std::string utcText(std::int64_t secondsSince1970, const char* format) {
  const std::time_t time = static_cast<std::time_t>(secondsSince1970);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &utc);
  return std::string(text, length);
}

}  // namespace mivo::accounts
