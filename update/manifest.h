// The operator's update manifest, as the launcher believes it: a JSON document
//   {"manifest":"<text>","signature":"<base64 of the raw 64-byte r||s>","key":"<key id>"}
// whose signature (ECDSA P-256 over SHA-256 of <text>'s bytes, by the update key named by
// its id, one the launcher trusts) is checked before anything in <text> is read. <text> is
// itself a JSON object:
//   {"product":"mivo-launcher","platform":"windows-x64","version":"X.Y.Z","url":"...",
//    "size":N,"sha256":"<hex>","serial":N,"expires":"YYYY-MM-DDTHH:MM:SSZ","rollout":R}
// "platform" names the build the file is for: a launcher takes only a file of its own kind.
// "serial" rises with every manifest published: a lower one than a launcher has accepted
// is a replay. Past "expires" it is a frozen manifest. "rollout" (0-100, absent: 100) is
// the share of launchers that take the offer: those whose own number (0-99) is below it.
// "mirrors" (absent: none) lists more addresses of the same file, tried in turn when "url"
// fails: each download is held to the signed size and SHA-256, so a mirror changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mivo/build_settings.h"
#include "platform/https_client.h"
#include "platform/redirect_target.h"
#include "platform/signature.h"
#include "update/release_version.h"

namespace mivo::update {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxUpdateBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxUpdateMirrors = 8;
inline constexpr std::string_view kProductName = build::kShortName;  // the profile's
// This build's kind, as manifests name it.
#ifdef _WIN32
inline constexpr std::string_view kUpdatePlatform = "windows-x64";
#else
inline constexpr std::string_view kUpdatePlatform = "linux-x64";
#endif

// A key id: the first 8 bytes of SHA-256 of the 65-byte point, in lower-case hex.
inline constexpr std::size_t kKeyIdChars = 16;

struct TrustedKey {
  std::array<std::uint8_t, platform::kP256PointBytes> point{};
  std::string id;
};

// What a launcher holds a manifest against.
struct ManifestExpectations {
  std::span<const TrustedKey> keys;  // any of them may sign
  ReleaseVersion running;
  std::string_view platform;        // kUpdatePlatform in the product
  std::int64_t now = 0;             // seconds since 1970-01-01 UTC
  std::uint64_t highestSerial = 0;  // the highest accepted so far; 0: none yet
  int rolloutNumber = 0;            // this launcher's own, 0-99
  std::string_view product = kProductName;  // the launcher's short name, as manifests name it
  // The products of the launchers this one replaces (a renamed product): their manifests
  // are taken too during the move.
  std::span<const std::string_view> formerProducts = build::kReplacedShortNames;
};

// What a verified manifest offers.
struct UpdateOffer {
  ReleaseVersion version;
  std::string url;
  platform::HttpTarget target;  // where `url` leads, as checked
  std::vector<std::string> mirrors;  // the same file elsewhere, each allowed like `url`
  std::uint64_t size = 0;
  std::array<std::uint8_t, 32> sha256{};
  std::int64_t expires = 0;  // the signed manifest's expiry, seconds since 1970-01-01 UTC
};

// The offer, or why there is none (one line for the log). `acceptedSerial` is set for a
// manifest that verified and keeps every rule, whether or not it offers this launcher
// anything (an older version, a rollout that leaves it out): its serial is kept, so that
// an older manifest cannot be served again.
struct ManifestCheck {
  std::optional<UpdateOffer> offer;
  std::string refusal;
  std::optional<std::uint64_t> acceptedSerial;
};

// Checks `document` as a launcher with `expected` does: signed by a trusted key, for this
// product and platform, a serial not below the highest accepted, not expired, a download
// address the launcher may use, a file of at most kMaxUpdateBytes; an offer only for a
// version greater than the running one and a rollout that includes this launcher.
ManifestCheck checkManifest(std::string_view document, const ManifestExpectations& expected,
                            const platform::SignatureVerifier& verifier);

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970-01-01 UTC; none for anything else.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

// The update key as the build setting gives it (base64 of the 65-byte point); none when
// empty or malformed (updating is then off).
std::optional<std::array<std::uint8_t, platform::kP256PointBytes>> decodeUpdateKey(
    std::string_view base64);
// The key id of a point, from its SHA-256.
std::string keyIdOf(std::span<const std::uint8_t, 32> pointSha256);

// True for https:// addresses, and http:// ones to a loopback host (localhost,
// 127.0.0.0/8, [::1]); the launcher downloads from no other.
bool isAllowedUpdateUrl(std::string_view url);
// Where an allowed address leads; none for any other.
std::optional<platform::HttpTarget> updateTarget(std::string_view url);
// The GET of such a target: it stays on https (or this machine) however it is redirected.
platform::HttpsGet secureGetOf(const platform::HttpTarget& target);

}  // namespace mivo::update
