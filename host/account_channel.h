// Where this executable's requests go: the account service's base URLs and the status
// host's addresses. A translation unit of its own, linked into the executable, so that a
// test build of the very same launcher can reach services of its own on this machine.
#pragma once

#include <string_view>

namespace mivo::host {

std::string_view builtInAccountUrl();
// The status host: "host[:port]" entries, comma-separated (status::statusAddresses).
std::string_view builtInWebHost();
// The operator's news feed (https://, or http:// on this machine); empty: none.
std::string_view builtInNewsUrl();
// The crash receiver's upload address; empty: none.
std::string_view builtInCrashReportUrl();

}  // namespace mivo::host
