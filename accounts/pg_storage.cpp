#include "accounts/pg_storage.h"

#include <libpq-fe.h>

#include <initializer_list>
#include <vector>

#include "accounts/account_rules.h"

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
};

// Every instance takes this advisory lock to bring the schema up: one at a time.
constexpr long long kMigrationLock = 0x4d69766f;  // "Mivo"

// One statement's result, its values passed as parameters (never part of the SQL).
class Result {
 public:
  Result(pg_conn* connection, const char* sql, std::initializer_list<std::string> values) {
    std::vector<const char*> parameters;
    for (const std::string& value : values) parameters.push_back(value.c_str());
    result_ = PQexecParams(connection, sql, static_cast<int>(parameters.size()), nullptr,
                           parameters.data(), nullptr, nullptr, 0);
  }
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  bool ok() const {
    const ExecStatusType status = PQresultStatus(result_);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int rows() const { return ok() ? PQntuples(result_) : 0; }
  std::string text(int column, int row = 0) const { return PQgetvalue(result_, row, column); }
  std::int64_t number(int column, int row = 0) const { return std::stoll(text(column, row)); }

 private:
  PGresult* result_ = nullptr;
};

std::string number(std::int64_t value) {
  return std::to_string(value);
}

std::optional<Account> accountFrom(const Result& result) {
  if (result.rows() != 1) return std::nullopt;
  return Account{result.number(0), result.text(1), result.text(2),        result.text(3),
                 result.text(4),   result.text(5), result.text(6) == "t", result.number(7)};
}

constexpr const char kAccountColumns[] =
    "SELECT id, email, username, password, birth, gender, confirmed, created FROM accounts ";

}  // namespace

