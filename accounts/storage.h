// What the account service keeps: accounts, registrations waiting for their code, codes,
// sessions and abuse counters. One interface for SQLite (one instance) and PostgreSQL
// (several instances). Every operation runs inside a transaction and either does what it
// says or throws StorageFailure: a failed read is never "not found", a failed write never
// "done".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mivo::accounts {

// The database could not do what was asked (locked, gone, full, broken connection). The
// transaction it happened in has been rolled back.
class StorageFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Account {
  std::int64_t id = 0;
  std::string email;     // normalised
  std::string username;  // as registered
  std::string passwordHash;
  std::string birth;
  std::string gender;
  bool confirmed = false;    // accounts made before registrations waited for their code
  std::int64_t created = 0;  // seconds since 1970
  // Set by the operator: sign-in and Play refused, the reason (when there is one) told to
  // the player.
  std::optional<std::string> disabled;
};

// Which accounts a list shows.
enum class AccountFilter { kAll, kDisabled, kUnconfirmed };

// One thing an operator did with `admin`: when, as which system user, what, to which
// account (or list), and the reason given.
struct AuditEntry {
  std::int64_t at = 0;
  std::string actor;
  std::string action;
  std::string target;
  std::string reason;
};

// A counter kept about an address (for an export).
struct Counter {
  std::string kind;
  std::string key;
  std::int64_t started = 0;
  int hits = 0;
};

// A registration whose code has gone out and not yet come back: it reserves nothing (not
// the address, not the user name); its code's check turns it into an account.
struct Registration {
  std::string email;
  std::string username;
  std::string passwordHash;
  std::string birth;
  std::string gender;
  std::int64_t expires = 0;
};

struct Code {
  std::string purpose;  // "login", "register", "reset"; "notice" records a warning mail
  std::string hash;     // keyed hash of the six digits
  std::int64_t expires = 0;
  std::int64_t sent = 0;
};

// A join pass: the launcher asked for it at Play; the game server checks it once.
struct JoinPass {
  std::int64_t account = 0;
  std::string name;     // the player name, as the launcher gave it
  std::string address;  // the launcher's address, as plainAddress writes it
  std::int64_t given = 0;
  std::int64_t expires = 0;
};

// A mail in the outbox, which every instance sharing the database sends from: one sender
// holds it at a time; it is removed once sent or given up.
struct OutboxMail {
  std::int64_t id = 0;
  std::string kind;      // "code" or "notice"
  std::string to;
  std::string sealed;    // the code, sealed (sealForOutbox); empty for a notice
  std::string username;  // a registration's code: the user name it confirms
  std::int64_t lifetime = 0;  // how long the code is good for, seconds
  std::int64_t givesUp = 0;   // not gone by then: given up
  int tries = 0;              // failed tries so far
};

// One code that a check was counted against: the caller compares it.
struct CountedCode {
  std::string purpose;
  std::string hash;
};

class Transaction {
 public:
  virtual ~Transaction() = default;

  // The time (seconds since 1970) this transaction's expiries, windows and sweeps are
  // compared and written by: the database server's clock when the transaction began
  // (PostgreSQL: every instance reads the same clock), or the storage's own (SQLite).
  virtual std::int64_t now() = 0;

  virtual std::optional<Account> accountByEmail(const std::string& email) = 0;
  virtual std::optional<Account> accountById(std::int64_t id) = 0;
  // The account holding the user name (in any letter case).
  virtual std::optional<Account> accountByUsername(const std::string& username) = 0;
  // Accounts newest first (then the highest id), `limit` of them after the first `offset`.
  virtual std::vector<Account> listAccounts(AccountFilter filter, std::int64_t offset,
                                            std::int64_t limit) = 0;
  // The operators' audit trail: kept for good, listed newest first.
  virtual void addAudit(const AuditEntry& entry) = 0;
  virtual std::vector<AuditEntry> auditTrail(std::int64_t offset, std::int64_t limit) = 0;
  // Whether an account holds the user name (in any letter case), as its own or as a player
  // name it plays under.
  virtual bool usernameTaken(const std::string& username) = 0;

  // Player names: each held by one account (compared as user names are, in any letter
  // case), its own user name from registration and the names it played under first.
  virtual std::optional<std::int64_t> nameHolder(const std::string& name) = 0;
  virtual std::vector<std::string> namesOf(std::int64_t account) = 0;
  // False when another account holds it already.
  virtual bool holdName(std::int64_t account, const std::string& name, std::int64_t now) = 0;
  // False when nobody held it.
  virtual bool freeName(const std::string& name) = 0;
  // False when the address or the user name is taken; `account.id` is set otherwise.
  virtual bool addAccount(Account& account) = 0;
  virtual void confirmAccount(std::int64_t id) = 0;
  virtual void setPassword(std::int64_t id, const std::string& hash) = 0;
  // None enables the account again.
  virtual void setDisabled(std::int64_t id, const std::optional<std::string>& reason) = 0;

  virtual void putRegistration(const Registration& registration) = 0;  // replaces the address's
  virtual std::optional<Registration> registration(const std::string& email, std::int64_t now) = 0;
  virtual void removeRegistration(const std::string& email) = 0;

