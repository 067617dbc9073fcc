#include "host/account_request.h"

#include "platform/redirect_target.h"
#include "json/json_writer.h"

namespace mivo::host {

std::optional<ServiceAddress> parseServiceUrl(std::string_view url) {
  ServiceAddress address;
  if (url.starts_with("https://")) {
    address.secure = true;
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  if (url.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  platform::HttpTarget target;
  if (!platform::readAuthority(url, address.secure, target)) return std::nullopt;
  address.host = std::move(target.host);
  address.port = target.port;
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
              ",\"body\":" + json::quoteJsonString(answer->body) + "}",
          BridgeError{}};
}

}  // namespace mivo::host
