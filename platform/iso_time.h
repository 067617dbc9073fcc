// Internet date-time texts (RFC 3339) as seconds since 1970-01-01T00:00:00Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mivo::platform {

// Seconds since the epoch of a civil date and time in UTC (the proleptic Gregorian
// calendar); the fields must already be in range.
std::int64_t secondsFromCivil(int year, int month, int day, int hour, int minute, int second);

// "YYYY-MM-DDTHH:MM:SS", then optional fractional seconds (dropped), then "Z" or an offset
// "+HH:MM" / "-HH:MM"; "T" and "Z" in either case. Every field in range (a leap second,
// :60, is read as :59); years from 1970. Nothing else.
std::optional<std::int64_t> parseInternetTime(std::string_view text);

}  // namespace mivo::platform