std::unique_ptr<PgStorage> PgStorage::open(const std::string& url, std::string& why) {
  pg_conn* connection = PQconnectdb(url.c_str());
  if (!connection || PQstatus(connection) != CONNECTION_OK) {
    why = connection ? PQerrorMessage(connection) : "out of memory";
    while (!why.empty() && why.back() == '\n') why.pop_back();
    PQfinish(connection);
    return nullptr;
  }
  const auto fail = [&](const std::string& reason) {
    why = reason;
    PQfinish(connection);
    return nullptr;
  };
  if (!Result(connection, "SELECT pg_advisory_lock($1)", {number(kMigrationLock)}).ok()) {
    return fail(PQerrorMessage(connection));
  }
  Result(connection, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
  std::int64_t version = 0;
  {
    Result read(connection, "SELECT version FROM schema_version", {});
    if (read.rows() == 1) version = read.number(0);
  }
  const auto known = static_cast<std::int64_t>(std::size(kMigrations));
  std::string problem;
  if (version > known) problem = "the database's schema is newer than this program's";
  for (; problem.empty() && version < known; ++version) {
    PGresult* done = PQexec(connection, (std::string("BEGIN;") + kMigrations[version] +
                                         "DELETE FROM schema_version;"
                                         "INSERT INTO schema_version VALUES (" +
                                         number(version + 1) + ");COMMIT;")
                                            .c_str());
    if (PQresultStatus(done) != PGRES_COMMAND_OK) {
      problem = PQerrorMessage(connection);
      PQexec(connection, "ROLLBACK");
    }
    PQclear(done);
  }
  Result(connection, "SELECT pg_advisory_unlock($1)", {number(kMigrationLock)});
  if (!problem.empty()) return fail(problem);
  return std::unique_ptr<PgStorage>(new PgStorage(connection));
}

PgStorage::~PgStorage() {
  PQfinish(connection_);
}

std::optional<Account> PgStorage::accountByEmail(const std::string& email) {
  std::lock_guard lock(mutex_);
  return accountFrom(
      Result(connection_, (std::string(kAccountColumns) + "WHERE email = $1").c_str(), {email}));
}

std::optional<Account> PgStorage::accountById(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return accountFrom(
      Result(connection_, (std::string(kAccountColumns) + "WHERE id = $1").c_str(), {number(id)}));
}

bool PgStorage::usernameTaken(const std::string& username) {
  std::lock_guard lock(mutex_);
  return Result(connection_, "SELECT 1 FROM accounts WHERE username_key = $1",
                {usernameKey(username)})
             .rows() == 1;
}

bool PgStorage::addAccount(Account& account) {
  std::lock_guard lock(mutex_);
  Result added(connection_,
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

void PgStorage::confirmAccount(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Result(connection_, "UPDATE accounts SET confirmed = TRUE WHERE id = $1", {number(id)});
}

void PgStorage::setPassword(std::int64_t id, const std::string& hash) {
  std::lock_guard lock(mutex_);
  Result(connection_, "UPDATE accounts SET password = $1 WHERE id = $2", {hash, number(id)});
}

void PgStorage::removeUnconfirmedBefore(std::int64_t before) {
  std::lock_guard lock(mutex_);
  Result(connection_,
         "DELETE FROM codes WHERE email IN (SELECT email FROM accounts WHERE NOT confirmed AND "
         "created < $1)",
         {number(before)});
  Result(connection_, "DELETE FROM accounts WHERE NOT confirmed AND created < $1",
         {number(before)});
}

void PgStorage::putCode(const std::string& email, const Code& code) {
  std::lock_guard lock(mutex_);
  Result(connection_,
         "INSERT INTO codes (email, purpose, hash, expires, tries, sent) VALUES ($1, $2, $3, $4, "
         "0, $5) "
         "ON CONFLICT (email) DO UPDATE SET purpose = EXCLUDED.purpose, hash = EXCLUDED.hash, "
         "expires = EXCLUDED.expires, tries = 0, sent = EXCLUDED.sent",
         {email, code.purpose, code.hash, number(code.expires), number(code.sent)});
}

std::optional<Code> PgStorage::code(const std::string& email) {
  std::lock_guard lock(mutex_);
  Result result(connection_,
                "SELECT purpose, hash, expires, tries, sent FROM codes WHERE email = $1", {email});
  if (result.rows() != 1) return std::nullopt;
  return Code{result.text(0), result.text(1), result.number(2), static_cast<int>(result.number(3)),
              result.number(4)};
}

void PgStorage::countTry(const std::string& email) {
  std::lock_guard lock(mutex_);
  Result(connection_, "UPDATE codes SET tries = tries + 1 WHERE email = $1", {email});
}

void PgStorage::removeCode(const std::string& email) {
  std::lock_guard lock(mutex_);
  Result(connection_, "DELETE FROM codes WHERE email = $1", {email});
}

void PgStorage::addSession(const std::string& hash, std::int64_t account, std::int64_t expires) {
  std::lock_guard lock(mutex_);
  Result(connection_, "INSERT INTO sessions (hash, account, expires) VALUES ($1, $2, $3)",
         {hash, number(account), number(expires)});
}

std::optional<std::int64_t> PgStorage::sessionAccount(const std::string& hash, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Result result(connection_, "SELECT account FROM sessions WHERE hash = $1 AND expires > $2",
                {hash, number(now)});
  if (result.rows() != 1) return std::nullopt;
  return result.number(0);
}

void PgStorage::removeSession(const std::string& hash) {
  std::lock_guard lock(mutex_);
  Result(connection_, "DELETE FROM sessions WHERE hash = $1", {hash});
}

void PgStorage::removeSessionsOf(std::int64_t account) {
  std::lock_guard lock(mutex_);
  Result(connection_, "DELETE FROM sessions WHERE account = $1", {number(account)});
}

int PgStorage::recordAttempt(const std::string& kind, const std::string& key, std::int64_t at,
                             std::int64_t since) {
  std::lock_guard lock(mutex_);
  Result(connection_, "DELETE FROM attempts WHERE kind = $1 AND key = $2 AND at < $3",
         {kind, key, number(since)});
  Result(connection_, "INSERT INTO attempts (kind, key, at) VALUES ($1, $2, $3)",
         {kind, key, number(at)});
  Result count(connection_,
               "SELECT COUNT(*) FROM attempts WHERE kind = $1 AND key = $2 AND at >= $3",
               {kind, key, number(since)});
  return count.rows() == 1 ? static_cast<int>(count.number(0)) : 0;
}

}  // namespace mivo::accounts
