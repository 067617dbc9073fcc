// The number of players online, from the web host's status document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/https_client.h"

namespace mivo::status {

inline constexpr std::string_view kStatusPath = "/online.json";

// The count in a status document: only its first JSON value is read (anything after it
// is ignored, and a UTF-8 byte-order mark before it is skipped); it must be an object;
// `online` is matched by the reading rules and taken only as an integer that fits in 64
// bits. No value when the document is not such an object; 0 when `online` is missing or
// null.
std::optional<std::int64_t> readOnlineCount(std::string_view body);
// The same, 0 on any failure.
std::int64_t decodeOnlineCount(std::string_view body);

// Why a fetch gave no count.
enum class StatusFailure { None, NoAnswer, NotACount };

struct OnlineFetch {
  std::optional<std::int64_t> count;  // none when the fetch failed
  StatusFailure failure = StatusFailure::None;
};

// GET https://host:port/online.json and read it.
OnlineFetch fetchOnlineCount(platform::HttpsClient& client, const std::string& host,
                             int port = 443);
// The same as a number, 0 when anything fails (what getOnlineCount answers).
std::int64_t fetchServerOnline(platform::HttpsClient& client, const std::string& host,
                               int port = 443);

// The script that writes `count` into the page's online-counter element, or "—" when
// there is no count: a failure never shows as an empty server.
std::string onlineCounterScript(std::optional<std::int64_t> count);

}  // namespace mivo::status
