// The account service's storage in PostgreSQL, so that several instances behind a load
// balancer share accounts, codes, sessions and limits through the database alone.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "accounts/storage.h"

struct pg_conn;

namespace mivo::accounts {

class PgStorage final : public Storage {
 public:
  // Connects to `url` (postgresql://...) and brings the schema up to date; none when it
  // cannot, with the reason.
  static std::unique_ptr<PgStorage> open(const std::string& url, std::string& why);
  ~PgStorage() override;

  std::optional<Account> accountByEmail(const std::string& email) override;
  bool addAccount(Account& account) override;
  bool usernameTaken(const std::string& username) override;
  void confirmAccount(std::int64_t id) override;
  void setPassword(std::int64_t id, const std::string& hash) override;
  void removeUnconfirmedBefore(std::int64_t before) override;
  void putCode(const std::string& email, const Code& code) override;
  std::optional<Code> code(const std::string& email) override;
  void countTry(const std::string& email) override;
  void removeCode(const std::string& email) override;
  void addSession(const std::string& hash, std::int64_t account, std::int64_t expires) override;
  std::optional<std::int64_t> sessionAccount(const std::string& hash, std::int64_t now) override;
  void removeSession(const std::string& hash) override;
  void removeSessionsOf(std::int64_t account) override;
  std::optional<Account> accountById(std::int64_t id) override;
  int recordAttempt(const std::string& kind, const std::string& key, std::int64_t at,
                    std::int64_t since) override;

 private:
  explicit PgStorage(pg_conn* connection) : connection_(connection) {}

  pg_conn* connection_;
  std::mutex mutex_;  // one connection, one statement at a time
};

}  // namespace mivo::accounts
