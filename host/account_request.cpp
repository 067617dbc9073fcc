/*
 * Sends the page's requests to the account service and turns each outcome into JSON text or an
 * error. Service URLs are parsed into addresses and written back by serviceUrl as the names
 * AccountReach hands to its KeptReach. accountRequest checks the path, then gives the reach an
 * attempt that posts to one address by its index. An attempt yields either an answer or a failure
 * text, and a 5xx that is not the service's JSON is turned into a failure. The final outcome is
 * logged once, by class.
 */
#include "host/account_request.h"

#include <array>

#include "json/json_value.h"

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
  // The prefix is ten characters: "/api/auth/login" leaves "login". The rest must match a known
  // name whole, so "/api/auth/login?x=1" is logged as "another request".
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

std::optional<std::vector<ServiceAddress>> parseServiceUrls(std::string_view urls) {
  std::vector<ServiceAddress> addresses;
  for (;;) {
    const std::size_t comma = urls.find(',');
    // Without a comma this takes all that is left. Nothing is trimmed or skipped, so an empty
    // entry, a trailing comma or a space after a comma makes the whole list invalid.
    const auto address = parseServiceUrl(urls.substr(0, comma));
    if (!address) return std::nullopt;
    addresses.push_back(*address);
    if (comma == std::string_view::npos) return addresses;
    urls.remove_prefix(comma + 1);
  }
}

std::string serviceUrl(const ServiceAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  const bool usualPort = address.port == (address.secure ? 443 : 80);
  return std::string(address.secure ? "https://" : "http://") +
         (v6 ? "[" + address.host + "]" : address.host) +
         (usualPort ? std::string() : ":" + std::to_string(address.port));
}

namespace {

std::vector<std::string> urlsOf(const std::vector<ServiceAddress>& addresses) {
  std::vector<std::string> urls;
  for (const ServiceAddress& address : addresses) urls.push_back(serviceUrl(address));
  return urls;
}

// Whether a 5xx is the service's own answer (its JSON, {"ok": false, ...}) rather than a
// proxy's or a provider's page, which says nothing of the service.
bool isServiceAnswer(const platform::HttpAnswer& answer) {
  // Below 500 the body isn't looked at: a 404 counts as the service's answer whatever it holds.
  if (answer.status < 500) return true;
  const auto document = json::parseJson(answer.body);
  const json::Value* ok = document && document->isObject() ? document->find("ok") : nullptr;
  return ok && ok->isBoolean();
}

}  // namespace

// urlsOf reads the member, not the parameter already moved from; this relies on addresses_ being
// declared before reach_.
AccountReach::AccountReach(std::vector<ServiceAddress> addresses, platform::SessionStore* memory,
                           std::chrono::milliseconds stagger)
    : addresses_(std::move(addresses)), reach_("account", urlsOf(addresses_), memory, stagger) {}

std::pair<std::string, BridgeError> accountRequest(platform::HttpsClient& client,
                                                   AccountReach& service,
                                                   const std::string& path,
                                                   const std::string& body) {
  if (!path.starts_with("/api/")) {
    return {{}, BridgeError{"not an account service path: " + path.substr(0, 64)}};
  }
  const std::vector<ServiceAddress> addresses = service.addresses();
  // The attempt holds its own copies of the addresses, path and body but only a reference to the
  // client. The index must follow the order of the URLs given to the reach.
  const platform::Reach::Reached reached = service.reach().reach(
      [&client, addresses, path, body](std::size_t index, const platform::CancelSignal& cancel) {
        platform::HttpPost post;
        post.secure = addresses[index].secure;
        post.host = addresses[index].host;
        post.port = addresses[index].port;
        post.path = path;
        post.contentType = "application/json";
        post.body = body;
        post.cancel = &cancel;
        std::string failure;
        post.failure = &failure;
        platform::Tried tried;
        tried.answer = client.post(post);
        if (!tried.answer) {
          tried.failure = failure.empty() ? "no answer" : failure;
        } else if (!isServiceAnswer(*tried.answer)) {
          tried.failure = "status " + std::to_string(tried.answer->status) + ", not the service's own answer";
          // With the answer dropped, this address counts as not having answered, and the page
          // never sees the foreign body.
          tried.answer.reset();
        }
        return tried;
      });
  const std::optional<platform::HttpAnswer>& answer = reached.answer;
  logAnswerClass(path, answer);
  if (!answer) return {{}, BridgeError{"the account service did not answer"}};
  // The body goes in as a quoted string, not as nested JSON, so the result stays valid even when
  // the body is not JSON.
  return {"{\"status\":" + std::to_string(answer->status) +
              ",\"body\":" + json::quoteJsonString(answer->body) + "}",
          BridgeError{}};
}

}  // namespace mivo::host
