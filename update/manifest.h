// The operator's update manifest, as the launcher believes it: a JSON document
//   {"manifest":"<text>","signature":"<base64 of the raw 64-byte r||s>"}
// whose signature (ECDSA P-256 over SHA-256 of <text>'s bytes, by the operator's update
// key) is checked before anything in <text> is read. <text> is itself a JSON object:
//   {"product":"mivo-launcher","platform":"windows-x64","version":"X.Y.Z","url":"...",
//    "size":N,"sha256":"<hex>"}
// "platform" names the build the file is for: a launcher takes only a file of its own kind.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/redirect_target.h"
#include "platform/signature.h"
#include "update/release_version.h"

namespace mivo::update {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxUpdateBytes = 64 * 1024 * 1024;
inline constexpr std::string_view kProductName = "mivo-launcher";
// This build's kind, as manifests name it.
#ifdef _WIN32
inline constexpr std::string_view kUpdatePlatform = "windows-x64";
#else
inline constexpr std::string_view kUpdatePlatform = "linux-x64";
#endif

// What a verified manifest offers.
struct UpdateOffer {
  ReleaseVersion version;
  std::string url;
  platform::HttpTarget target;  // where `url` leads, as checked
  std::uint64_t size = 0;
  std::array<std::uint8_t, 32> sha256{};
};

// The offer, or why there is none (one line for the log).
struct ManifestCheck {
  std::optional<UpdateOffer> offer;
  std::string refusal;
};

// Checks `document` against the operator's `key` (the 65-byte point) for a launcher of
// version `running` built for `launcherPlatform`: an offer only for this product and platform, a
// version greater than `running`, a download address the launcher may use and a file of
// at most kMaxUpdateBytes.
ManifestCheck checkManifest(std::string_view document, std::span<const std::uint8_t> key,
                            ReleaseVersion running, std::string_view launcherPlatform,
                            const platform::SignatureVerifier& verifier);

// The update key as the build setting gives it (base64 of the 65-byte point); none when
// empty or malformed (updating is then off).
std::optional<std::array<std::uint8_t, platform::kP256PointBytes>> decodeUpdateKey(
    std::string_view base64);

// True for https:// addresses, and http:// ones to a loopback host (localhost,
// 127.0.0.0/8, [::1]); the launcher downloads from no other.
bool isAllowedUpdateUrl(std::string_view url);
// Where an allowed address leads; none for any other.
std::optional<platform::HttpTarget> updateTarget(std::string_view url);

}  // namespace mivo::update
