#include "host/account_request.h"

#include <array>

#include "platform/diagnostic.h"

#include "platform/redirect_target.h"
#include "json/json_writer.h"

namespace mivo::host {
namespace {

// The log's name for a request: one of the page's own, or "another request" (a path is
// the page's text, and never goes into the log as it stands).
std::string_view requestName(std::string_view path) {
  static constexpr std::array<std::string_view, 9> kKnown = {
      "login", "register", "verify-code", "session", "send-code", "reset-password", "logout",
      "challenge", "join"};
  if (path.starts_with("/api/auth/")) {
    path.remove_prefix(10);
    for (std::string_view name : kKnown) {
      if (path == name) return name;
    }
  }
  return "another request";
}

// One line per request: its name and the answer's class, as the page reads statuses
// (2xx accepted, 4xx refused, anything else unavailable). Never a body or an address.
void logAnswerClass(std::string_view path, const std::optional<platform::HttpAnswer>& answer) {
  if (!answer) {
    platform::diagnose({"account: ", requestName(path), ": unavailable (no answer)"});
    return;
  }
  const int status = answer->status;
  const std::string_view kind = status >= 200 && status < 300   ? "accepted"
                                : status >= 400 && status < 500 ? "refused"
                                                                : "unavailable";
  platform::diagnose(
      {"account: ", requestName(path), ": ", kind, " (", std::to_string(status), ")"});
}

}  // namespace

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
  logAnswerClass(path, answer);
  if (!answer) return {{}, BridgeError{"the account service did not answer"}};
  return {"{\"status\":" + std::to_string(answer->status) +
              ",\"body\":" + json::quoteJsonString(answer->body) + "}",
          BridgeError{}};
}

}  // namespace mivo::host
