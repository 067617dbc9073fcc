// The HTTPS client port over WinHTTP.
#pragma once

#include <mutex>

#include "platform/https_client.h"

namespace mivo::platform::win32 {

class WinHttpClient final : public HttpsClient {
 public:
  std::optional<std::string> get(const HttpsGet& request) override;
  std::optional<HttpAnswer> post(const HttpPost& request) override;
  bool download(const HttpsGet& request, const BodySink& sink) override;
  // kSystem: Windows' proxy configuration (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY). WinHTTP
  // speaks only to HTTP proxies: a SOCKS5 one gives no answer here.
  void setProxy(const ProxySetting& proxy) override;

 private:
  ProxySetting proxy() const;

  mutable std::mutex proxyMutex_;
  ProxySetting proxy_{ProxySetting::Mode::kNone, {}, {}, 0, {}, {}};
};

}  // namespace mivo::platform::win32
