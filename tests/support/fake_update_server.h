// The operator's side of an update, faked: a web host serving the manifest and the file
// in pieces, and a signature check that takes every signature as good (the manifest's own
// tests check real ones).
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_writer.h"
#include "platform/https_client.h"
#include "platform/signature.h"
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

  std::optional<std::string> get(const platform::HttpsGet& request) override {
    requested.push_back(request.host + request.path);
    return manifest;
  }
  std::optional<platform::HttpAnswer> post(const platform::HttpPost&) override {
    return std::nullopt;
  }
  bool download(const platform::HttpsGet& request, const BodySink& sink) override {
    requested.push_back(request.host + request.path);
    if (!fileFound) return false;
    for (std::size_t at = 0; at < file.size(); at += 1000) {
      if (at >= breaksAfter) return false;
      if (!sink(std::string_view(file).substr(at, 1000))) return false;
      if (afterPiece) afterPiece(std::min(at + 1000, file.size()));
    }
    return true;
  }
};

inline std::string signedManifest(const std::string& version, const std::string& sha256,
                                  std::size_t size,
                                  std::string_view platform = update::kUpdatePlatform) {
  const std::string text =
      R"({"product":"mivo-launcher","platform":")" + std::string(platform) + R"(","version":")" +
      version + R"(","url":"https://updates.example/launcher/mivo-launcher.exe","size":)" +
      std::to_string(size) + R"(,"sha256":")" + sha256 + "\"}";
  return "{\"manifest\":" + json::quoteJsonString(text) + ",\"signature\":\"" +
         std::string(86, 'A') + "==\"}";
}

}  // namespace mivo::testing
