#include "accounts/sqlite_storage.h"

#include <sqlite3.h>

#include <initializer_list>
#include <variant>

#include "accounts/account_rules.h"
#include <vector>

namespace mivo::accounts {
namespace {

// The schema, version by version: a database is brought up to the last one at open.
constexpr const char* kMigrations[] = {
    "CREATE TABLE accounts ("
    "  id INTEGER PRIMARY KEY,"
    "  email TEXT NOT NULL UNIQUE,"
    "  username TEXT NOT NULL,"
    "  username_key TEXT NOT NULL UNIQUE,"
    "  password TEXT NOT NULL,"
    "  birth TEXT NOT NULL,"
    "  gender TEXT NOT NULL,"
    "  confirmed INTEGER NOT NULL DEFAULT 0,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE codes ("
    "  email TEXT PRIMARY KEY,"
    "  purpose TEXT NOT NULL,"
    "  hash BLOB NOT NULL,"
    "  expires INTEGER NOT NULL,"
    "  tries INTEGER NOT NULL DEFAULT 0,"
    "  sent INTEGER NOT NULL);"
    "CREATE TABLE sessions ("
    "  hash BLOB PRIMARY KEY,"
    "  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  expires INTEGER NOT NULL);"
    "CREATE INDEX sessions_account ON sessions(account);",
    "CREATE TABLE attempts (kind TEXT NOT NULL, key TEXT NOT NULL, at INTEGER NOT NULL);"
    "CREATE INDEX attempts_key ON attempts(kind, key, at);",
};

using Value = std::variant<std::int64_t, std::string>;

// One prepared statement, its values bound in order (text as given: never part of the SQL).
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, std::initializer_list<Value> values) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) return;
    int index = 1;
    for (const Value& value : values) {
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(statement_, index++, *number);
      } else {
        const std::string& text = std::get<std::string>(value);
        sqlite3_bind_text(statement_, index++, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_ROW, SQLITE_DONE or an error.
  int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }
  std::int64_t number(int column) { return sqlite3_column_int64(statement_, column); }
  std::string text(int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes ? std::string(bytes,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

bool execute(sqlite3* db, const char* sql, std::initializer_list<Value> values = {}) {
  Statement statement(db, sql, values);
  return statement.step() == SQLITE_DONE;
}

}  // namespace

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::string& path, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
                   &error) != SQLITE_OK) {
    why = error ? error : "cannot set the journal mode";
    sqlite3_free(error);
    sqlite3_close(db);
    return nullptr;
  }
  // The schema version is SQLite's user_version: each missing migration runs in a
  // transaction of its own.
  std::int64_t version = 0;
  {
    Statement read(db, "PRAGMA user_version", {});
    if (read.step() == SQLITE_ROW) version = read.number(0);
  }
  const auto known = static_cast<std::int64_t>(std::size(kMigrations));
  if (version > known) {
    why = "the database's schema (version " + std::to_string(version) +
          ") is newer than this program's";
    sqlite3_close(db);
    return nullptr;
  }
  for (; version < known; ++version) {
    const std::string sql = std::string("BEGIN;") + kMigrations[version] +
                            "PRAGMA user_version=" + std::to_string(version + 1) + ";COMMIT;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      why = error ? error : "a migration failed";
      sqlite3_free(error);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      return nullptr;
    }
  }
  return std::unique_ptr<SqliteStorage>(new SqliteStorage(db));
}

SqliteStorage::~SqliteStorage() {
  sqlite3_close(db_);
}

std::optional<Account> SqliteStorage::oneAccount(const char* sql, const std::string& key,
                                                 std::int64_t id) {
  Statement statement(
      db_, sql, key.empty() ? std::initializer_list<Value>{id} : std::initializer_list<Value>{key});
  if (statement.step() != SQLITE_ROW) return std::nullopt;
  return Account{statement.number(0),      statement.text(1),  statement.text(2),
                 statement.text(3),        statement.text(4),  statement.text(5),
                 statement.number(6) != 0, statement.number(7)};
}

std::optional<Account> SqliteStorage::accountByEmail(const std::string& email) {
  std::lock_guard lock(mutex_);
  return oneAccount(
      "SELECT id, email, username, password, birth, gender, confirmed, created FROM accounts "
      "WHERE email = ?",
      email, 0);
}

std::optional<Account> SqliteStorage::accountById(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return oneAccount(
      "SELECT id, email, username, password, birth, gender, confirmed, created FROM accounts "
      "WHERE id = ?",
      "", id);
}

