// The HTTPS client port over libcurl.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/https_client.h"

namespace mivo::platform {

class CurlHttpsClient final : public HttpsClient {
 public:
  // `trustedCaFile` replaces the system's certificate authorities; only tests give one.
  explicit CurlHttpsClient(std::optional<std::string> trustedCaFile = std::nullopt)
      : trustedCaFile_(std::move(trustedCaFile)) {}
  std::optional<std::string> get(const HttpsGet& request) override;
  std::optional<HttpAnswer> post(const HttpPost& request) override;
  bool download(const HttpsGet& request, const BodySink& sink) override;
  // kSystem: libcurl's own reading of the environment (https_proxy, all_proxy, no_proxy).
  void setProxy(const ProxySetting& proxy) override;

 private:
  ProxySetting proxy() const;

  std::optional<std::string> trustedCaFile_;
  mutable std::mutex proxyMutex_;
  ProxySetting proxy_{ProxySetting::Mode::kNone, {}, {}, 0, {}, {}};
};

}  // namespace mivo::platform
