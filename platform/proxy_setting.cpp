/*
 * Turns the text of a proxy choice into a ProxySetting and back into text. parseProxyAddress
 * settles the two plain words first, then matches a scheme prefix and hands the remainder to
 * readHostAndPort, whose failure discards the half-filled setting. proxyAddress puts back the
 * brackets that reading took off, and describeProxy builds on it without touching the password.
 */
#include "platform/proxy_setting.h"


namespace mivo::platform {
namespace {

bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// "host:port" or "[v6]:port", the port required; the host as it stands (brackets off).
bool readHostAndPort(std::string_view text, std::string& host, int& port) {
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::size_t colon = std::string_view::npos;
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    // The bounds test comes before the index, so "[::1]" with nothing after it is refused and not
    // read past its end.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = std::string(text.substr(1, close - 1));
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    host = std::string(text.substr(0, colon));
    // A colon or '@' left in the host fails here, so "::1:80" without brackets and
    // "user:pw@host:80" are both refused.
    for (const char c : host) {
      if (!isHostCharacter(c)) return false;
    }
    if (host.front() == '.' || host.front() == '-') return false;
  }
  const std::string_view digits = text.substr(colon + 1);
  // At most five digits keep std::stoi from overflowing; 99999 still gets through and the range
  // test below refuses it.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  port = std::stoi(std::string(digits));
  return port >= 1 && port <= 65535;
}

}  // namespace

std::optional<ProxySetting> parseProxyAddress(std::string_view text) {
  ProxySetting proxy;
  if (text == "system") return proxy;
  if (text == "none") {
    proxy.mode = ProxySetting::Mode::kNone;
    return proxy;
  }
  for (const std::string_view scheme : {std::string_view("http"), std::string_view("socks5")}) {
    const std::string prefix = std::string(scheme) + "://";
    if (!text.starts_with(prefix)) continue;
    proxy.mode = ProxySetting::Mode::kNamed;
    proxy.scheme = std::string(scheme);
    if (!readHostAndPort(text.substr(prefix.size()), proxy.host, proxy.port)) return std::nullopt;
    return proxy;
  }
  return std::nullopt;
}

std::string proxyAddress(const ProxySetting& proxy) {
  const bool v6 = proxy.host.find(':') != std::string::npos;
  return proxy.scheme + "://" + (v6 ? "[" + proxy.host + "]" : proxy.host) + ":" +
         std::to_string(proxy.port);
}

std::string describeProxy(const ProxySetting& proxy) {
  switch (proxy.mode) {
    case ProxySetting::Mode::kSystem: return "system";
    case ProxySetting::Mode::kNone: return "none";
    case ProxySetting::Mode::kNamed: break;
  }
  return proxyAddress(proxy) + (proxy.user.empty() ? std::string() : " (user " + proxy.user + ")");
}

}  // namespace mivo::platform
