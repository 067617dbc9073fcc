// The page's requests to the account service, made by the launcher: the page's own
// document has no secure origin, so its browser would not send them to a loopback
// service at all (and a remote one would have to allow origin "null").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/bound_function.h"
#include "platform/https_client.h"

namespace mivo::host {

// Where the account service is: "http://" or "https://", a host, an optional port.
struct ServiceAddress {
  bool secure = false;
  std::string host;
  int port = 80;
};

// The address in a service URL (no path, query, user or fragment), or no value.
std::optional<ServiceAddress> parseServiceUrl(std::string_view url);

// POSTs `body` (JSON text) to `path` of the service and answers with the JSON text
// {"status":<status code>,"body":"<response body>"}. Rejected without a request when
// `path` does not start with "/api/"; rejected when no answer came (connection refused,
// 10 s passed, a body over 1 MiB).
std::pair<std::string, BridgeError> accountRequest(platform::HttpsClient& client,
                                                   const ServiceAddress& service,
                                                   const std::string& path,
                                                   const std::string& body);

}  // namespace mivo::host
