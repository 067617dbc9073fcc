// The account service's requests, whatever carries them: login, register, verify-code,
// send-code, reset-password, session and logout, with the bodies the launcher's page sends.
// Every answer is {"ok": true, ...}, or a refusal {"ok": false, "message": "<Russian>"}
// with a 4xx status, or 503 when the database or argon2id cannot do their part (then
// nothing was written).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/join_passes.h"
#include "accounts/mail_queue.h"
#include "accounts/storage.h"

namespace mivo::accounts {

// A new code of one purpose at most once a minute; until then the earlier one stands.
inline constexpr std::int64_t kCodeInterval = 60;
inline constexpr std::int64_t kDay = 24 * 3600;
// 2^19 hashes on average: a median solve of about a quarter of a second in Chromium on a
// two-core machine, about 1,000 times what the service pays to verify it, the used-once row
// included (bench/robot_check.mjs).
inline constexpr int kDefaultChallengeDifficulty = 19;
// A clock this far from the database's (seconds) is said in the log.
inline constexpr double kClockSkewToTell = 5;

// The abuse limits and lifetimes (options of the service; these are the defaults).
struct ServiceLimits {
  std::int64_t window = 15 * 60;  // the limits' window, seconds (a fixed one per counter)
  int requestsPerClient = 60;     // requests that cost (login, register, send-code, a
                                  // code's check) of one client
  int mailsPerClient = 10;        // mails caused by one client
  int mailsPerAddressPerDay = 20;  // mails to one address a day, whoever asks for them
  int joinChecksPerClient = 3000;  // a game server's checks (one a player that joins)
  // Wrong passwords for one address: from one client, and from all of them together. The
  // owner, on another client, is only kept out when many clients try at once.
  int signInsPerClient = 10;
  int signInsPerAddress = 100;
  std::int64_t codeSeconds = 5 * 60;
  int codeTries = 5;
  int failedCodesPerDay = 20;  // wrong codes for one address and purpose, however many sent
  std::int64_t sessionSeconds = 30 * 24 * 3600;
  // The robot check's cost for register and send-code: leading zero bits of the proof's
  // SHA-256 (0: no check).
  int challengeDifficulty = kDefaultChallengeDifficulty;
  std::int64_t challengeSeconds = 5 * 60;  // how long a challenge may take to be used
  std::int64_t joinSeconds = 180;  // how long a join pass waits for the game server's check
  int namesPerAccount = 3;         // player names one account holds at most (its own counts)
  // A pass checked from another address than it was given to: taken within this many
  // seconds of being given (for players behind a carrier's NAT pool); 0, the default: never.
  std::int64_t otherAddressSeconds = 0;
};

// The body of every refusal: {"ok":false,"message":"<message>"}.
std::string refusalBody(std::string_view message);

struct ServiceAnswer {
  int status = 200;
  std::string body;
};

class AccountService {
 public:
  // `now` is the service's clock, for what is judged before the database is asked (the
  // robot check's challenges, a birth date): the database's clock as this instance last
  // measured it, when several instances share the database.
  AccountService(Storage& storage, MailQueue& mail, std::function<std::int64_t()> now,
                 LogLine log, ServiceLimits limits = {});

  // `name` is the last part of the path (/api/auth/<name>); `body` the request's JSON;
  // `client` the key the client's limits are counted by; `address` the client's address
  // (a join pass is given for it).
  ServiceAnswer handle(std::string_view name, std::string_view body, const std::string& client,
                       const std::string& address = "");
  // A game server's check of a player who connects (POST /api/server/join-check, body
  // {"address", "name"}), with its Authorization header: {"ok":true,"account","username",
  // "address":"same"|"other"} once per pass, else a refusal that says why ("reason": "key",
  // "request", "no-pass", "expired", "address", "disabled").
  ServiceAnswer checkJoin(std::string_view body, std::string_view authorization,
                          const ServerKeys& keys, const std::string& client = "");

  std::uint64_t storageFailures() const { return storageFailures_; }
  // Says in the log when this machine's clock is (or is no longer) far off the database's.
  void watchClock();
  const JoinCounts& joinCounts() const { return joinCounts_; }

 private:
  // Each takes its times from its transactions (Transaction::now()).
  ServiceAnswer login(const std::string& login, const std::string& pass, const std::string& client);
  ServiceAnswer registration(const std::string& address, const std::string& username,
                             const std::string& pass, const std::string& birth,
                             const std::string& gender, const std::string& client);
  ServiceAnswer checkCode(const std::string& email, const std::string& code,
                          const std::string* newPassword, const std::string& client);
  // Counts a request that costs; true when the client is over its limit.
  bool countRequest(Transaction& transaction, const std::string& client);
  ServiceAnswer sendCode(const std::string& address, const std::string& client);
  ServiceAnswer giveJoinPass(const std::string& token, const std::string& player,
                             const std::string& address, const std::string& client);
  // The robot check of a request that mails: none when its proof holds (the challenge is
  // then used up), else the refusal.
  std::optional<ServiceAnswer> refuseWithoutProof(const std::optional<std::string>& challenge,
                                                  const std::optional<std::string>& nonce,
                                                  std::int64_t now);
  void sweepIfDue(std::int64_t now);
  // A database that failed the request: counted, logged, answered 503 (nothing was written).
  ServiceAnswer storageFailed(const StorageFailure& failure);

  Storage& storage_;
  MailQueue& mail_;
  std::function<std::int64_t()> now_;
  LogLine log_;
  ServiceLimits limits_;
  // When the tables were last swept: once a minute, not at every request.
  std::atomic<std::int64_t> lastSweep_{0};
  std::atomic<std::uint64_t> storageFailures_{0};
  std::atomic<bool> clockOff_{false};
  JoinCounts joinCounts_;
};

}  // namespace mivo::accounts
