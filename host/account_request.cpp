#include "host/account_request.h"

#include <charconv>

#include "settings/json_writer.h"

namespace mivo::host {

std::optional<ServiceAddress> parseServiceUrl(std::string_view url) {
  ServiceAddress address;
  if (url.starts_with("https://")) {
    address.secure = true;
    address.port = 443;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  if (url.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  const std::size_t colon = url.rfind(':');
  const std::size_t bracket = url.rfind(']');
  std::string_view host = url;
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = url.substr(0, colon);
    const std::string_view port = url.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
      return std::nullopt;
    }
    address.port = value;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return std::nullopt;
  address.host = std::string(host);
  return address;
}

std::pair<std::string, BridgeError> accountRequest(platform::HttpsClient& client,
                                                   const ServiceAddress& service,
                                                   const std::string& path,
                                                   const std::string& body) {
  if (!path.starts_with("/api/")) {
    return {{}, BridgeError{"not an account service path: " + path.substr(0, 64)}};
  }
  platform::HttpPost post;
  post.secure = service.secure;
  post.host = service.host;
  post.port = service.port;
  post.path = path;
  post.contentType = "application/json";
  post.body = body;
  const std::optional<platform::HttpAnswer> answer = client.post(post);
  if (!answer) return {{}, BridgeError{"the account service did not answer"}};
  return {"{\"status\":" + std::to_string(answer->status) +
              ",\"body\":" + settings::quoteJsonString(answer->body) + "}",
          BridgeError{}};
}

}  // namespace mivo::host
