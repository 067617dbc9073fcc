// The page's requests to the account service, made by the launcher: the page's own
// document has no secure origin, so its browser would not send them to a loopback
// service at all (and a remote one would have to allow origin "null").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/bound_function.h"
#include "platform/https_client.h"
#include "platform/reach.h"
#include "platform/session_store.h"

namespace mivo::host {

// Where the account service is: "http://" or "https://", a host, an optional port.
struct ServiceAddress {
  bool secure = false;
  std::string host;
  int port = 80;
};

// The address in a service URL (no path, query, user or fragment), or no value.
std::optional<ServiceAddress> parseServiceUrl(std::string_view url);
// The addresses of a comma-separated list of service URLs (the main one, then mirrors), or
// none when the list is empty or one of them is not a service URL.
std::optional<std::vector<ServiceAddress>> parseServiceUrls(std::string_view urls);
// "https://host" or "http://host:port", as the log names an address.
std::string serviceUrl(const ServiceAddress& address);

// The account service at its addresses, reached through platform::Reach: the address that
// answered last is tried first, and is kept in `memory` (when there is one) for the next
// start.
class AccountReach {
 public:
  AccountReach(std::vector<ServiceAddress> addresses, platform::SessionStore* memory,
               std::chrono::milliseconds stagger = platform::kMirrorStagger);
  const std::vector<ServiceAddress>& addresses() const { return addresses_; }
  platform::KeptReach& reach() { return reach_; }

 private:
  std::vector<ServiceAddress> addresses_;
  platform::KeptReach reach_;
};

// POSTs `body` (JSON text) to `path` of the service and answers with the JSON text
// {"status":<status code>,"body":"<response body>"}. Rejected without a request when
// `path` does not start with "/api/"; rejected when no address answered (refused, no
// answer within 10 s, a certificate not accepted, a body over 1 MiB, a 5xx that is not the
// service's own JSON: a proxy's or a provider's page).
std::pair<std::string, BridgeError> accountRequest(platform::HttpsClient& client,
                                                   AccountReach& service,
                                                   const std::string& path,
                                                   const std::string& body);

}  // namespace mivo::host
