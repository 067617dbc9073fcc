// The account service's log: one line per request or event on standard error, as
// key=value pairs that journald keeps as they are. A value with a space or a quote is
// written in double quotes, with \" and \\ inside. Never an address, password, code,
// token or body: a request is named by its kind and its client.
//   time=2026-12-16T19:40:00.123Z request=login status=200 ms=41 client=203.0.113.7
//   time=2026-12-16T19:40:00.456Z event=storage-failure reason="SQLite: database is locked"
#pragma once

#include <string>
#include <string_view>

namespace mivo::accounts {

std::string logValue(std::string_view value);
// "time=<UTC, milliseconds> " + `pairs`.
std::string logLine(std::string_view pairs);

}  // namespace mivo::accounts
