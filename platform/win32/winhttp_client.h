// The HTTPS client port over WinHTTP.
#pragma once

#include "platform/https_client.h"

namespace mivo::platform::win32 {

class WinHttpClient final : public HttpsClient {
 public:
  std::optional<std::string> get(const HttpsGet& request) override;
  std::optional<HttpAnswer> post(const HttpPost& request) override;
  bool download(const HttpsGet& request, const BodySink& sink) override;
};

}  // namespace mivo::platform::win32
