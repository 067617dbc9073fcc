/*
 * Turns what the page hands over into JSON text for a session store and back. The same checks run
 * before a save and again after a load, so stored text that no longer passes them reads as "null",
 * just as an empty store does. Loads answer with text written afresh from the checked values,
 * never the stored text itself.
 */
#include "host/kept_session.h"

#include "json/json_value.h"

#include "json/json_writer.h"
#include "platform/text_encoding.h"

namespace mivo::host {
namespace {

bool isUtf8Text(std::string_view text) {
  while (!text.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = platform::validUtf8SequenceLength(text, codePoint);
    // A length of 0 marks a malformed sequence; stopping there also keeps the loop from standing
    // still. Empty text passes, so callers that need content test for it themselves.
    if (length == 0 || codePoint < 0x20 || codePoint == 0x7F) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace

std::optional<KeptSession> acceptableSession(std::string token, std::string username) {
  if (token.empty() || token.size() > kMaxTokenChars) return std::nullopt;
  for (const char c : token) {
    // Space (0x20) is refused too. Bytes above 0x7E fail whether char is signed or not: 0xE9 is
    // either -23 or 233.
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
  const std::optional<json::Value> document = json::parseJson(text);
  // Exactly two members: an object with a third beside token and username is refused.
  if (!document || !document->isObject() || document->size() != 2) return std::nullopt;
  auto token = document->stringAt("token");
  auto username = document->stringAt("username");
  if (!token || !username) return std::nullopt;
  return acceptableSession(std::move(*token), std::move(*username));
}

bool saveSession(platform::SessionStore& store, std::string token, std::string username) {
  const auto session = acceptableSession(std::move(token), std::move(username));
  // A refused session leaves the store untouched, so an earlier one stays kept.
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
  // The limit counts bytes, so "é" takes two of the 254.
  return !address.empty() && address.size() <= kMaxSignInAddressBytes && isUtf8Text(address);
}
}  // namespace

bool saveSignInAddress(platform::SessionStore& store, const std::string& address) {
  return acceptableSignInAddress(address) && store.save(json::quoteJsonString(address));
}

std::string loadSignInAddress(platform::SessionStore& store) {
  const auto text = store.load();
  const std::optional<json::Value> address = text ? json::parseJson(*text) : std::nullopt;
  // The type is tested before text() is read; a stored object or number gives "null".
  if (!address || !address->isString() || !acceptableSignInAddress(address->text())) return "null";
  return json::quoteJsonString(address->text());
}

}  // namespace mivo::host