  // The live code of `purpose` for `email` at `now`, if any.
  virtual std::optional<Code> code(const std::string& email, const std::string& purpose,
                                   std::int64_t now) = 0;
  // Replaces that purpose's code, unless it is live and was sent less than `interval`
  // seconds before `code.sent`: false then (a request beside this one mailed it), in one
  // statement, so that racing requests mail one code between them.
  virtual bool putCode(const std::string& email, const Code& code, std::int64_t interval) = 0;
  // Counts one try against each live code of `purposes` that has had fewer than `tries`,
  // in one statement, and gives those it counted: parallel checks never exceed `tries`.
  virtual std::vector<CountedCode> countTry(const std::string& email,
                                            const std::vector<std::string>& purposes,
                                            std::int64_t now, int tries) = 0;
  virtual void removeCode(const std::string& email, const std::string& purpose) = 0;

  virtual void addSession(const std::string& hash, std::int64_t account, std::int64_t expires) = 0;
  // The account of a session that has not expired at `now`.
  virtual std::optional<std::int64_t> sessionAccount(const std::string& hash, std::int64_t now) = 0;
  virtual void removeSession(const std::string& hash) = 0;
  virtual void removeSessionsOf(std::int64_t account) = 0;
  // When each live session of the account expires.
  virtual std::vector<std::int64_t> sessionsOf(std::int64_t account, std::int64_t now) = 0;
  // Every code (hash included) and counter kept for the address.
  virtual std::vector<Code> codesOf(const std::string& email) = 0;
  virtual std::vector<Counter> countersOf(const std::string& email) = 0;
  // The account of the address and everything tied to it: its sessions, codes, a waiting
  // registration, the counters kept about the address. Gone for good.
  virtual void forget(const std::string& email) = 0;

  // One pass per account: a new one replaces the account's earlier one.
  virtual void putJoinPass(const JoinPass& pass) = 0;
  // The pass of the account that holds the player name (live or not; it may have been
  // given for another of its names).
  virtual std::optional<JoinPass> joinPassFor(const std::string& name) = 0;
  // The account's pass gone (sign-out, a new password), whether or not there was one.
  virtual void removeJoinPassOf(std::int64_t account) = 0;
  // Uses the pass up: true for the one check that does; false when it is gone already.
  virtual bool useJoinPass(std::int64_t account, std::int64_t given) = 0;

  // Marks the robot check's challenge `salt` used (kept until it `expires`); false when it
  // was used before.
  virtual bool useChallenge(const std::string& salt, std::int64_t expires) = 0;

  // Abuse counters, one row per (kind, key) and a fixed window of `window` seconds:
  // addToCount counts one and gives the window's count with it, in one statement;
  // count only reads it.
  virtual int addToCount(const std::string& kind, const std::string& key, std::int64_t now,
                         std::int64_t window) = 0;
  virtual int count(const std::string& kind, const std::string& key, std::int64_t now,
                    std::int64_t window) = 0;
  // Gives back one that addToCount counted in the window (a try reserved, then not spent).
  virtual void takeFromCount(const std::string& kind, const std::string& key, std::int64_t now,
                             std::int64_t window) = 0;

  // The outbox. addMail queues a mail due now, held by the caller until `heldUntil`; its id.
  virtual std::int64_t addMail(const OutboxMail& mail, std::int64_t heldUntil) = 0;
  // The mail due longest that no sender holds, held now by the caller until `heldUntil`.
  virtual std::optional<OutboxMail> takeMail(std::int64_t now, std::int64_t heldUntil) = 0;
  // Free for any sender from `due`, its failed tries counted.
  virtual void retryMail(std::int64_t id, int tries, std::int64_t due) = 0;
  virtual void removeMail(std::int64_t id) = 0;  // gone, or given up
  virtual std::int64_t mailsWaiting() = 0;

  // Removes what is no longer live at `now`: one statement per table. Counters go
  // `counterLife` seconds after their window began; unconfirmed accounts of old go
  // `unconfirmedLife` seconds after they were made.
  virtual void sweep(std::int64_t now, std::int64_t counterLife, std::int64_t unconfirmedLife) = 0;
};

// What opening a database does with an older schema: the service brings it up to date;
// the operator's commands (admin) refuse it, leaving it as it is.
enum class SchemaUpgrade { kUpgrade, kRefuseOlder };

// The refusal of an older schema, naming what upgrades it.
inline std::string olderSchemaProblem(std::int64_t version, std::int64_t known) {
  return "the database's schema (version " + std::to_string(version) + ") is older than this "
         "program's (" + std::to_string(known) + "): start the service with this program once "
         "(it brings the schema up to date; take a backup first), then run this again";
}

class Storage {
 public:
  virtual ~Storage() = default;
  // Runs `work` in one transaction: whole or not at all. Throws StorageFailure when the
  // database fails; rethrows whatever `work` throws. `work` may run twice (a connection
  // found broken is replaced and the transaction tried again), so it only sets what it
  // reads, and leaves anything outside the database for after.
  virtual void transact(const std::function<void(Transaction&)>& work) = 0;
  // Whether the database answers a trivial query within `seconds`.
  virtual bool answers(int seconds) = 0;
  // How far this machine's clock is ahead of the database server's (seconds; behind it,
  // negative), as last measured; none for a storage that has no clock of its own.
  virtual std::optional<double> clockSkew() const { return std::nullopt; }
};

}  // namespace mivo::accounts
