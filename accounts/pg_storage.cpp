/*
 * Stores the account service's data in PostgreSQL through libpq, with a pool of connections that
 * requests share. A piece of work borrows a connection, runs between BEGIN and COMMIT and gives
 * the connection back; if it throws, the transaction is rolled back first where the connection
 * still allows it. Sockets are non-blocking and each wait is measured against a deadline, so a
 * stalled server costs a request a bounded time. A connection that missed its deadline is closed,
 * since a late answer could be read as the reply to the next user's statement. Opening the storage
 * brings the schema up to date under a lock shared by all instances, then puts that first
 * connection into the pool.
 */
#include "accounts/pg_storage.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <regex>

#include "accounts/account_rules.h"
#include "accounts/log_line.h"

namespace mivo::accounts {
namespace {

// The schema, version by version (the same tables as the SQLite storage's).
constexpr const char* kMigrations[] = {
    "CREATE TABLE accounts ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  email TEXT NOT NULL UNIQUE,"
    "  username TEXT NOT NULL,"
    "  username_key TEXT NOT NULL UNIQUE,"
    "  password TEXT NOT NULL,"
    "  birth TEXT NOT NULL,"
    "  gender TEXT NOT NULL,"
    "  confirmed BOOLEAN NOT NULL DEFAULT FALSE,"
    "  created BIGINT NOT NULL);"
    "CREATE TABLE codes ("
    "  email TEXT PRIMARY KEY,"
    "  purpose TEXT NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  expires BIGINT NOT NULL,"
    "  tries INTEGER NOT NULL DEFAULT 0,"
    "  sent BIGINT NOT NULL);"
    "CREATE TABLE sessions ("
    "  hash TEXT PRIMARY KEY,"
    "  account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  expires BIGINT NOT NULL);"
    "CREATE INDEX sessions_account ON sessions(account);"
    "CREATE TABLE attempts (kind TEXT NOT NULL, key TEXT NOT NULL, at BIGINT NOT NULL);"
    "CREATE INDEX attempts_key ON attempts(kind, key, at);",
    // As the SQLite storage's third version: codes per address and purpose, counters,
    // registrations, the sweep's indexes.
    "DROP TABLE codes;"
    "CREATE TABLE codes ("
    "  email TEXT NOT NULL,"
    "  purpose TEXT NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  expires BIGINT NOT NULL,"
    "  tries INTEGER NOT NULL DEFAULT 0,"
    "  sent BIGINT NOT NULL,"
    "  PRIMARY KEY (email, purpose));"
    "CREATE INDEX codes_expires ON codes(expires);"
    "DROP TABLE attempts;"
    "CREATE TABLE counters ("
    "  kind TEXT NOT NULL,"
    "  key TEXT NOT NULL,"
    "  started BIGINT NOT NULL,"
    "  hits INTEGER NOT NULL,"
    "  PRIMARY KEY (kind, key));"
    "CREATE INDEX counters_started ON counters(started);"
    "CREATE TABLE registrations ("
    "  email TEXT PRIMARY KEY,"
    "  username TEXT NOT NULL,"
    "  password TEXT NOT NULL,"
    "  birth TEXT NOT NULL,"
    "  gender TEXT NOT NULL,"
    "  expires BIGINT NOT NULL);"
    "CREATE INDEX registrations_expires ON registrations(expires);"
    "CREATE INDEX sessions_expires ON sessions(expires);",
    // Accounts the operator has disabled, with the operator's reason.
    "ALTER TABLE accounts ADD COLUMN disabled TEXT;",
    // As the SQLite storage's fifth version: the robot check's used challenges.
    "CREATE TABLE used_challenges (salt TEXT PRIMARY KEY, expires BIGINT NOT NULL);"
    "CREATE INDEX used_challenges_expires ON used_challenges(expires);",
    // As the SQLite storage's sixth version: join passes.
    "CREATE TABLE join_passes ("
    "  account BIGINT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  given BIGINT NOT NULL,"
    "  expires BIGINT NOT NULL);"
    "CREATE INDEX join_passes_name ON join_passes(name, given);"
    "CREATE INDEX join_passes_expires ON join_passes(expires);",
    // What operators did with admin, for good; accounts listed newest first.
    "CREATE TABLE admin_audit ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  at BIGINT NOT NULL,"
    "  actor TEXT NOT NULL,"
    "  action TEXT NOT NULL,"
    "  target TEXT NOT NULL,"
    "  reason TEXT NOT NULL);"
    "CREATE INDEX accounts_created ON accounts(created);",
    // Player names, each held by one account: its user name from the start.
    "CREATE TABLE player_names ("
    "  name_key TEXT PRIMARY KEY,"
    "  account BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  since BIGINT NOT NULL);"
    "CREATE INDEX player_names_account ON player_names(account);"
    "INSERT INTO player_names SELECT username_key, id, username, created FROM accounts "
    "ON CONFLICT DO NOTHING;",
    // As the SQLite storage's ninth version: the outbox every instance sends from.
    "CREATE TABLE outbox ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  kind TEXT NOT NULL,"
    "  recipient TEXT NOT NULL,"
    "  sealed TEXT NOT NULL,"
    "  username TEXT NOT NULL,"
    "  lifetime BIGINT NOT NULL,"
    "  gives_up BIGINT NOT NULL,"
    "  tries INTEGER NOT NULL DEFAULT 0,"
    "  due BIGINT NOT NULL,"
    "  held_until BIGINT NOT NULL);"
    "CREATE INDEX outbox_due ON outbox(due);",
};

// Every instance takes this advisory lock to bring the schema up: one at a time.
constexpr long long kMigrationLock = 0x4d69766f;  // "Mivo"

// Statement parameters travel as text, so numbers are written out in decimal before they are sent.
std::string number(std::int64_t value) {
  return std::to_string(value);
}

using Clock = std::chrono::steady_clock;

// libpq's messages end with a line break, which would split a log line or the text of an
// exception.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A connection as one piece of work uses it: everything it sends is answered by
// `deadline`, or the connection is dropped. The server's own statement and lock timeouts
// cannot fire when the server is stopped (a stalled disk, a paused machine); this side's
// deadline always does.
struct Link {
  // Borrowed: a Link does not close it. Whoever took it from the pool has to give it back, and
  // open() closes its own on failure.
  pg_conn* connection = nullptr;
  // A point in time, not a length: statements that share a Link share what is left of it.
  Clock::time_point deadline;
  bool dropped = false;  // it missed its deadline: never back into the pool
};

// Waits for `events` on the connection's socket; false once the deadline has passed.
bool waitFor(const Link& link, short events) {
  // PQsocket gives -1 when there is no open connection, and poll would ignore such an entry until
  // its timeout, so that case is answered at once below.
  pollfd waiting{PQsocket(link.connection), events, 0};
  if (waiting.fd < 0) return false;
  for (;;) {
    // Worked out anew each round, so a wait cut short by a signal goes on with the rest only. The
    // cast drops fractions: less than a millisecond left counts as passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(link.deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Waits come in pieces of a minute at most, which keeps the value within poll's int. With 90 s
    // left, it polls for 60 s, then for the rest.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    // Errors and hang-ups also make the socket ready; the libpq call that follows finds them and
    // gives the reason.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Marks the link before throwing, so that the handlers further out neither send a ROLLBACK on it
// nor return it to the pool.
[[noreturn]] void missedDeadline(Link& link) {
  link.dropped = true;
  throw StorageFailure("PostgreSQL: no answer in time (the database is stalled or out of reach)");
}

// What was sent, answered: the last result (the caller's), or StorageFailure with the first
// error. Sending and reading never block past the deadline.
PGresult* answered(Link& link) {
  // PQflush gives 0 when all is sent, 1 when some is left and -1 on failure.
  for (int flushed; (flushed = PQflush(link.connection)) != 0;) {
    if (flushed < 0) throw StorageFailure("PostgreSQL: " + trimmed(PQerrorMessage(link.connection)));
    // Waits for reading as well: a server that is itself blocked on sending to us takes nothing
    // more until its output is read, and both sides would wait for each other.
    if (!waitFor(link, POLLIN | POLLOUT)) missedDeadline(link);
    if (!PQconsumeInput(link.connection)) {
      throw StorageFailure("PostgreSQL: " + trimmed(PQerrorMessage(link.connection)));
    }
  }
  PGresult* last = nullptr;
  std::string error;
  for (;;) {
    // PQgetResult blocks while libpq still needs input, so it is called only once PQisBusy says
    // that a result is complete.
    while (PQisBusy(link.connection)) {
      if (!waitFor(link, POLLIN)) {
        PQclear(last);
        missedDeadline(link);
      }
      if (!PQconsumeInput(link.connection)) {
        PQclear(last);
        throw StorageFailure("PostgreSQL: " + trimmed(PQerrorMessage(link.connection)));
      }
    }
    PGresult* result = PQgetResult(link.connection);
    // A null result marks the end of the command. The loop must get this far even after an error,
    // because libpq takes no new statement on the connection before that.
    if (!result) break;
    const ExecStatusType status = PQresultStatus(result);
    // Only the first error is kept: it names the cause, and later ones tend to be its
    // consequences.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
      error = trimmed(PQresultErrorMessage(result));
      if (error.empty()) error = trimmed(PQerrorMessage(link.connection));
    }
    // With several statements only the last result is handed on, so the one before is freed here.
    // PQclear accepts the null of the first round.
    PQclear(last);
    last = result;
  }
  if (!error.empty() || !last) {
    PQclear(last);
    throw StorageFailure("PostgreSQL: " + (error.empty() ? std::string("no result") : error));
  }
  return last;
}

// One statement's result, its values passed as parameters (never part of the SQL); or,
// without values, SQL of several statements, the last one's result. A failure throws
// StorageFailure.
class Result {
 public:
  // Sends one statement with its values in order as $1, $2 and so on. The server works out their
  // types from the SQL, and results come back as text. An SQL NULL cannot be passed this way, as
  // each value is a string.
  Result(Link& link, const char* sql, std::initializer_list<std::string> values) {
    std::vector<const char*> parameters;
    for (const std::string& value : values) parameters.push_back(value.c_str());
    if (!PQsendQueryParams(link.connection, sql, static_cast<int>(parameters.size()), nullptr,
                           parameters.data(), nullptr, nullptr, 0)) {
      throw StorageFailure("PostgreSQL: " + trimmed(PQerrorMessage(link.connection)));
    }
    // If this throws, the destructor does not run, but nothing leaks: answered() has freed its
    // results by then and result_ is still null.
    result_ = answered(link);
  }
  // Uses the simple protocol, which allows several statements separated by semicolons but has no
  // parameters. Build `statements` from constants and numbers only.
  Result(Link& link, const std::string& statements) {
    if (!PQsendQuery(link.connection, statements.c_str())) {
      throw StorageFailure("PostgreSQL: " + trimmed(PQerrorMessage(link.connection)));
    }
    result_ = answered(link);
  }
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // An INSERT, UPDATE or DELETE gives 0 here, however many rows it changed, unless it has a
  // RETURNING clause. That is why methods that must know whether something was changed end with
  // one.
  int rows() const { return PQntuples(result_); }
  std::string text(int column, int row = 0) const { return PQgetvalue(result_, row, column); }
  // NULL comes back as an empty text, on which stoll throws std::invalid_argument rather than
  // StorageFailure: use it for columns that are never NULL.
  std::int64_t number(int column, int row = 0) const { return std::stoll(text(column, row)); }
  // Needed to tell NULL from an empty text, which look the same through text().
  bool isNull(int column, int row = 0) const { return PQgetisnull(result_, row, column) == 1; }

 private:
  PGresult* result_ = nullptr;
};

// The database server's clock (the transaction's start, whole seconds; and now, as exact as
// it gives it), read with a transaction's BEGIN in one round trip.
constexpr const char kBeginWithClock[] =
    "BEGIN; SELECT floor(extract(epoch FROM now()))::bigint, extract(epoch FROM clock_timestamp())";

// Wall-clock time, meant for comparison with the server's clock. Deadlines use the steady clock
// instead, which does not jump when the time is set.
double systemSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// accountAt() reads these columns by position, so a change of order or number here must be made
// there too. The space at the end lets a WHERE be appended directly.
constexpr const char kAccountColumns[] =
    "SELECT id, email, username, password, birth, gender, confirmed, created, disabled "
    "FROM accounts ";

// The storage's operations inside one transaction that is already open; BEGIN, COMMIT and ROLLBACK
// are left to transact(). A bare Result(...) runs its statement in the constructor and frees the
// answer at once. After a failed statement PostgreSQL refuses further ones until the rollback, so
// let StorageFailure pass through instead of catching it and going on.
class PgTransaction final : public Transaction {
 public:
  PgTransaction(Link& link, std::int64_t now) : c_(link), now_(now) {}

  // Read from the database server at BEGIN and unchanged for the whole transaction, so instances
  // whose own clocks differ still agree on what has expired.
  std::int64_t now() override { return now_; }

  // The address is compared exactly as given; nothing here folds its case or trims it.
  std::optional<Account> accountByEmail(const std::string& email) override {
    return accountFrom(Result(c_, (std::string(kAccountColumns) + "WHERE email = $1").c_str(), {email}));
  }
  std::optional<Account> accountById(std::int64_t id) override {
    return accountFrom(
        Result(c_, (std::string(kAccountColumns) + "WHERE id = $1").c_str(), {number(id)}));
  }
  // Looks up by the key that usernameKey() derives, the same function that addAccount() uses when
  // storing, so both sides must keep using it.
  std::optional<Account> accountByUsername(const std::string& username) override {
    return accountFrom(Result(c_, (std::string(kAccountColumns) + "WHERE username_key = $1").c_str(),
                              {usernameKey(username)}));
  }
  std::vector<Account> listAccounts(AccountFilter filter, std::int64_t offset,
                                    std::int64_t limit) override {
    // These fragments are constants, so joining them into the SQL brings in no input. A filter
    // other than the two named here lists all accounts.
    const char* where = filter == AccountFilter::kDisabled      ? "WHERE disabled IS NOT NULL "
                        : filter == AccountFilter::kUnconfirmed ? "WHERE NOT confirmed "
                                                                : "";
    // Accounts made in the same second are ordered by id as well; without that tie-break, a page
    // could repeat or skip one of them.
    const Result found(c_,
                       (std::string(kAccountColumns) + where +
                        "ORDER BY created DESC, id DESC LIMIT $1 OFFSET $2")
                           .c_str(),
                       {number(limit), number(offset)});
    std::vector<Account> accounts;
    for (int row = 0; row < found.rows(); ++row) accounts.push_back(accountAt(found, row));
    return accounts;
  }
  void addAudit(const AuditEntry& entry) override {
    Result(c_, "INSERT INTO admin_audit (at, actor, action, target, reason) VALUES ($1, $2, $3, $4, $5)",
           {number(entry.at), entry.actor, entry.action, entry.target, entry.reason});
  }
  std::vector<AuditEntry> auditTrail(std::int64_t offset, std::int64_t limit) override {
    // Ordered by id, not by `at`: entries of the same second keep a fixed order, latest entry
    // first.
    const Result found(c_,
                       "SELECT at, actor, action, target, reason FROM admin_audit "
                       "ORDER BY id DESC LIMIT $1 OFFSET $2",
                       {number(limit), number(offset)});
    std::vector<AuditEntry> trail;
    for (int row = 0; row < found.rows(); ++row) {
      trail.push_back({found.number(0, row), found.text(1, row), found.text(2, row),
                       found.text(3, row), found.text(4, row)});
    }
    return trail;
  }
  // Looks at both user names and player names, as a name in either place is taken. A name is
  // usually in both and gives two rows, hence "at least 1" and not "exactly 1".
  bool usernameTaken(const std::string& username) override {
    return Result(c_, "SELECT 1 FROM accounts WHERE username_key = $1 UNION ALL "
                      "SELECT 1 FROM player_names WHERE name_key = $1", {usernameKey(username)})
               .rows() >= 1;
  }
  std::optional<std::int64_t> nameHolder(const std::string& name) override {
    const Result found(c_, "SELECT account FROM player_names WHERE name_key = $1", {usernameKey(name)});
    if (found.rows() != 1) return std::nullopt;
    return found.number(0);
  }
  std::vector<std::string> namesOf(std::int64_t account) override {
    const Result found(c_, "SELECT name FROM player_names WHERE account = $1 ORDER BY since, name",
                       {number(account)});
    std::vector<std::string> names;
    for (int row = 0; row < found.rows(); ++row) names.push_back(found.text(0, row));
    return names;
  }
  // True only when this call inserted the name. A name already held gives false, even when the
  // same account holds it, and the existing row stays as it was.
  bool holdName(std::int64_t account, const std::string& name, std::int64_t now) override {
    return Result(c_,
                  "INSERT INTO player_names (name_key, account, name, since) VALUES ($1, $2, $3, $4) "
                  "ON CONFLICT (name_key) DO NOTHING RETURNING account",
                  {usernameKey(name), number(account), name, number(now)})
               .rows() == 1;
  }
  // Removes the name whoever holds it; a caller that means one account has to compare nameHolder()
  // first.
  bool freeName(const std::string& name) override {
    return Result(c_, "DELETE FROM player_names WHERE name_key = $1 RETURNING account",
                  {usernameKey(name)})
               .rows() == 1;
  }
  // False when the address or the user name is already there, without telling which. A plain
  // INSERT would fail on the duplicate and leave the whole transaction unusable. On success the
  // new id is written into `account`; on false it is left alone. The player name is not entered
  // here: that takes holdName().
  bool addAccount(Account& account) override {
    Result added(c_,
                 "INSERT INTO accounts (email, username, username_key, password, birth, gender, "
                 "confirmed, created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) "
                 "ON CONFLICT DO NOTHING RETURNING id",
                 {account.email, account.username, usernameKey(account.username),
                  account.passwordHash, account.birth, account.gender,
                  account.confirmed ? "true" : "false", number(account.created)});
    if (added.rows() != 1) return false;
    account.id = added.number(0);
    return true;
  }
  void confirmAccount(std::int64_t id) override {
    Result(c_, "UPDATE accounts SET confirmed = TRUE WHERE id = $1", {number(id)});
  }
  // Changes the hash only. Sessions opened with the former password go on until removeSessionsOf()
  // is called.
  void setPassword(std::int64_t id, const std::string& hash) override {
    Result(c_, "UPDATE accounts SET password = $1 WHERE id = $2", {hash, number(id)});
  }

  // A NULL means enabled and any text means disabled, an empty reason included. NULL has a
  // statement of its own because Result passes its values as strings.
  void setDisabled(std::int64_t id, const std::optional<std::string>& reason) override {
    if (reason) {
      Result(c_, "UPDATE accounts SET disabled = $1 WHERE id = $2", {*reason, number(id)});
    } else {
      Result(c_, "UPDATE accounts SET disabled = NULL WHERE id = $1", {number(id)});
    }
  }

  // One waiting registration per address: a second one replaces all details of the first, its
  // password hash and expiry included.
  void putRegistration(const Registration& r) override {
    Result(c_,
           "INSERT INTO registrations (email, username, password, birth, gender, expires) "
           "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (email) DO UPDATE SET "
           "username = EXCLUDED.username, password = EXCLUDED.password, birth = EXCLUDED.birth, "
           "gender = EXCLUDED.gender, expires = EXCLUDED.expires",
           {r.email, r.username, r.passwordHash, r.birth, r.gender, number(r.expires)});
  }
  // The moment of expiry already counts as over: with expires = 500 the row is found at 499 but
  // not at 500, even if sweep() has not removed it yet.
  std::optional<Registration> registration(const std::string& email, std::int64_t now) override {
    Result found(c_,
                 "SELECT email, username, password, birth, gender, expires FROM registrations "
                 "WHERE email = $1 AND expires > $2",
                 {email, number(now)});
    if (found.rows() != 1) return std::nullopt;
    return Registration{found.text(0), found.text(1), found.text(2),
                        found.text(3), found.text(4), found.number(5)};
  }
  void removeRegistration(const std::string& email) override {
    Result(c_, "DELETE FROM registrations WHERE email = $1", {email});
  }

  // Only the expiry is checked, not the tries: a code whose tries are used up is still returned
  // here, while countTry() leaves it out.
  std::optional<Code> code(const std::string& email, const std::string& purpose,
                           std::int64_t now) override {
    Result found(c_,
                 "SELECT purpose, hash, expires, sent FROM codes "
                 "WHERE email = $1 AND purpose = $2 AND expires > $3",
                 {email, purpose, number(now)});
    if (found.rows() != 1) return std::nullopt;
    return Code{found.text(0), found.text(1), found.number(2), found.number(3)};
  }
  bool putCode(const std::string& email, const Code& code, std::int64_t interval) override {
    // A request beside this one that inserted first is waited for; then the condition is
    // judged on the row it left.
    return Result(c_,
                  "INSERT INTO codes (email, purpose, hash, expires, tries, sent) "
                  "VALUES ($1, $2, $3, $4, 0, $5) ON CONFLICT (email, purpose) DO UPDATE SET "
                  "hash = EXCLUDED.hash, expires = EXCLUDED.expires, tries = 0, sent = EXCLUDED.sent "
                  "WHERE codes.expires <= EXCLUDED.sent OR codes.sent <= EXCLUDED.sent - $6 "
                  "RETURNING 1",
                  {email, code.purpose, code.hash, number(code.expires), number(code.sent),
                   number(interval)})
               .rows() == 1;
  }
  // Uses up one try of each live code before the caller compares any hash, so guesses sent in
  // parallel cannot share a try. With tries = 5, the fifth check raises 4 to 5 and still gets the
  // hash; the sixth finds 5 < 5 false and gets nothing. Purposes without a usable code are absent
  // from the answer.
  std::vector<CountedCode> countTry(const std::string& email,
                                    const std::vector<std::string>& purposes, std::int64_t now,
                                    int tries) override {
    // The row lock makes a parallel check wait, then see the count this one left.
    std::vector<CountedCode> counted;
    // Rows are locked in this order and stay locked until the transaction ends. Callers should
    // pass shared purposes in one order, or two transactions could each wait for the other's row.
    for (const std::string& purpose : purposes) {
      Result update(c_,
                    "UPDATE codes SET tries = tries + 1 "
                    "WHERE email = $1 AND purpose = $2 AND tries < $3 AND expires > $4 "
                    "RETURNING purpose, hash",
                    {email, purpose, number(tries), number(now)});
      for (int row = 0; row < update.rows(); ++row) {
        counted.push_back({update.text(0, row), update.text(1, row)});
      }
    }
    return counted;
  }
  void removeCode(const std::string& email, const std::string& purpose) override {
    Result(c_, "DELETE FROM codes WHERE email = $1 AND purpose = $2", {email, purpose});
  }

  // The hash is the primary key, so adding the same one twice is a StorageFailure, not a
  // replacement.
  void addSession(const std::string& hash, std::int64_t account, std::int64_t expires) override {
    Result(c_, "INSERT INTO sessions (hash, account, expires) VALUES ($1, $2, $3)",
           {hash, number(account), number(expires)});
  }
  std::optional<std::int64_t> sessionAccount(const std::string& hash, std::int64_t now) override {
    Result found(c_, "SELECT account FROM sessions WHERE hash = $1 AND expires > $2",
                 {hash, number(now)});
    if (found.rows() != 1) return std::nullopt;
    return found.number(0);
  }
  void removeSession(const std::string& hash) override {
    Result(c_, "DELETE FROM sessions WHERE hash = $1", {hash});
  }
  void removeSessionsOf(std::int64_t account) override {
    Result(c_, "DELETE FROM sessions WHERE account = $1", {number(account)});
  }

  // Only sessions still valid at `now`, the one that ends soonest first.
  std::vector<std::int64_t> sessionsOf(std::int64_t account, std::int64_t now) override {
    Result found(c_, "SELECT expires FROM sessions WHERE account = $1 AND expires > $2 "
                     "ORDER BY expires", {number(account), number(now)});
    std::vector<std::int64_t> expiries;
    for (int row = 0; row < found.rows(); ++row) expiries.push_back(found.number(0, row));
    return expiries;
  }
  // Unlike code(), this returns expired codes too, as long as sweep() has not removed them.
  std::vector<Code> codesOf(const std::string& email) override {
    Result found(c_, "SELECT purpose, hash, expires, sent FROM codes WHERE email = $1", {email});
    std::vector<Code> codes;
    for (int row = 0; row < found.rows(); ++row) {
      codes.push_back({found.text(0, row), found.text(1, row), found.number(2, row), found.number(3, row)});
    }
    return codes;
  }
  // Counters keyed by the address alone or by the address and what follows a space.
  std::vector<Counter> countersOf(const std::string& email) override {
    Result found(c_,
                 "SELECT kind, key, started, hits FROM counters WHERE key = $1 OR "
                 "left(key, length($1) + 1) = $1 || ' '",
                 {email});
    std::vector<Counter> counters;
    for (int row = 0; row < found.rows(); ++row) {
      counters.push_back({found.text(0, row), found.text(1, row), found.number(2, row),
                          static_cast<int>(found.number(3, row))});
    }
    return counters;
  }
  // Sessions and join passes are found through the account's row, so they have to go before it
  // does. Player names go with the account by their ON DELETE CASCADE. Codes, registrations and
  // counters are tied to the address alone and are removed even when no account exists.
  void forget(const std::string& email) override {
    Result(c_, "DELETE FROM sessions WHERE account IN (SELECT id FROM accounts WHERE email = $1)",
           {email});
    Result(c_, "DELETE FROM join_passes WHERE account IN (SELECT id FROM accounts WHERE email = $1)",
           {email});
    Result(c_, "DELETE FROM accounts WHERE email = $1", {email});
    Result(c_, "DELETE FROM codes WHERE email = $1", {email});
    Result(c_, "DELETE FROM registrations WHERE email = $1", {email});
    Result(c_, "DELETE FROM counters WHERE key = $1 OR left(key, length($1) + 1) = $1 || ' '",
           {email});
  }

  // Counts one hit and returns the total within the window, all in one statement, so that parallel
  // requests each get a different number. The window starts at the first hit and does not slide.
  // With window 900 and a start at 1000, a hit at 1899 still adds one, while a hit at 1900 finds
  // 1000 <= 1000, starts again at 1 and sets the start to 1900.
  int addToCount(const std::string& kind, const std::string& key, std::int64_t now,
                 std::int64_t window) override {
    Result counted(c_,
                   "INSERT INTO counters (kind, key, started, hits) VALUES ($1, $2, $3, 1) "
                   "ON CONFLICT (kind, key) DO UPDATE SET "
                   "hits = CASE WHEN counters.started <= $4 THEN 1 ELSE counters.hits + 1 END, "
                   "started = CASE WHEN counters.started <= $4 THEN $3 ELSE counters.started END "
                   "RETURNING hits",
                   {kind, key, number(now), number(now - window)});
    // Both branches of the statement return a row, so its absence is treated as a failure; going
    // on without a number would mean going on without the limit.
    if (counted.rows() != 1) throw StorageFailure("PostgreSQL: a counter gave no row");
    return static_cast<int>(counted.number(0));
  }
  // Reads without adding. The condition is the exact opposite of the one in addToCount(), so a
  // window that would start afresh there counts as 0 here.
  int count(const std::string& kind, const std::string& key, std::int64_t now,
            std::int64_t window) override {
    Result found(c_, "SELECT hits FROM counters WHERE kind = $1 AND key = $2 AND started > $3",
                 {kind, key, number(now - window)});
    return found.rows() == 1 ? static_cast<int>(found.number(0)) : 0;
  }

  void takeFromCount(const std::string& kind, const std::string& key, std::int64_t now,
                     std::int64_t window) override {
    // Gives one hit back, but only within the window in which it can have been counted, and not
    // below 0. When there is no such row, nothing happens.
    Result(c_, "UPDATE counters SET hits = hits - 1 WHERE kind = $1 AND key = $2 AND started > $3 AND hits > 0",
           {kind, key, number(now - window)});
  }

  // The mail is due at once, but takeMail() leaves it alone until `heldUntil`, so whoever adds it
  // can keep it to itself for that long. Being part of the transaction, it is seen by other
  // senders only after the commit and vanishes with a rollback.
  std::int64_t addMail(const OutboxMail& mail, std::int64_t heldUntil) override {
    const Result added(c_,
                       "INSERT INTO outbox (kind, recipient, sealed, username, lifetime, gives_up, tries, "
                       "due, held_until) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                       {mail.kind, mail.to, mail.sealed, mail.username, number(mail.lifetime),
                        number(mail.givesUp), number(mail.tries), number(now_), number(heldUntil)});
    if (added.rows() != 1) throw StorageFailure("PostgreSQL: a mail gave no id");
    return added.number(0);
  }
  // Takes the mail that has been due longest and marks it as held instead of deleting it. With now
  // = 100 and heldUntil = 160, other senders pass it over until 160; if this sender dies before
  // retryMail() or removeMail(), the mail can be taken again from then on. The hold counts for
  // others once the transaction is committed. The tries are returned but not raised here.
  std::optional<OutboxMail> takeMail(std::int64_t now, std::int64_t heldUntil) override {
    // Rows another sender is taking are skipped, not waited for.
    const Result taken(c_,
                       "UPDATE outbox SET held_until = $2 WHERE id = (SELECT id FROM outbox "
                       "WHERE due <= $1 AND held_until <= $1 ORDER BY due, id LIMIT 1 "
                       "FOR UPDATE SKIP LOCKED) "
                       "RETURNING id, kind, recipient, sealed, username, lifetime, gives_up, tries",
                       {number(now), number(heldUntil)});
    if (taken.rows() != 1) return std::nullopt;
    return OutboxMail{taken.number(0), taken.text(1), taken.text(2), taken.text(3), taken.text(4),
                      taken.number(5), taken.number(6), static_cast<int>(taken.number(7))};
  }
  void retryMail(std::int64_t id, int tries, std::int64_t due) override {
    // Setting held_until to 0 ends the hold, so that `due` alone decides when the mail can be
    // taken next.
    Result(c_, "UPDATE outbox SET tries = $1, due = $2, held_until = 0 WHERE id = $3",
           {number(tries), number(due), number(id)});
  }
  void removeMail(std::int64_t id) override {
    Result(c_, "DELETE FROM outbox WHERE id = $1", {number(id)});
  }
  std::int64_t mailsWaiting() override {
    // Counts the whole outbox, including mails that are held or not yet due.
    return Result(c_, "SELECT count(*) FROM outbox", {}).number(0);
  }

  // The account is the primary key, so there is one pass per account and a new one replaces the
  // former, whatever name it was for.
  void putJoinPass(const JoinPass& pass) override {
    Result(c_, "INSERT INTO join_passes (account, name, address, given, expires) VALUES "
               "($1, $2, $3, $4, $5) ON CONFLICT (account) DO UPDATE SET name = excluded.name, "
               "address = excluded.address, given = excluded.given, expires = excluded.expires",
           {number(pass.account), pass.name, pass.address, number(pass.given), number(pass.expires)});
  }
  void removeJoinPassOf(std::int64_t account) override {
    Result(c_, "DELETE FROM join_passes WHERE account = $1", {number(account)});
  }
  // Goes from the name to its holder and from there to the holder's pass, so the pass may carry
  // another of the account's names than the one asked for. Expired passes are returned as well;
  // the caller has name, address and expiry to judge by.
  std::optional<JoinPass> joinPassFor(const std::string& name) override {
    Result found(c_, "SELECT p.account, p.name, p.address, p.given, p.expires "
                     "FROM player_names n JOIN join_passes p ON p.account = n.account "
                     "WHERE n.name_key = $1", {usernameKey(name)});
    if (found.rows() != 1) return std::nullopt;
    return JoinPass{found.number(0), found.text(1), found.text(2), found.number(3), found.number(4)};
  }
  // Uses the pass up by deleting it. `given` ties the deletion to the pass that was looked at: if
  // a newer one has replaced it meanwhile, no row matches and the answer is false. Of two checks
  // at once, the second waits for the first to finish, then finds nothing to delete.
  bool useJoinPass(std::int64_t account, std::int64_t given) override {
    return Result(c_, "DELETE FROM join_passes WHERE account = $1 AND given = $2 RETURNING account",
                  {number(account), number(given)})
               .rows() == 1;
  }

  // True only for the first use of a salt; a second one meets the existing row and gets nothing
  // back. sweep() forgets the salt after `expires`, so that must not lie before the end of the
  // challenge itself.
  bool useChallenge(const std::string& salt, std::int64_t expires) override {
    Result inserted(c_, "INSERT INTO used_challenges (salt, expires) VALUES ($1, $2) "
                        "ON CONFLICT (salt) DO NOTHING RETURNING salt", {salt, number(expires)});
    return inserted.rows() == 1;
  }

  // Removes what has run out. The reading methods test expiry themselves, so rows not yet swept do
  // no harm to them and the sweep needs no exact timing.
  void sweep(std::int64_t now, std::int64_t counterLife, std::int64_t unconfirmedLife) override {
    Result(c_, "DELETE FROM sessions WHERE expires <= $1", {number(now)});
    Result(c_, "DELETE FROM codes WHERE expires <= $1", {number(now)});
    Result(c_, "DELETE FROM registrations WHERE expires <= $1", {number(now)});
    Result(c_, "DELETE FROM used_challenges WHERE expires <= $1", {number(now)});
    // Passes stay for `counterLife` after they expire, so joinPassFor() can still find a late one
    // in that time.
    Result(c_, "DELETE FROM join_passes WHERE expires <= $1", {number(now - counterLife)});
    Result(c_, "DELETE FROM counters WHERE started <= $1", {number(now - counterLife)});
    // Deleting an unconfirmed account also deletes its sessions, join pass and player names by
    // cascade, which frees the names.
    Result(c_, "DELETE FROM accounts WHERE NOT confirmed AND created < $1",
           {number(now - unconfirmedLife)});
  }

 private:
  // For lookups by a unique column, which find one row or none.
  static std::optional<Account> accountFrom(const Result& result) {
    if (result.rows() != 1) return std::nullopt;
    return accountAt(result, 0);
  }
  static Account accountAt(const Result& result, int row) {
    // The fields follow the order of kAccountColumns. PostgreSQL writes a boolean as "t" or "f" in
    // text form.
    Account account{result.number(0, row), result.text(1, row), result.text(2, row),
                    result.text(3, row),   result.text(4, row), result.text(5, row),
                    result.text(6, row) == "t", result.number(7, row), std::nullopt};
    if (!result.isNull(8, row)) account.disabled = result.text(8, row);
    return account;
  }

  // Refers to the Link in transact(), so a deadline missed in any statement is visible there. The
  // transaction must not be kept beyond the work it was passed to.
  Link& c_;
  std::int64_t now_;
};

// What the server says beside the results (notices, warnings) goes to the service's log
// as a line of its own, never straight to standard error.
void toLog(void* log, const char* message) {
  // libpq hands back the pointer that connect() registered. The function it points to has to live
  // as long as the connection; it belongs to the storage's settings. It may be empty, in which
  // case the message is dropped.
  const auto& into = *static_cast<const std::function<void(const std::string&)>*>(log);
  if (into) into("event=database-notice message=" + logValue(trimmed(message)));
}

// A new connection to `url`, made by `deadline`; none with the reason otherwise. No
// statement or lock is waited for longer than the service waits (the URL may say
// otherwise); the server's notices ("relation ... already exists, skipping") are not sent,
// and whatever else it says goes to `log`.
pg_conn* connect(const std::string& url, Clock::time_point deadline,
                 const std::function<void(const std::string&)>* log, std::string& why) {
  // With the last argument of PQconnectStartParams set, the URL under "dbname" is expanded in
  // place, and of two values for one setting the later wins. The URL comes last for that reason:
  // its own "options" replace the ones here as a whole. The timeouts in them are in milliseconds.
  const char* keys[] = {"connect_timeout", "options", "dbname", nullptr};
  const char* values[] = {
      "3", "-c statement_timeout=5000 -c lock_timeout=5000 -c client_min_messages=warning",
      url.c_str(), nullptr};
  pg_conn* connection = PQconnectStartParams(keys, values, 1);
  if (!connection) {
    why = "out of memory";
    return nullptr;
  }
  Link link{connection, deadline};
  // libpq asks that the first wait be for writing, as if PQconnectPoll had just said so. The
  // socket may change while several addresses are tried; waitFor() asks for it each round.
  for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING; polling != PGRES_POLLING_OK;) {
    if (PQstatus(connection) == CONNECTION_BAD || polling == PGRES_POLLING_FAILED) {
      // The message belongs to the connection, so it is copied before PQfinish, which is needed
      // even for a connection that was never made.
      why = trimmed(PQerrorMessage(connection));
      PQfinish(connection);
      return nullptr;
    }
    if (!waitFor(link, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
      why = "no answer in time (the database is stalled or out of reach)";
      PQfinish(connection);
      return nullptr;
    }
    polling = PQconnectPoll(connection);
  }
  // The parameter is a plain void*, hence the const_cast; toLog() turns it back into a pointer to
  // const.
  PQsetNoticeProcessor(connection, toLog, const_cast<std::function<void(const std::string&)>*>(log));
  // Without this, sending a statement could block in libpq itself, out of reach of the deadline.
  // With it, what is left unsent is flushed by answered().
  if (PQsetnonblocking(connection, 1) != 0) {
    why = trimmed(PQerrorMessage(connection));
    PQfinish(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace

std::string withoutPassword(const std::string& url) {
  // user:password@ in the address, and a password=... parameter.
  static const std::regex inAuthority(R"(^([a-z]+://[^:@/?#]*):[^@/?#]*@)");
  static const std::regex parameter(R"((password=)[^&\s]*)");
  return std::regex_replace(std::regex_replace(url, inAuthority, "$1:***@"), parameter, "$1***");
}

// Gives a storage that is ready for use, or null with the reason in `why`. One connection does all
// the work here: it takes the lock, reads the schema's version, applies what is absent, releases
// the lock and measures the clock, then becomes the pool's first.
std::unique_ptr<PgStorage> PgStorage::open(const std::string& url, PgSettings settings,
                                           std::string& why, SchemaUpgrade upgrade) {
  auto storage = std::unique_ptr<PgStorage>(new PgStorage(url, std::move(settings)));
  // Time enough to wait for another instance's schema upgrade.
  Link link{nullptr, Clock::now() + std::chrono::seconds(60)};
  link.connection = connect(url, Clock::now() + storage->settings_.deadline, &storage->settings_.log, why);
  if (!link.connection) return nullptr;
  std::string problem;
  try {
    // This lock belongs to the session, not to a transaction, so it holds across the separate
    // BEGIN and COMMIT of each step below. Closing the connection releases it, which covers the
    // ways out by an error.
    Result(link, "SELECT pg_advisory_lock($1)", {number(kMigrationLock)});
    // Made only where it is missing: CREATE ... IF NOT EXISTS would have the server say so
    // at every start.
    if (Result(link, "SELECT to_regclass('schema_version') IS NULL", {}).text(0) == "t") {
      Result(link, "CREATE TABLE schema_version (version INTEGER NOT NULL)", {});
    }
    std::int64_t version = 0;
    {
      Result read(link, "SELECT version FROM schema_version", {});
      // A table without a row means that no step has been applied yet.
      if (read.rows() == 1) version = read.number(0);
    }
    // Version N says that the first N entries of kMigrations have been applied. Add new steps at
    // the end only: one inserted, removed or reordered would shift the meaning of the versions
    // stored in existing databases.
    const auto known = static_cast<std::int64_t>(std::size(kMigrations));
    if (version > known) problem = "the database's schema is newer than this program's";
    // An empty database (no version yet) is given the schema whoever opens it.
    if (upgrade == SchemaUpgrade::kRefuseOlder && version > 0 && version < known) {
      problem = olderSchemaProblem(version, known);
    }
    // The stored version is also the index of the next step: at version 2, kMigrations[2] runs and
    // 3 is stored. The first problem ends the loop.
    for (; problem.empty() && version < known; ++version) {
      try {
        // The step and its new version number are committed together, so a failure leaves both as
        // they were and the next start tries the same step again.
        Result(link, std::string("BEGIN;") + kMigrations[version] +
                         "DELETE FROM schema_version;"
                         "INSERT INTO schema_version VALUES (" + number(version + 1) + ");COMMIT;");
      } catch (const StorageFailure& failure) {
        problem = failure.what();
        // After a failed statement the server ignores everything but the end of the transaction,
        // so without this the unlock below would be refused. A dropped link cannot be used any
        // more.
        if (!link.dropped) Result(link, std::string("ROLLBACK"));
      }
    }
    // The connection lives on in the pool, and with it would the lock, keeping other instances
    // from starting.
    Result(link, "SELECT pg_advisory_unlock($1)", {number(kMigrationLock)});
    const double sent = systemSeconds();
    const Result clock(link, "SELECT extract(epoch FROM clock_timestamp())", {});
    storage->noteSkew(std::stod(clock.text(0)), sent, systemSeconds());
  } catch (const StorageFailure& failure) {
    // A problem noted earlier is kept: it is the cause, and this failure may only follow from it.
    if (problem.empty()) problem = failure.what();
  }
  if (!problem.empty()) {
    why = problem;
    PQfinish(link.connection);
    return nullptr;
  }
  // From here on the pool owns the connection. The idle ones, those lent out and free_ together
  // make up settings_.connections: with 4 allowed, one is idle now and 3 may still be made.
  storage->idle_.push_back(link.connection);
  storage->free_ = storage->settings_.connections - 1;
  return storage;
}

// Closes idle connections only, so no transaction may still be running when the storage is
// destroyed.
PgStorage::~PgStorage() {
  for (pg_conn* connection : idle_) PQfinish(connection);
}

// Positive when this machine is ahead. Sent at 100.0, received at 100.2 and the server's clock at
// 98.1 give 100.1 - 98.1 = 2.0 seconds.
void PgStorage::noteSkew(double server, double sent, double received) {
  // The server read its clock somewhere between sending and receiving: the middle is off
  // by half the round trip at most.
  skew_.store((sent + received) / 2 - server);
  // Set after the value, so a reader that sees it true also finds a measured skew, not the initial
  // one.
  measured_.store(true);
}

std::optional<double> PgStorage::clockSkew() const {
  if (!measured_.load()) return std::nullopt;
  return skew_.load();
}

// Lends an idle connection if there is one, otherwise makes a new one in a free place, and waits
// up to `deadline` when there is neither. What is taken must come back through giveBack(), or its
// place is lost for good.
pg_conn* PgStorage::take(Clock::time_point deadline) {
  {
    std::unique_lock lock(mutex_);
    if (!returned_.wait_until(lock, deadline, [&] { return !idle_.empty() || free_ > 0; })) {
      throw StorageFailure("PostgreSQL: every connection is busy");
    }
    if (!idle_.empty()) {
      // The one used last is lent first, so that under light load the same few connections stay in
      // use.
      pg_conn* connection = idle_.back();
      idle_.pop_back();
      return connection;
    }
    // The place is reserved under the lock, but connecting happens outside it: a slow server must
    // not keep others from returning or taking connections.
    --free_;
  }
  std::string why;
  pg_conn* connection = connect(url_, deadline, &settings_.log, why);
  if (!connection) {
    // Gives the reserved place back and wakes a waiting request, which may then try for itself.
    giveBack(nullptr, true);
    throw StorageFailure("PostgreSQL: " + why);
  }
  return connection;
}

// Back to the pool; a broken connection, one that missed its deadline (or none) frees its
// place for a new one.
void PgStorage::giveBack(pg_conn* connection, bool dropped) {
  {
    std::lock_guard lock(mutex_);
    if (connection && !dropped && PQstatus(connection) == CONNECTION_OK) {
      idle_.push_back(connection);
    } else {
      // PQfinish accepts null, which is what take() passes when no connection was made; the place
      // is freed either way.
      PQfinish(connection);
      ++free_;
    }
  }
  // One connection or place has become available, so one waiter is woken, after the lock is
  // released so that it does not wake only to wait for it.
  returned_.notify_one();
}

// Runs `work` in one transaction and commits if it returns. Whatever it throws leads to a rollback
// and goes on to the caller. `work` runs once at most, as the retry happens only before it starts,
// so it need not be repeatable.
void PgStorage::transact(const std::function<void(Transaction&)>& work) {
  // The whole transaction within the deadline: waiting for a connection, making one, and
  // every statement.
  const auto deadline = Clock::now() + settings_.deadline;
  // A connection the server ended while it sat idle fails at BEGIN, before anything was
  // done: then once more on a new one. Later failures are the request's (503).
  for (int attempt = 0;; ++attempt) {
    Link link{take(deadline), deadline};
    std::int64_t now = 0;
    try {
      const double sent = systemSeconds();
      // BEGIN and the clock come in one round trip; the result is that of the SELECT, with the
      // transaction's start in column 0 and the exact clock in column 1.
      const Result begun(link, std::string(kBeginWithClock));
      noteSkew(std::stod(begun.text(1)), sent, systemSeconds());
      now = begun.number(0);
    } catch (const StorageFailure&) {
      // Read before giveBack(), which may close the connection. A missed deadline is not tried
      // again: the time for this request is spent.
      const bool broken = !link.dropped && PQstatus(link.connection) != CONNECTION_OK;
      giveBack(link.connection, link.dropped);
      if (broken && attempt == 0) continue;
      throw;
    }
    try {
      PgTransaction transaction(link, now);
      work(transaction);
      // Inside the try, so that a failed commit reaches the caller as an exception and is not
      // taken for success.
      Result(link, "COMMIT", {});
    } catch (...) {
      // Also reached by exceptions that have nothing to do with the database. The connection is
      // then healthy but still in a transaction, which must end before anyone else gets it.
      if (!link.dropped && PQstatus(link.connection) == CONNECTION_OK) {
        // The deadline may be nearly used up by now. At least one second is allowed for the
        // ROLLBACK, so that a working connection is not thrown away for want of a few
        // milliseconds; the caller can thus wait up to about a second longer.
        link.deadline = std::max(link.deadline, Clock::now() + std::chrono::seconds(1));
        try {
          Result(link, std::string("ROLLBACK"));
        } catch (const StorageFailure&) {
          // Without a confirmed rollback the transaction may still be open, so the connection is
          // closed, which makes the server roll it back.
          link.dropped = true;
        }
      }
      giveBack(link.connection, link.dropped);
      throw;
    }
    // A missed deadline would have thrown, so the link cannot be marked as dropped here.
    giveBack(link.connection, false);
    return;
  }
}

// The time covers waiting for a connection, making one and the statement. A pool that stays busy
// throughout therefore gives false, just as an unreachable server does. No failure is thrown to
// the caller as StorageFailure.
bool PgStorage::answers(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  try {
    Link link{take(deadline), deadline};
    bool ok = false;
    try {
      // The failure is caught right here so that the connection still goes back below, where a
      // broken one is closed and its place freed.
      ok = Result(link, "SELECT 1", {}).rows() == 1;
    } catch (const StorageFailure&) {
    }
    giveBack(link.connection, link.dropped);
    return ok;
  } catch (const StorageFailure&) {
    return false;
  }
}

}  // namespace mivo::accounts
