// The proxy the launcher's requests go through: the one the command line names for this run
// (--proxy ADDRESS|system|none), else the one the player keeps in the settings (sealed like
// the kept sign-in: it may hold a password), else the system's. The settings dialog reads
// and changes it (getProxy, saveProxy), and a change applies at once to every request.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/https_client.h"
#include "platform/proxy_setting.h"
#include "platform/session_store.h"

namespace mivo::host {

// The setting as kept between starts (JSON, the password with it: the store is sealed),
// and back; none for text that is not such a setting.
std::string encodeProxySetting(const platform::ProxySetting& proxy);
std::optional<platform::ProxySetting> decodeProxySetting(std::string_view text);

// The value of "--proxy VALUE" or "--proxy=VALUE" among the arguments, if given.
std::optional<std::string> proxyArgument(const std::vector<std::string>& arguments);

class ProxyChoice {
 public:
  ProxyChoice(platform::HttpsClient& client, platform::SessionStore* store,
              std::optional<std::string> forThisRun);

  // Chooses, hands the choice to the client and says it in the log (never the password).
  void applyAtStart();
  // For the page: {"proxy":"system"|"none"|"http://host:port"|"socks5://host:port",
  // "user":"...","hasPassword":true|false,"forThisRun":true|false}; never the password.
  std::string forPage() const;
  // The page's {"proxy":"...","user":"...","password":"..."} (no password: the kept one
  // stays, for the same proxy and user): kept, and in force at once. {"ok":true} or
  // {"ok":false,"message":"<Russian>"}.
  std::string save(const std::string& text);

 private:
  platform::HttpsClient& client_;
  platform::SessionStore* store_;
  std::optional<std::string> forThisRun_;
  mutable std::mutex mutex_;
  platform::ProxySetting current_;
  bool fromCommandLine_ = false;
};

}  // namespace mivo::host
