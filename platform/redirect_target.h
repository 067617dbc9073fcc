// Where a redirect leads: the Location header resolved against the request it answered.
// Used by the WinHTTP client, which follows redirects itself to count them exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

struct HttpTarget {
  bool secure = true;  // https
  std::string host;
  int port = 443;
  std::string path;  // with its query, starting with '/'

  bool operator==(const HttpTarget&) const = default;
};

// Reads "host", "host:port" or "[v6]:port" (the part of a URL after its scheme) into
// `target`, with the scheme's default port; false when the port or the host is bad.
bool readAuthority(std::string_view authority, bool secure, HttpTarget& target);

// True for https, and for plain http to this machine only: localhost, [::1] and
// 127.0.0.0/8 written as four decimal parts of 0-255 without leading zeros.
bool isSecureOrLoopback(const HttpTarget& target);

// No value for a location that names another scheme or cannot be read.
std::optional<HttpTarget> resolveRedirect(const HttpTarget& current, std::string_view location);

}  // namespace mivo::platform
