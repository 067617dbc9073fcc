/*
 * Decides whether an update manifest gives this launcher something to install. The outer JSON
 * object carries the signed text, its signature and a key id; checkManifest parses the inner text
 * only once the signature verifies, then checks its fields in turn, and the first failure ends in
 * a refusal. Around it stand strict readers for addresses, keys, digests and times. A result holds
 * either an offer or a refusal text, and a serial only when every field was well formed and
 * acceptable.
 */
#include "update/manifest.h"

#include <algorithm>

#include "json/json_value.h"
#include "platform/iso_time.h"
#include "platform/redirect_target.h"
#include "update/base64.h"

namespace mivo::update {
namespace {

using json::Value;

// Leaves the accepted serial empty, so a manifest turned down here gives the caller no serial to
// count.
ManifestCheck refuse(std::string why) {
  return ManifestCheck{std::nullopt, std::move(why), std::nullopt};
}

// A JSON object of at most a few levels, or nothing.
std::optional<Value> parseObject(std::string_view text) {
  std::optional<Value> document = json::parseJson(text);
  if (!document || !document->isObject()) return std::nullopt;
  return document;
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
    // Two digits fill one byte, high half first: for "a7" it holds 10, then 10 << 4 | 7 = 167.
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | value);
  }
  return bytes;
}

}  // namespace

platform::HttpsGet secureGetOf(const platform::HttpTarget& target) {
  platform::HttpsGet get;
  get.secure = target.secure;
  get.host = target.host;
  get.port = target.port;
  get.path = target.path;
  // Set for loopback http targets too, not only when the target itself is secure.
  get.redirectsStaySecure = true;
  return get;
}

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
  // Refuses control characters, spaces and bytes outside ASCII, so no line break can reach a
  // request line. The fragment is still attached here and is held to the same rule.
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
  // 0x04 marks an uncompressed P-256 point. The size is tested first, so the first byte exists
  // when it is read and the copy below fits the array exactly.
  if (!bytes || bytes->size() != platform::kP256PointBytes || (*bytes)[0] != 0x04) {
    return std::nullopt;
  }
  std::array<std::uint8_t, platform::kP256PointBytes> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string keyIdOf(std::span<const std::uint8_t, 32> pointSha256) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  // Each byte gives two digits, so the id covers the first kKeyIdChars / 2 bytes of the digest;
  // 0x4F becomes "4f".
  for (std::size_t i = 0; i < kKeyIdChars / 2; ++i) {
    id += kDigits[pointSha256[i] >> 4];
    id += kDigits[pointSha256[i] & 15];
  }
  return id;
}

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, every digit in its place.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  // A 'd' in the shape stands for a digit, and other characters must match as they are. Ranges are
  // not looked at here: month 13 passes this loop and goes on to parseInternetTime.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  if (text.substr(17, 2) == "60") return std::nullopt;  // no leap second in a signed date
  return platform::parseInternetTime(text);
}

namespace {

// The pointer refers into the caller's keys and is valid only as long as they are.
const TrustedKey* keyNamed(std::span<const TrustedKey> keys, std::string_view id) {
  for (const TrustedKey& key : keys) {
    if (key.id == id) return &key;
  }
  return nullptr;
}

}  // namespace

