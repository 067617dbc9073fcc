// The number of players online, from the web host's status document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <chrono>

#include "platform/https_client.h"
#include "platform/reach.h"
#include "platform/session_store.h"
#include "status/server_status.h"

namespace mivo::status {

inline constexpr std::string_view kStatusPath = "/online.json";

// The count in a status document (status/server_status.h): no value when the body is no
// status document; 0 when `online` is missing or null.
std::optional<std::int64_t> readOnlineCount(std::string_view body);
// The same, 0 on any failure.
std::int64_t decodeOnlineCount(std::string_view body);

// Why a fetch gave no count.
enum class StatusFailure { None, NoAnswer, NotACount };

struct OnlineFetch {
  std::optional<std::int64_t> count;  // none when the fetch failed
  StatusFailure failure = StatusFailure::None;
  std::optional<ServerStatus> status;  // the whole document, when one came
};

struct StatusAddress {
  std::string host;
  int port = 443;
  bool secure = true;  // https; plain http only ever to this machine
};

// The status host at its addresses: the main one first, then mirrors (another name,
// another provider, a CDN), reached through platform::Reach; the one that answered is kept
// in `memory` (when there is one) for the next start. An address answers when it serves a
// status document: anything else (a proxy's page, a 404) moves on.
class StatusService {
 public:
  StatusService(std::vector<StatusAddress> addresses, platform::SessionStore* memory,
                std::chrono::milliseconds stagger = platform::kMirrorStagger);
  // GET https://host:port/online.json, from the first address that serves one.
  OnlineFetch fetch(platform::HttpsClient& client);

 private:
  std::vector<StatusAddress> addresses_;
  platform::KeptReach reach_;
};

// The addresses of a comma-separated list of "host" or "host:port" (https, 443 unless
// given), or "http://host:port" for a host on this machine; empty entries, unusable ports
// and plain http elsewhere dropped.
std::vector<StatusAddress> statusAddresses(std::string_view list);

// GET https://host:port/online.json and read it.
OnlineFetch fetchOnlineCount(platform::HttpsClient& client, const std::string& host,
                             int port = 443);

}  // namespace mivo::status
