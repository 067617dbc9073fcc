#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "platform/json_nesting.h"
#include "platform/redirect_target.h"
#include "update/base64.h"

namespace mivo::update {
namespace {

using Json = nlohmann::json;

ManifestCheck refuse(std::string why) {
  return ManifestCheck{std::nullopt, std::move(why)};
}

// A JSON object of at most a few levels, or nothing.
std::optional<Json> parseObject(std::string_view text) {
  if (!platform::jsonNestingWithin(text)) return std::nullopt;
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

std::optional<std::string> stringMember(const Json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<std::array<std::uint8_t, 32>> sha256Hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  std::array<std::uint8_t, 32> bytes{};
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = hex[i];
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0) return std::nullopt;  // lower case only: one text per digest
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | value);
  }
  return bytes;
}

}  // namespace

std::optional<platform::HttpTarget> updateTarget(std::string_view url) {
  const bool secure = url.starts_with("https://");
  if (!secure && !url.starts_with("http://")) return std::nullopt;
  std::string_view rest = url.substr(secure ? 8 : 7);
  const std::size_t end = rest.find_first_of("/?#");
  if (end == std::string_view::npos || rest[end] != '/') return std::nullopt;  // a path is needed
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  platform::HttpTarget target;
  if (!platform::readAuthority(authority, secure, target)) return std::nullopt;
  const std::string_view path = rest.substr(end);
  for (char c : path) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return std::nullopt;
  }
  if (!platform::isSecureOrLoopback(target)) return std::nullopt;
  // The fragment is the client's own: never sent.
  target.path = std::string(path.substr(0, path.find('#')));
  return target;
}

bool isAllowedUpdateUrl(std::string_view url) {
  return updateTarget(url).has_value();
}

std::optional<std::array<std::uint8_t, platform::kP256PointBytes>> decodeUpdateKey(
    std::string_view base64) {
  const auto bytes = decodeBase64(base64);
  if (!bytes || bytes->size() != platform::kP256PointBytes || (*bytes)[0] != 0x04) {
    return std::nullopt;
  }
  std::array<std::uint8_t, platform::kP256PointBytes> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

ManifestCheck checkManifest(std::string_view document, std::span<const std::uint8_t> key,
                            ReleaseVersion running, std::string_view launcherPlatform,
                            const platform::SignatureVerifier& verifier) {
  if (document.size() > kMaxManifestBytes) return refuse("the update manifest is too large");
  const auto outer = parseObject(document);
  if (!outer) return refuse("the update manifest is not a JSON object");
  const auto text = stringMember(*outer, "manifest");
  const auto signatureText = stringMember(*outer, "signature");
  if (!text || !signatureText) return refuse("the update manifest is not signed");
  const auto signature = decodeBase64(*signatureText);
  if (!signature || signature->size() != platform::kP256SignatureBytes ||
      !verifier.verifyP256Sha256(key, *text, *signature)) {
    return refuse("the update manifest's signature does not verify");
  }

  // Signed by the operator: from here on its content is believed, and still checked.
  const auto inner = parseObject(*text);
  if (!inner) return refuse("the signed manifest is not a JSON object");
  const auto product = stringMember(*inner, "product");
  if (product != kProductName) return refuse("the update manifest is for another product");
  const auto kind = stringMember(*inner, "platform");
  if (!kind) return refuse("the update manifest names no platform");
  if (*kind != launcherPlatform) return refuse("the update manifest is for another platform");
  const auto versionText = stringMember(*inner, "version");
  const auto version = versionText ? parseReleaseVersion(*versionText) : std::nullopt;
  if (!version) return refuse("the update manifest's version is malformed");
  if (*version <= running) {
    return refuse("no newer version (offered " + version->text() + ", running " + running.text() +
                  ")");
  }
  const auto url = stringMember(*inner, "url");
  const auto target = url ? updateTarget(*url) : std::nullopt;
  if (!target) return refuse("the update's address is not allowed");
  const auto size = inner->find("size");
  if (size == inner->end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
    return refuse("the update's size is malformed");
  }
  if (size->get<std::uint64_t>() > kMaxUpdateBytes) return refuse("the update is too large");
  const auto digestText = stringMember(*inner, "sha256");
  const auto digest = digestText ? sha256Hex(*digestText) : std::nullopt;
  if (!digest) return refuse("the update's SHA-256 is malformed");
  return ManifestCheck{UpdateOffer{*version, *url, *target, size->get<std::uint64_t>(), *digest},
                       {}};
}

}  // namespace mivo::update
