// The account service's requests, whatever carries them: login, register, verify-code,
// send-code, reset-password, session and logout, with the bodies the launcher's page sends.
// Every answer is {"ok": true, ...}, or a refusal {"ok": false, "message": "<Russian>"}
// with a 4xx status.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "accounts/storage.h"

namespace mivo::accounts {

inline constexpr std::int64_t kCodeSeconds = 5 * 60;
inline constexpr std::int64_t kCodeInterval = 60;  // a new code at most once a minute
inline constexpr int kCodeTries = 5;
inline constexpr std::int64_t kSessionSeconds = 30 * 24 * 3600;
inline constexpr std::int64_t kUnconfirmedSeconds = 24 * 3600;
// Abuse limits, within a window of kLimitWindow seconds.
inline constexpr std::int64_t kLimitWindow = 15 * 60;
inline constexpr int kSignInsPerAddress = 10;  // sign-ins (login) of one account address
inline constexpr int kRequestsPerClient = 60;  // requests that cost (login, register,
                                               // send-code, a code's check) of one client
inline constexpr int kMailsPerClient = 10;     // codes mailed for one client

struct ServiceAnswer {
  int status = 200;
  std::string body;
};

// Where codes go: a mail in production, standard error in development.
using SendCode = std::function<bool(const std::string& email, const std::string& code)>;

class AccountService {
 public:
  AccountService(Storage& storage, SendCode sendCode, std::function<std::int64_t()> now);

  // `name` is the last part of the path (/api/auth/<name>); `body` the request's JSON;
  // `client` the address the request came from.
  ServiceAnswer handle(std::string_view name, std::string_view body, const std::string& client);

 private:
  Storage& storage_;
  SendCode sendCode_;
  std::function<std::int64_t()> now_;
  // When unconfirmed accounts were last swept: once a minute, not at every request.
  std::atomic<std::int64_t> lastSweep_{0};
};

}  // namespace mivo::accounts
