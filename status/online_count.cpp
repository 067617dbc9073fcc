#include "status/online_count.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "settings/json_reader.h"

namespace mivo::status {
namespace {

// Reads the first JSON value; members of the top-level object named `online` (by the
// reading rules) must be integers, null, or the whole decode fails.
class OnlineReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool failed = false;
  bool topLevelSeen = false;
  std::int64_t online = 0;

  bool null() override {
    return scalar([] {});
  }
  bool boolean(bool) override {
    return scalar([this] { failed = true; });
  }
  bool number_integer(number_integer_t value) override {
    return scalar([this, value] { online = value; });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar([this, value] {
      if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
        failed = true;
      } else {
        online = static_cast<std::int64_t>(value);
      }
    });
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar([this] { failed = true; });
  }
  bool string(string_t&) override {
    return scalar([this] { failed = true; });
  }
  bool binary(binary_t&) override {
    return scalar([this] { failed = true; });
  }
  bool start_object(std::size_t) override {
    if (depth_ == 1 && pendingOnline_) failed = true;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) failed = true;  // a top level that is not an object
    if (depth_ == 1 && pendingOnline_) failed = true;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      static constexpr std::string_view kKeys[] = {"online"};
      pendingOnline_ = settings::matchFieldKey(name, kKeys) == 0;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }

 private:
  // Only a value of the top-level object's `online` member counts; anything else
  // (nested values, other members, a top-level null) is passed over.
  template <typename Apply>
  bool scalar(Apply apply) {
    if (depth_ == 1 && pendingOnline_) apply();
    return true;
  }

  std::size_t depth_ = 0;
  bool pendingOnline_ = false;
};

}  // namespace

std::int64_t decodeOnlineCount(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return 0;
  // Top-level scalars other than null are failures; the reader above sees them at depth 0.
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return 0;
  const char lead = body[first];
  if (lead != '{' && lead != 'n') return 0;

  OnlineReader reader;
  const bool parsed = nlohmann::json::sax_parse(body, &reader, nlohmann::json::input_format_t::json,
                                                /*strict=*/false);
  if (!parsed || reader.failed) return 0;
  return reader.online;
}

std::int64_t fetchServerOnline(platform::HttpsClient& client, const std::string& host, int port) {
  platform::HttpsGet request;
  request.host = host;
  request.port = port;
  request.path = std::string(kStatusPath);
  const std::optional<std::string> body = client.get(request);
  return body ? decodeOnlineCount(*body) : 0;
}

std::string onlineCounterScript(std::int64_t count) {
  return "if (document.getElementById('online-counter')) { "
         "document.getElementById('online-counter').innerText = '" +
         std::to_string(count) + "'; }";
}

}  // namespace mivo::status
