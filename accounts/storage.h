// What the account service keeps: accounts, the one code per address, sessions. One
// interface for SQLite (one instance) and, later, PostgreSQL (several instances).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mivo::accounts {

struct Account {
  std::int64_t id = 0;
  std::string email;     // normalised
  std::string username;  // as registered
  std::string passwordHash;
  std::string birth;
  std::string gender;
  bool confirmed = false;
  std::int64_t created = 0;  // seconds since 1970
};

struct Code {
  std::string purpose;  // "login", "register", "reset"
  std::string hash;     // keyed hash of the six digits
  std::int64_t expires = 0;
  int tries = 0;
  std::int64_t sent = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::optional<Account> accountByEmail(const std::string& email) = 0;
  // False when the address or the user name (in any letter case) is taken.
  virtual bool addAccount(Account& account) = 0;
  virtual bool usernameTaken(const std::string& username) = 0;
  virtual void confirmAccount(std::int64_t id) = 0;
  virtual void setPassword(std::int64_t id, const std::string& hash) = 0;
  // Unconfirmed accounts made before `before` go, with their codes.
  virtual void removeUnconfirmedBefore(std::int64_t before) = 0;

  virtual void putCode(const std::string& email, const Code& code) = 0;
  virtual std::optional<Code> code(const std::string& email) = 0;
  virtual void countTry(const std::string& email) = 0;
  virtual void removeCode(const std::string& email) = 0;

  virtual void addSession(const std::string& hash, std::int64_t account, std::int64_t expires) = 0;
  // The account of a session that has not expired at `now`.
  virtual std::optional<std::int64_t> sessionAccount(const std::string& hash, std::int64_t now) = 0;
  virtual void removeSession(const std::string& hash) = 0;
  virtual void removeSessionsOf(std::int64_t account) = 0;
  virtual std::optional<Account> accountById(std::int64_t id) = 0;

  // Abuse limits: records one attempt of `kind` by `key` (an address, a client address)
  // and answers how many there were since `since`, this one included; older ones go.
  virtual int recordAttempt(const std::string& kind, const std::string& key, std::int64_t at,
                            std::int64_t since) = 0;
};

}  // namespace mivo::accounts
