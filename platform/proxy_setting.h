// The player's proxy for every request the launcher makes (the account service, the
// status host, the update): the system's settings (Windows' proxy configuration; on Linux
// the usual environment variables), none, or one named by the player, HTTP (CONNECT) or
// SOCKS5, with an optional user name and password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

struct ProxySetting {
  enum class Mode { kSystem, kNone, kNamed };
  Mode mode = Mode::kSystem;
  // kNamed: "http" or "socks5", the proxy's host (a name is resolved by the proxy's side
  // for SOCKS5: the player's own DNS may be what is blocked) and port.
  std::string scheme;
  std::string host;
  int port = 0;
  std::string user;
  std::string password;

  bool operator==(const ProxySetting&) const = default;
};

// "system", "none", or "http://host:port" / "socks5://host:port" (an IPv6 host in
// brackets; no user or password in the address: they are kept apart); none for anything
// else.
std::optional<ProxySetting> parseProxyAddress(std::string_view text);
// The proxy in words for the log and the start line: "system", "none" or the address,
// with the user name when there is one; never the password.
std::string describeProxy(const ProxySetting& proxy);
// The address as parseProxyAddress reads it ("http://host:port"), for kNamed.
std::string proxyAddress(const ProxySetting& proxy);

}  // namespace mivo::platform
