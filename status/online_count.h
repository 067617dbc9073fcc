// The number of players online, from the web host's status document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/https_client.h"

namespace mivo::status {

inline constexpr std::string_view kStatusPath = "/online.json";

// The count in a status document: only its first JSON value is read (anything after it
// is ignored); it must be an object, or null; `online` is matched by the reading rules
// and taken only as an integer that fits in 64 bits. 0 on any failure, and when
// `online` is missing or null.
std::int64_t decodeOnlineCount(std::string_view body);

// GET https://host:port/online.json and decode it; 0 when anything fails.
std::int64_t fetchServerOnline(platform::HttpsClient& client, const std::string& host,
                               int port = 443);

// The script that writes `count` into the page's online-counter element.
std::string onlineCounterScript(std::int64_t count);

}  // namespace mivo::status
