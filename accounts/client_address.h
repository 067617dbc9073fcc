// Who asks, as the abuse limits count it.
#pragma once

#include <string>
#include <vector>

namespace mivo::accounts {

// The player's address behind a proxy: the last entry of the last line of the header the
// proxy writes (`lines` in order). A proxy that appends its own line instead of joining it
// to the client's leaves the client's forged lines before it; they are never read. Empty
// when there is none.
std::string forwardedAddress(const std::vector<std::string>& lines);

// The address alone, as the service compares addresses: an IPv4 address as it is (an
// IPv4-mapped IPv6 one too), an IPv6 one in its shortest form; without brackets or a port.
// Empty when `address` is not an IP address.
std::string plainAddress(const std::string& address);

// The key an address is counted by: an IPv4 address as it is; an IPv6 address by its /64
// (one host holds a whole /64), an IPv4-mapped one as IPv4; none when `address` is not an
// IP address (with or without a port).
std::string clientKey(const std::string& address);

}  // namespace mivo::accounts
