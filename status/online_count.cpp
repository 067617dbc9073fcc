#include "status/online_count.h"

#include <limits>
#include <optional>

#include "json/json_members.h"

namespace mivo::status {
namespace {

// Reads the first JSON value: a member `online` (by the reading rules) must hold an
// integer that fits in 64 bits, or null; anything else fails the whole decode.
class OnlineReader final : public json::TopLevelMembers {
 public:
  OnlineReader() : TopLevelMembers(kKeys) {}
  bool failed = false;
  std::int64_t online = 0;

 protected:
  void member(std::size_t, const json::MemberValue& value) override {
    using Kind = json::MemberValue::Kind;
    if (value.kind == Kind::Integer) {
      online = value.integer;
    } else if (value.kind == Kind::Unsigned &&
               value.unsignedValue <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      online = static_cast<std::int64_t>(value.unsignedValue);
    } else if (value.kind != Kind::Null) {
      failed = true;
    }
  }

 private:
  static constexpr std::string_view kKeys[] = {"online"};
};

}  // namespace

std::optional<std::int64_t> readOnlineCount(std::string_view body) {
  // The reader skips one UTF-8 byte-order mark (common editors save one first).
  OnlineReader reader;
  const bool parsed = nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json,
                                                /*strict=*/false);
  if (!parsed || reader.failed || !reader.topLevelObject) return std::nullopt;
  return reader.online;
}

std::int64_t decodeOnlineCount(std::string_view body) {
  return readOnlineCount(body).value_or(0);
}

OnlineFetch fetchOnlineCount(platform::HttpsClient& client, const std::string& host, int port) {
  platform::HttpsGet request;
  request.host = host;
  request.port = port;
  request.path = std::string(kStatusPath);
  const std::optional<std::string> body = client.get(request);
  if (!body) return {std::nullopt, StatusFailure::NoAnswer};
  const std::optional<std::int64_t> count = readOnlineCount(*body);
  if (!count) return {std::nullopt, StatusFailure::NotACount};
  return {count, StatusFailure::None};
}

std::int64_t fetchServerOnline(platform::HttpsClient& client, const std::string& host, int port) {
  return fetchOnlineCount(client, host, port).count.value_or(0);
}

std::string onlineCounterScript(std::optional<std::int64_t> count) {
  return "if (document.getElementById('online-counter')) { "
         "document.getElementById('online-counter').innerText = '" +
         (count ? std::to_string(*count) : std::string("\\u2014")) + "'; }";
}

}  // namespace mivo::status
