// The status host's document: players online, and optionally the server's slots and a
// maintenance notice. Today's plain count, {"online": N}, is such a document too.
//
//   {"online": 12, "slots": 200,
//    "maintenance": {"until": "2026-12-18T18:00:00+03:00", "message": "…"}}
//
// Only the first JSON value is read (anything after it is ignored; one UTF-8 byte-order
// mark before it is skipped); keys by the launcher's reading rules (exact, else in any
// letter case); unknown members ignored. `online`: an integer that fits 64 bits, or null
// or missing (0). `slots`: a whole number from 1 to kMaxSlots, or null or missing.
// `maintenance`: null or missing (none), or an object whose `until` is an RFC 3339 time
// (or null or missing: no end given) and whose `message` is a text of at most
// kMaxMaintenanceMessageBytes (or null or missing). Anything else makes the whole
// document no status: nothing is made up from part of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::status {

inline constexpr std::int64_t kMaxSlots = 1'000'000;
inline constexpr std::size_t kMaxMaintenanceMessageBytes = 1000;

struct Maintenance {
  std::optional<std::int64_t> until;  // seconds since the epoch; none: no end given
  std::string message;
};

struct ServerStatus {
  std::int64_t online = 0;
  std::optional<std::int64_t> slots;
  std::optional<Maintenance> maintenance;
};

std::optional<ServerStatus> readServerStatus(std::string_view body);

// The script that hands `status` to the page: the counter written as it always was (the
// count, or "—" for no status), then the whole status to the page's mivoStatus when it has
// one (null for no status; `until` in milliseconds since the epoch, as a page's Date takes).
std::string serverStatusScript(const std::optional<ServerStatus>& status);

}  // namespace mivo::status
