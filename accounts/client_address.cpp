/*
 * Turns written addresses into the one text the service compares or counts by. plainAddress and
 * clientKey both go through the raw bytes, so different spellings of one address come out the
 * same. An empty string means there was no usable address.
 */
#include "accounts/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace mivo::accounts {

std::string forwardedAddress(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  const std::string& last = lines.back();
  const std::size_t comma = last.find_last_of(',');
  // With no comma the whole line is the entry; "a, b" gives " b", trimmed below.
  std::string entry = last.substr(comma == std::string::npos ? 0 : comma + 1);
  const std::size_t first = entry.find_first_not_of(" \t");
  const std::size_t end = entry.find_last_not_of(" \t");
  return first == std::string::npos ? "" : entry.substr(first, end - first + 1);
}

namespace {

// The address's bytes: 4 for IPv4 (IPv4-mapped IPv6 included), 16 for IPv6, none else.
std::string addressBytes(const std::string& address) {
  std::string host = address;
  // [v6]:port and v4:port, as some proxies write them.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return "";
    host = host.substr(1, close - 1);
  } else if (host.find(':') != std::string::npos && host.find(':') == host.rfind(':')) {
    host = host.substr(0, host.find(':'));
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return std::string(reinterpret_cast<char*>(&v4), 4);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::string(reinterpret_cast<char*>(v6.s6_addr + 12), 4);
  return std::string(reinterpret_cast<char*>(v6.s6_addr), 16);
}

// Takes 4 or 16 bytes; callers rule out the empty string first.
std::string addressText(const std::string& bytes) {
  char text[INET6_ADDRSTRLEN];
  return ::inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
}

}  // namespace

std::string plainAddress(const std::string& address) {
  const std::string bytes = addressBytes(address);
  return bytes.empty() ? "" : addressText(bytes);
}

std::string clientKey(const std::string& address) {
  std::string bytes = addressBytes(address);
  if (bytes.size() != 16) return bytes.empty() ? "" : addressText(bytes);
  // Clears the host half: 2001:db8::1 and 2001:db8::2 both become 2001:db8::/64.
  std::memset(bytes.data() + 8, 0, 8);  // one host holds a whole /64
  return addressText(bytes) + "/64";
}

}  // namespace mivo::accounts
