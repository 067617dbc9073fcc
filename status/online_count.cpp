/*
 * Fetches the server's status document from whichever of several addresses serves a valid one.
 * statusAddresses turns a list into addresses, and StatusService passes them to its reach_ with a
 * function that makes one attempt. Each attempt parses its own body, so a reply that is no status
 * document counts as a failed address. The parsed result travels beside the reach's answer in a
 * shared vector indexed by address.
 */
#include "status/online_count.h"

#include "platform/redirect_target.h"

#include <atomic>
#include <limits>
#include <memory>
#include <optional>


namespace mivo::status {

std::optional<std::int64_t> readOnlineCount(std::string_view body) {
  const std::optional<ServerStatus> status = readServerStatus(body);
  if (!status) return std::nullopt;
  return status->online;
}

std::int64_t decodeOnlineCount(std::string_view body) {
  return readOnlineCount(body).value_or(0);
}

namespace {

std::vector<std::string> labelsOf(const std::vector<StatusAddress>& addresses) {
  std::vector<std::string> labels;
  for (const StatusAddress& address : addresses) {
    const bool usualPort = address.port == (address.secure ? 443 : 80);
    const bool v6 = address.host.find(':') != std::string::npos;
    labels.push_back((address.secure ? "https://" : "http://") + (v6 ? "[" + address.host + "]" : address.host) +
                     (usualPort ? std::string() : ":" + std::to_string(address.port)));
  }
  return labels;
}

}  // namespace

// reach_ is built from addresses_, so addresses_ must stay declared before it in the class.
StatusService::StatusService(std::vector<StatusAddress> addresses, platform::SessionStore* memory,
                             std::chrono::milliseconds stagger)
    : addresses_(std::move(addresses)), reach_("status", labelsOf(addresses_), memory, stagger) {}

OnlineFetch StatusService::fetch(platform::HttpsClient& client) {
  // Whether some address answered with something that is no status document; and each
  // address's document as read (each attempt writes only its own), kept for the winner's.
  const auto notACount = std::make_shared<std::atomic<bool>>(false);
  // Sized once, so no attempt moves another's slot. The attempt function holds its own copies of
  // both shared pointers and of the addresses, but only a reference to the client.
  const auto read = std::make_shared<std::vector<std::optional<ServerStatus>>>(addresses_.size());
  const auto reached = reach_.reach(
      [&client, addresses = addresses_, notACount, read](std::size_t index, const platform::CancelSignal& cancel) {
        platform::HttpsGet request;
        request.secure = addresses[index].secure;
        request.host = addresses[index].host;
        request.port = addresses[index].port;
        request.path = std::string(kStatusPath);
        request.cancel = &cancel;
        std::string failure;
        request.failure = &failure;
        platform::Tried tried;
        const std::optional<std::string> body = client.get(request);
        if (!body) {
          tried.failure = failure.empty() ? "no answer" : failure;
        } else if (!((*read)[index] = readServerStatus(*body))) {
          // One such reply from any address turns the final failure from NoAnswer into NotACount,
          // even if the others stayed silent.
          notACount->store(true);
          tried.failure = "not a status document";
        } else {
          tried.answer = platform::HttpAnswer{200, *body};
        }
        return tried;
      });
  if (!reached.answer) {
    return {std::nullopt, notACount->load() ? StatusFailure::NotACount : StatusFailure::NoAnswer, std::nullopt};
  }
  // The winner filled its slot before it set its answer, so this optional holds a value.
  const std::optional<ServerStatus>& status = (*read)[reached.by];
  return {status->online, StatusFailure::None, status};
}

std::vector<StatusAddress> statusAddresses(std::string_view list) {
  std::vector<StatusAddress> addresses;
  while (!list.empty()) {
    // In "a,,b" the entries are "a", an empty one that is dropped, and "b"; for the last, find
    // gives npos and substr takes the rest.
    const std::size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    // Plain http only to this machine (a test's or an operator's trial status host).
    const bool plain = entry.starts_with("http://");
    if (plain) entry.remove_prefix(7);
    else if (entry.starts_with("https://")) entry.remove_prefix(8);
    platform::HttpTarget target;
    if (!entry.empty() && platform::readAuthority(entry, !plain, target) && platform::isSecureOrLoopback(target)) {
      addresses.push_back(StatusAddress{target.host, target.port, target.secure});
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return addresses;
}

OnlineFetch fetchOnlineCount(platform::HttpsClient& client, const std::string& host, int port) {
  return StatusService({StatusAddress{host, port}}, nullptr).fetch(client);
}

}  // namespace mivo::status
