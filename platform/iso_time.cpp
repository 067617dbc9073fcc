/*
 * Turns an RFC 3339 text into epoch seconds by reading its fields at fixed positions. Shape is
 * checked first, then the zone, then the ranges, and the calendar arithmetic comes last because it
 * relies on fields already in range.
 */
#include "platform/iso_time.h"

namespace mivo::platform {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of `length` digits at `at`, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t length) {
  if (text.size() < at + length) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) {
    if (!isDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::int64_t secondsFromCivil(int year, int month, int day, int hour, int minute, int second) {
  // Days from the civil date, March-based years.
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  // Counting from 1 March puts the leap day at the end of the year: 1 March gives (153 * 0 + 2) /
  // 5 = 0 and 1 April gives (153 * 1 + 2) / 5 = 31.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the era is 4 and the day of era 135080, so 4 * 146097 + 135080 - 719468 gives
  // 0.
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> parseInternetTime(std::string_view text) {
  const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2);
  int second = digitsAt(text, 17, 2);
  // A text shorter than 19 characters makes second -1, and that is tested before the separators
  // are indexed.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
      text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    const std::size_t digits = ++at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == digits) return std::nullopt;
  }
  int offset = 0;
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int hours = digitsAt(zone, 1, 2), minutes = digitsAt(zone, 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    // Local time ahead of UTC gives a positive offset, subtracted at the end: 12:00:00+02:00 has
    // 7200 and becomes 10:00:00Z.
    offset = (zone[0] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
  } else {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month range is tested before kDays is indexed with it.
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && leap) || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  if (second == 60) second = 59;
  return secondsFromCivil(year, month, day, hour, minute, second) - offset;
}

}  // namespace mivo::platform
