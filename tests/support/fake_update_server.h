// The operator's side of an update, faked: a web host serving the manifest and the file
// in pieces, and a signature check that takes every signature as good (the manifest's own
// tests check real ones).
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_writer.h"
#include "mivo/build_settings.h"
#include "platform/https_client.h"
#include "platform/signature.h"
#include "platform_sha256.h"
#include "update/manifest.h"

namespace mivo::testing {

struct AnySignature final : platform::SignatureVerifier {
  bool verifyP256Sha256(std::span<const std::uint8_t>, std::string_view,
                        std::span<const std::uint8_t>) const override {
    return true;
  }
};

// The operator's web host: the manifest, and the file in pieces.
struct FakeServer final : platform::HttpsClient {
  std::string manifest;
  std::string file;
  bool fileFound = true;                        // false: a 404, never handed over
  std::size_t breaksAfter = std::string::npos;  // the connection drops after so many bytes
  std::vector<std::string> requested;
  std::function<void(std::size_t sent)> afterPiece;  // runs while the download is under way
  std::mutex mutex;

  // Other hosts (mirrors): what they serve instead of `manifest` and `file`.
  std::map<std::string, std::string> manifestOf;
  std::map<std::string, std::string> fileOf;

  bool reachable = true;  // false: the manifest's host does not answer
  std::optional<std::string> get(const platform::HttpsGet& request) override {
    std::lock_guard lock(mutex);  // mirrors are asked from threads of their own
    requested.push_back(request.host + request.path);
    if (const auto other = manifestOf.find(request.host); other != manifestOf.end()) return other->second;
    if (!reachable) return std::nullopt;
    return manifest;
  }
  std::optional<platform::HttpAnswer> post(const platform::HttpPost&) override {
    return std::nullopt;
  }
  bool download(const platform::HttpsGet& request, const BodySink& sink) override {
    requested.push_back(request.host + request.path);
    const auto other = fileOf.find(request.host);
    const std::string& served = other != fileOf.end() ? other->second : file;
    if (other == fileOf.end() && !fileFound) return false;
    for (std::size_t at = 0; at < served.size(); at += 1000) {
      if (at >= breaksAfter) return false;
      if (!sink(std::string_view(served).substr(at, 1000))) return false;
      if (afterPiece) afterPiece(std::min(at + 1000, served.size()));
    }
    return true;
  }
};

// The key the fake manifests name (any signature over it is taken as good).
inline std::array<std::uint8_t, 65> testUpdateKey() {
  std::array<std::uint8_t, 65> point{};
  point[0] = 0x04;
  return point;
}
inline std::string testUpdateKeyId() {
  const auto point = testUpdateKey();
  return sha256Hex(std::string_view(reinterpret_cast<const char*>(point.data()), point.size()))
      .substr(0, 16);
}

// A manifest offering `version` (serial 1 and expiring in 2099 unless `more` members say
// otherwise), signed by testUpdateKey.
inline std::string signedManifest(
    const std::string& version, const std::string& sha256, std::size_t size,
    std::string_view platform = update::kUpdatePlatform,
    const std::string& more = R"(,"serial":1,"expires":"2099-01-01T00:00:00Z")") {
  const std::string text =
      R"({"product":")" + std::string(build::kShortName) + R"(","platform":")" +
      std::string(platform) + R"(","version":")" +
      version + R"(","url":"https://updates.example/launcher/mivo-launcher.exe","size":)" +
      std::to_string(size) + R"(,"sha256":")" + sha256 + "\"" + more + "}";
  return "{\"manifest\":" + json::quoteJsonString(text) + ",\"signature\":\"" +
         std::string(86, 'A') + "==\",\"key\":\"" + testUpdateKeyId() + "\"}";
}

}  // namespace mivo::testing