ManifestCheck checkManifest(std::string_view document, const ManifestExpectations& expected,
                            const platform::SignatureVerifier& verifier) {
  if (document.size() > kMaxManifestBytes) return refuse("the update manifest is too large");
  const auto outer = parseObject(document);
  if (!outer) return refuse("the update manifest is not a JSON object");
  const auto text = outer->stringAt("manifest");
  const auto signatureText = outer->stringAt("signature");
  if (!text || !signatureText) return refuse("the update manifest is not signed");
  const auto keyId = outer->stringAt("key");
  if (!keyId) return refuse("the update manifest names no key");
  // The id picks the one key to verify with; the other keys are not tried.
  const TrustedKey* key = keyNamed(expected.keys, *keyId);
  if (!key) {
    // The id comes from a document not yet verified, so it is cut to keep the message short.
    return refuse("the update manifest is signed by a key this launcher does not trust (" +
                  keyId->substr(0, kKeyIdChars) + ")");
  }
  const auto signature = decodeBase64(*signatureText);
  // The length is tested before the verifier is called. A signature that is not base64, has the
  // wrong length or does not match gets the same message.
  if (!signature || signature->size() != platform::kP256SignatureBytes ||
      !verifier.verifyP256Sha256(key->point, *text, *signature)) {
    return refuse("the update manifest's signature does not verify");
  }

  // Signed by the operator: from here on its content is believed, and still checked.
  const auto inner = parseObject(*text);
  if (!inner) return refuse("the signed manifest is not a JSON object");
  const auto product = inner->stringAt("product");
  // Lets a launcher accept manifests signed under an earlier product name. A missing product
  // matches no former name.
  const auto isFormer = [&] {
    return product && std::find(expected.formerProducts.begin(), expected.formerProducts.end(),
                                *product) != expected.formerProducts.end();
  };
  if (product != expected.product && !isFormer()) return refuse("the update manifest is for another product");
  const auto kind = inner->stringAt("platform");
  if (!kind) return refuse("the update manifest names no platform");
  if (*kind != expected.platform) return refuse("the update manifest is for another platform");
  const auto serial = inner->unsignedAt("serial");
  if (!serial || *serial == 0) return refuse("the update manifest's serial is malformed");
  // An equal serial passes, so the same manifest can be checked again: with 3 seen, 2 is refused
  // and 3 is not.
  if (*serial < expected.highestSerial) {
    return refuse("the update manifest's serial " + std::to_string(*serial) + " is below the " +
                  std::to_string(expected.highestSerial) +
                  " already seen (an old manifest served again)");
  }
  const auto expiresText = inner->stringAt("expires");
  const auto expires = expiresText ? parseUtcTime(*expiresText) : std::nullopt;
  if (!expires) return refuse("the update manifest's expiry is malformed");
  // The expiry second itself already counts as expired.
  if (*expires <= expected.now) return refuse("the update manifest expired on " + *expiresText);
  const auto versionText = inner->stringAt("version");
  const auto version = versionText ? parseReleaseVersion(*versionText) : std::nullopt;
  if (!version) return refuse("the update manifest's version is malformed");
  const auto url = inner->stringAt("url");
  const auto target = url ? updateTarget(*url) : std::nullopt;
  if (!target) return refuse("the update's address is not allowed");
  std::vector<std::string> mirrors;
  if (const Value* listed = inner->find("mirrors")) {
    if (!listed->isArray() || listed->size() > kMaxUpdateMirrors) {
      return refuse("the update's mirrors are malformed");
    }
    // One bad mirror refuses the whole manifest instead of being skipped. An absent list is fine
    // and leaves mirrors empty.
    for (const Value& mirror : listed->items()) {
      if (!mirror.isString() || !updateTarget(mirror.text())) {
        return refuse("an update mirror's address is not allowed");
      }
      mirrors.push_back(mirror.text());
    }
  }
  const auto size = inner->unsignedAt("size");
  if (!size || *size == 0) return refuse("the update's size is malformed");
  if (*size > kMaxUpdateBytes) return refuse("the update is too large");
  const auto digestText = inner->stringAt("sha256");
  const auto digest = digestText ? sha256Hex(*digestText) : std::nullopt;
  if (!digest) return refuse("the update's SHA-256 is malformed");
  // Without the field the update goes to everyone. A value that is present but malformed is
  // refused, not taken as 100.
  std::uint64_t rollout = 100;
  if (inner->find("rollout")) {
    const auto given = inner->unsignedAt("rollout");
    if (!given || *given > 100) return refuse("the update manifest's rollout is malformed");
    rollout = *given;
  }

  // A manifest kept to every rule: its serial counts, whatever it offers this launcher.
  ManifestCheck check{std::nullopt, {}, *serial};
  // Both refusals below keep the serial, unlike refuse. The rollout is the share of numbers 0 to
  // 99 served: at 50, number 49 gets the offer and 50 waits; at 0 nobody gets it.
  if (*version <= expected.running) {
    check.refusal = "no newer version (offered " + version->text() + ", running " +
                    expected.running.text() + ")";
  } else if (static_cast<std::uint64_t>(expected.rolloutNumber) >= rollout) {
    check.refusal = "version " + version->text() +
                    " is not offered to this launcher yet (rollout " + std::to_string(rollout) +
                    "%)";
  } else {
    // The offer keeps the address both as signed text and as the parsed target; mirrors stay text,
    // already checked by updateTarget.
    check.offer = UpdateOffer{*version, *url, *target, std::move(mirrors), *size, *digest, *expires};
  }
  return check;
}

}  // namespace mivo::update
