#include "platform/redirect_target.h"

#include <charconv>

#include "platform/ascii_case.h"

namespace mivo::platform {
namespace {

// A scheme at the very start ("http:", "svn+ssh:"): letter, then letters, digits, "+",
// "-" or ".", then ':'. Only such a location is absolute; "://" later in a path or a
// query is just text.
bool startsWithScheme(std::string_view location) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (location.empty() || !isLetter(location[0])) return false;
  for (std::size_t i = 1; i < location.size(); ++i) {
    const char c = location[i];
    if (c == ':') return true;
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// One decimal part of a dotted IPv4 address: 0-255, no leading zero, no sign.
bool isOctet(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// localhost, [::1] (read without its brackets) and the addresses of 127.0.0.0/8 written
// as four decimal parts: anything else would go to name resolution and could leave the
// machine.
bool isLoopbackHostName(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  int parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot - start);
    if (!isOctet(part) || (parts == 0 && part != "127")) return false;
    if (dot == std::string_view::npos) return parts == 3;
    start = dot + 1;
  }
}

}  // namespace

bool readAuthority(std::string_view authority, bool secure, HttpTarget& target) {
  target.secure = secure;
  target.port = secure ? 443 : 80;
  std::string_view host = authority;
  const std::size_t bracket = authority.find(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535) {
      return false;
    }
    target.port = value;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  target.host = std::string(host);
  return true;
}

std::optional<HttpTarget> resolveRedirect(const HttpTarget& current, std::string_view location) {
  if (location.empty()) return std::nullopt;
  const std::size_t fragment = location.find('#');
  if (fragment != std::string_view::npos) location = location.substr(0, fragment);

  HttpTarget next = current;
  std::string_view rest;
  if (startsWithScheme(location)) {
    bool secure = false;
    if (startsWithIgnoringAsciiCase(location, "https://")) {
      secure = true;
      rest = location.substr(8);
    } else if (startsWithIgnoringAsciiCase(location, "http://")) {
      rest = location.substr(7);
    } else {
      return std::nullopt;
    }
    const std::size_t slash = rest.find_first_of("/?");
    if (!readAuthority(rest.substr(0, slash), secure, next)) return std::nullopt;
    next.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  } else if (location.starts_with("//")) {
    rest = location.substr(2);
    const std::size_t slash = rest.find_first_of("/?");
    if (!readAuthority(rest.substr(0, slash), current.secure, next)) return std::nullopt;
    next.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  } else if (location.starts_with("/")) {
    next.path = std::string(location);
  } else {
    // Relative to the current path's folder (its query dropped).
    std::string base = current.path.substr(0, current.path.find('?'));
    base = base.substr(0, base.rfind('/') + 1);
    next.path = base + std::string(location);
  }
  if (next.path.starts_with("?")) next.path = "/" + next.path;
  return next;
}

bool isSecureOrLoopback(const HttpTarget& target) {
  return target.secure || isLoopbackHostName(target.host);
}

}  // namespace mivo::platform
