#include "host/kept_session.h"

#include <nlohmann/json.hpp>

#include "json/json_writer.h"
#include "platform/json_nesting.h"
#include "platform/text_encoding.h"

namespace mivo::host {
namespace {

bool isUtf8Text(std::string_view text) {
  while (!text.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = platform::validUtf8SequenceLength(text, codePoint);
    if (length == 0 || codePoint < 0x20 || codePoint == 0x7F) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace

std::optional<KeptSession> acceptableSession(std::string token, std::string username) {
  if (token.empty() || token.size() > kMaxTokenChars) return std::nullopt;
  for (const char c : token) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  if (username.size() > kMaxUserNameBytes || !isUtf8Text(username)) return std::nullopt;
  return KeptSession{std::move(token), std::move(username)};
}

std::string encodeKeptSession(const KeptSession& session) {
  return "{\"token\":" + json::quoteJsonString(session.token) +
         ",\"username\":" + json::quoteJsonString(session.username) + "}";
}

std::optional<KeptSession> decodeKeptSession(std::string_view text) {
  if (!platform::jsonNestingWithin(text)) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.size() != 2) return std::nullopt;
  const auto token = json.find("token");
  const auto username = json.find("username");
  if (token == json.end() || username == json.end() || !token->is_string() ||
      !username->is_string()) {
    return std::nullopt;
  }
  return acceptableSession(token->get<std::string>(), username->get<std::string>());
}

bool saveSession(platform::SessionStore& store, std::string token, std::string username) {
  const auto session = acceptableSession(std::move(token), std::move(username));
  return session && store.save(encodeKeptSession(*session));
}

std::string loadSession(platform::SessionStore& store) {
  const auto text = store.load();
  const auto session = text ? decodeKeptSession(*text) : std::nullopt;
  return session ? encodeKeptSession(*session) : "null";
}

bool forgetSession(platform::SessionStore& store) {
  store.forget();
  return true;
}

namespace {
bool acceptableSignInAddress(std::string_view address) {
  return !address.empty() && address.size() <= kMaxSignInAddressBytes && isUtf8Text(address);
}
}  // namespace

bool saveSignInAddress(platform::SessionStore& store, const std::string& address) {
  return acceptableSignInAddress(address) && store.save(json::quoteJsonString(address));
}

std::string loadSignInAddress(platform::SessionStore& store) {
  const auto text = store.load();
  if (!text || !platform::jsonNestingWithin(*text)) return "null";
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_string() || !acceptableSignInAddress(json.get_ref<const std::string&>())) {
    return "null";
  }
  return json::quoteJsonString(json.get<std::string>());
}

}  // namespace mivo::host