bool SqliteStorage::usernameTaken(const std::string& username) {
  std::lock_guard lock(mutex_);
  Statement statement(db_, "SELECT 1 FROM accounts WHERE username_key = ?",
                      {usernameKey(username)});
  return statement.step() == SQLITE_ROW;
}

bool SqliteStorage::addAccount(Account& account) {
  std::lock_guard lock(mutex_);
  if (!execute(db_,
               "INSERT INTO accounts (email, username, username_key, password, birth, gender, "
               "confirmed, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {account.email, account.username, usernameKey(account.username),
                account.passwordHash, account.birth, account.gender,
                static_cast<std::int64_t>(account.confirmed), account.created})) {
    return false;
  }
  account.id = sqlite3_last_insert_rowid(db_);
  return true;
}

void SqliteStorage::confirmAccount(std::int64_t id) {
  std::lock_guard lock(mutex_);
  execute(db_, "UPDATE accounts SET confirmed = 1 WHERE id = ?", {id});
}

void SqliteStorage::setPassword(std::int64_t id, const std::string& hash) {
  std::lock_guard lock(mutex_);
  execute(db_, "UPDATE accounts SET password = ? WHERE id = ?", {hash, id});
}

void SqliteStorage::removeUnconfirmedBefore(std::int64_t before) {
  std::lock_guard lock(mutex_);
  execute(db_,
          "DELETE FROM codes WHERE email IN (SELECT email FROM accounts WHERE confirmed = 0 AND "
          "created < ?)",
          {before});
  execute(db_, "DELETE FROM accounts WHERE confirmed = 0 AND created < ?", {before});
}

void SqliteStorage::putCode(const std::string& email, const Code& code) {
  std::lock_guard lock(mutex_);
  execute(
      db_,
      "INSERT INTO codes (email, purpose, hash, expires, tries, sent) VALUES (?, ?, ?, ?, 0, ?) "
      "ON CONFLICT(email) DO UPDATE SET purpose = excluded.purpose, hash = excluded.hash, "
      "expires = excluded.expires, tries = 0, sent = excluded.sent",
      {email, code.purpose, code.hash, code.expires, code.sent});
}

std::optional<Code> SqliteStorage::code(const std::string& email) {
  std::lock_guard lock(mutex_);
  Statement statement(db_, "SELECT purpose, hash, expires, tries, sent FROM codes WHERE email = ?",
                      {email});
  if (statement.step() != SQLITE_ROW) return std::nullopt;
  return Code{statement.text(0), statement.text(1), statement.number(2),
              static_cast<int>(statement.number(3)), statement.number(4)};
}

void SqliteStorage::countTry(const std::string& email) {
  std::lock_guard lock(mutex_);
  execute(db_, "UPDATE codes SET tries = tries + 1 WHERE email = ?", {email});
}

void SqliteStorage::removeCode(const std::string& email) {
  std::lock_guard lock(mutex_);
  execute(db_, "DELETE FROM codes WHERE email = ?", {email});
}

void SqliteStorage::addSession(const std::string& hash, std::int64_t account,
                               std::int64_t expires) {
  std::lock_guard lock(mutex_);
  execute(db_, "INSERT INTO sessions (hash, account, expires) VALUES (?, ?, ?)",
          {hash, account, expires});
}

std::optional<std::int64_t> SqliteStorage::sessionAccount(const std::string& hash,
                                                          std::int64_t now) {
  std::lock_guard lock(mutex_);
  Statement statement(db_, "SELECT account FROM sessions WHERE hash = ? AND expires > ?",
                      {hash, now});
  if (statement.step() != SQLITE_ROW) return std::nullopt;
  return statement.number(0);
}

void SqliteStorage::removeSession(const std::string& hash) {
  std::lock_guard lock(mutex_);
  execute(db_, "DELETE FROM sessions WHERE hash = ?", {hash});
}

void SqliteStorage::removeSessionsOf(std::int64_t account) {
  std::lock_guard lock(mutex_);
  execute(db_, "DELETE FROM sessions WHERE account = ?", {account});
}

int SqliteStorage::recordAttempt(const std::string& kind, const std::string& key, std::int64_t at,
                                 std::int64_t since) {
  std::lock_guard lock(mutex_);
  execute(db_, "DELETE FROM attempts WHERE kind = ? AND key = ? AND at < ?", {kind, key, since});
  execute(db_, "INSERT INTO attempts (kind, key, at) VALUES (?, ?, ?)", {kind, key, at});
  Statement count(db_, "SELECT COUNT(*) FROM attempts WHERE kind = ? AND key = ? AND at >= ?",
                  {kind, key, since});
  return count.step() == SQLITE_ROW ? static_cast<int>(count.number(0)) : 0;
}

}  // namespace mivo::accounts
