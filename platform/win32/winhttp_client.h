// The HTTPS client port over WinHTTP.
#pragma once

#include <mutex>

#include <memory>

#include "platform/https_client.h"
#include "platform/proxy_relay.h"

namespace mivo::platform::win32 {

class WinHttpClient final : public HttpsClient {
 public:
  std::optional<std::string> get(const HttpsGet& request) override;
  std::optional<HttpAnswer> post(const HttpPost& request) override;
  bool download(const HttpsGet& request, const BodySink& sink) override;
  // kSystem: Windows' proxy configuration (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY). A named
  // proxy (HTTP or SOCKS5, with a sign-in or not) is reached through the launcher's own
  // relay (platform/proxy_relay.h), WinHTTP's proxy then.
  void setProxy(const ProxySetting& proxy) override;

 private:
  ProxySetting proxy() const;

  mutable std::mutex proxyMutex_;
  ProxySetting proxy_{ProxySetting::Mode::kNone, {}, {}, 0, {}, {}};
  std::unique_ptr<ProxyRelay> relay_;
};

}  // namespace mivo::platform::win32
