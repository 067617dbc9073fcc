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

}  // namespace mivo::platform
