/*
 * Keeps the account service's data in one SQLite database, from accounts, codes and sessions to
 * counters, join passes, player names, audit entries and queued mails. open() makes the file
 * private, sets up the connection, checks the schema version and runs the migrations still due;
 * the storage object it returns owns the connection. transact() then takes a mutex, begins a write
 * transaction and lends the caller's function a SqliteTransaction, whose methods run their SQL
 * through Statement. A normal return commits; an exception rolls back and goes on to the caller.
 * SQLite errors leave Statement as StorageFailure, which open(), backup() and answers() turn into
 * a return value.
 */
#include "accounts/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <variant>

#include "accounts/account_rules.h"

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
    // Codes per address and purpose (a reset code leaves a sign-in code alone), keyed with
    // the server's secret (the old ones are five minutes' worth: dropped); one counter row
    // per key instead of a row per attempt; registrations apart from accounts; indexes the
    // sweep deletes by.
    "DROP TABLE codes;"
    "CREATE TABLE codes ("
    "  email TEXT NOT NULL,"
    "  purpose TEXT NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  expires INTEGER NOT NULL,"
    "  tries INTEGER NOT NULL DEFAULT 0,"
    "  sent INTEGER NOT NULL,"
    "  PRIMARY KEY (email, purpose));"
    "CREATE INDEX codes_expires ON codes(expires);"
    "DROP TABLE attempts;"
    "CREATE TABLE counters ("
    "  kind TEXT NOT NULL,"
    "  key TEXT NOT NULL,"
    "  started INTEGER NOT NULL,"
    "  hits INTEGER NOT NULL,"
    "  PRIMARY KEY (kind, key));"
    "CREATE INDEX counters_started ON counters(started);"
    "CREATE TABLE registrations ("
    "  email TEXT PRIMARY KEY,"
    "  username TEXT NOT NULL,"
    "  password TEXT NOT NULL,"
    "  birth TEXT NOT NULL,"
    "  gender TEXT NOT NULL,"
    "  expires INTEGER NOT NULL);"
    "CREATE INDEX registrations_expires ON registrations(expires);"
    "CREATE INDEX sessions_expires ON sessions(expires);",
    // Accounts the operator has disabled, with the operator's reason.
    "ALTER TABLE accounts ADD COLUMN disabled TEXT;",
    // The robot check's challenges that have been used, until they expire.
    "CREATE TABLE used_challenges (salt TEXT PRIMARY KEY, expires INTEGER NOT NULL);"
    "CREATE INDEX used_challenges_expires ON used_challenges(expires);",
    // Join passes: one per account, looked up by the player name.
    "CREATE TABLE join_passes ("
    "  account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  address TEXT NOT NULL,"
    "  given INTEGER NOT NULL,"
    "  expires INTEGER NOT NULL);"
    "CREATE INDEX join_passes_name ON join_passes(name, given);"
    "CREATE INDEX join_passes_expires ON join_passes(expires);",
    // What operators did with admin, for good; accounts listed newest first.
    "CREATE TABLE admin_audit ("
    "  id INTEGER PRIMARY KEY,"
    "  at INTEGER NOT NULL,"
    "  actor TEXT NOT NULL,"
    "  action TEXT NOT NULL,"
    "  target TEXT NOT NULL,"
    "  reason TEXT NOT NULL);"
    "CREATE INDEX accounts_created ON accounts(created);",
    // Player names, each held by one account: its user name from the start.
    "CREATE TABLE player_names ("
    "  name_key TEXT PRIMARY KEY,"
    "  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  since INTEGER NOT NULL);"
    "CREATE INDEX player_names_account ON player_names(account);"
    "INSERT OR IGNORE INTO player_names SELECT username_key, id, username, created FROM accounts;",
    // The outbox: mails wait here for their sender (a restart loses none).
    "CREATE TABLE outbox ("
    "  id INTEGER PRIMARY KEY,"
    "  kind TEXT NOT NULL,"
    "  recipient TEXT NOT NULL,"
    "  sealed TEXT NOT NULL,"
    "  username TEXT NOT NULL,"
    "  lifetime INTEGER NOT NULL,"
    "  gives_up INTEGER NOT NULL,"
    "  tries INTEGER NOT NULL DEFAULT 0,"
    "  due INTEGER NOT NULL,"
    "  held_until INTEGER NOT NULL);"
    "CREATE INDEX outbox_due ON outbox(due);",
};

using Value = std::variant<std::int64_t, std::string>;

// One prepared statement, its values bound in order (text as given: never part of the
// SQL). Any failure throws StorageFailure.
class Statement {
 public:
  // SQLite compiles just the first statement of a text, so SQL with several statements, such as
  // the migrations, goes through sqlite3_exec instead.
  Statement(sqlite3* db, const char* sql, std::initializer_list<Value> values) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
    // SQLite numbers parameters from 1. Where the SQL says ?1 or ?2 the number is the place in the
    // list, so a value used twice is given once.
    int index = 1;
    for (const Value& value : values) {
      int result = SQLITE_OK;
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        result = sqlite3_bind_int64(statement_, index++, *number);
      } else {
        const std::string& text = std::get<std::string>(value);
        // SQLITE_TRANSIENT has SQLite copy the text at once. The values are temporaries that end
        // with the caller's declaration, while step() reads them in a later statement.
        result = sqlite3_bind_text(statement_, index++, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
      }
      if (result != SQLITE_OK) fail();
    }
  }
  // Also ends a statement left halfway, such as a lookup that reads its first row and returns. Its
  // result is ignored, so an error has to come out of step().
  ~Statement() { sqlite3_finalize(statement_); }
  // Two copies would finalize the same handle twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // True for a row, false when done.
  bool step() {
    // Any result but a row or the end throws, including a lock still held elsewhere after the busy
    // timeout.
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail();
  }
  // Runs a statement that gives no rows.
  void run() {
    // Rows are dropped. After a RETURNING row has been read, this takes the statement on to its
    // end.
    while (step()) {
    }
  }
  // Columns count from 0, unlike the bound values. NULL reads as 0 here and as an empty string in
  // text(), so isNull() is needed where the difference matters.
  std::int64_t number(int column) { return sqlite3_column_int64(statement_, column); }
  bool isNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) {
    // The length comes from SQLite, so a text with a zero byte in it is kept whole. SQLite gives
    // no pointer for NULL or for an empty value; both become an empty string.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes ? std::string(bytes,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
  }

 private:
  // The message belongs to the connection's latest call, so it is read before anything else runs
  // on it. Being noreturn lets step() end without a return value.
  [[noreturn]] void fail() { throw StorageFailure(std::string("SQLite: ") + sqlite3_errmsg(db_)); }

  // Borrowed: a Statement must be gone before the connection is closed, since sqlite3_close
  // refuses while one is left.
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// The statement is finalized before this returns, so nothing stays open on the connection between
// calls.
void execute(sqlite3* db, const char* sql, std::initializer_list<Value> values = {}) {
  Statement(db, sql, values).run();
}

// accountOf() reads these columns by position, 0 for id up to 8 for disabled, so the two change
// together. The space at the end lets a WHERE follow.
constexpr const char kAccountColumns[] =
    "SELECT id, email, username, password, birth, gender, confirmed, created, disabled "
    "FROM accounts ";

// Neither begins nor commits: transact() does both, and the object lives only while the caller's
// function runs. A failure thrown by one method undoes what the earlier ones wrote, so catching it
// inside that function would commit half the work.
class SqliteTransaction final : public Transaction {
 public:
  SqliteTransaction(sqlite3* db, std::int64_t now) : db_(db), now_(now) {}

  std::int64_t now() override { return now_; }

  std::optional<Account> accountByEmail(const std::string& email) override {
    // The comparison is byte for byte, so the address must come in the same form it was stored in.
    return oneAccount((std::string(kAccountColumns) + "WHERE email = ?").c_str(), {email});
  }
  std::optional<Account> accountById(std::int64_t id) override {
    return oneAccount((std::string(kAccountColumns) + "WHERE id = ?").c_str(), {id});
  }
  std::optional<Account> accountByUsername(const std::string& username) override {
    // usernameKey() also fills the stored column in addAccount(), so spellings that give one key
    // find one account.
    return oneAccount((std::string(kAccountColumns) + "WHERE username_key = ?").c_str(),
                      {usernameKey(username)});
  }
  std::vector<Account> listAccounts(AccountFilter filter, std::int64_t offset,
                                    std::int64_t limit) override {
    // The fragments are constants from here, so joining them into the SQL lets no outside text in.
    // Any other filter lists every account.
    const char* where = filter == AccountFilter::kDisabled      ? "WHERE disabled IS NOT NULL "
                        : filter == AccountFilter::kUnconfirmed ? "WHERE confirmed = 0 "
                                                                : "";
    // The id settles the order of accounts created at the same time, so pages neither repeat nor
    // skip them. A limit of 50 with offset 100 gives the 101st to the 150th.
    Statement found(db_,
                    (std::string(kAccountColumns) + where +
                     "ORDER BY created DESC, id DESC LIMIT ? OFFSET ?")
                        .c_str(),
                    {limit, offset});
    std::vector<Account> accounts;
    while (found.step()) accounts.push_back(accountOf(found));
    return accounts;
  }
  void addAudit(const AuditEntry& entry) override {
    execute(db_, "INSERT INTO admin_audit (at, actor, action, target, reason) VALUES (?, ?, ?, ?, ?)",
            {entry.at, entry.actor, entry.action, entry.target, entry.reason});
  }
  std::vector<AuditEntry> auditTrail(std::int64_t offset, std::int64_t limit) override {
    // Ordered by id rather than by time: a clock set back does not shuffle the entries.
    Statement found(db_,
                    "SELECT at, actor, action, target, reason FROM admin_audit "
                    "ORDER BY id DESC LIMIT ? OFFSET ?",
                    {limit, offset});
    std::vector<AuditEntry> trail;
    while (found.step()) {
      trail.push_back({found.number(0), found.text(1), found.text(2), found.text(3), found.text(4)});
    }
    return trail;
  }
  bool usernameTaken(const std::string& username) override {
    // A name counts as taken when an account has it as user name or holds it as a player name.
    // Pending registrations are not looked at.
    return Statement(db_, "SELECT 1 FROM accounts WHERE username_key = ?1 UNION ALL "
                          "SELECT 1 FROM player_names WHERE name_key = ?1", {usernameKey(username)})
        .step();
  }
  bool addAccount(Account& account) override {
    // A conflict on either the email or the username key gives no row: the result is false and
    // account.id stays as it was. A name held only in player_names raises no conflict here, so
    // usernameTaken() has to be asked for that, and holdName() records the new account's own name.
    Statement added(db_,
                    "INSERT INTO accounts (email, username, username_key, password, birth, "
                    "gender, confirmed, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING RETURNING id",
                    {account.email, account.username, usernameKey(account.username),
                     account.passwordHash, account.birth, account.gender,
                     static_cast<std::int64_t>(account.confirmed), account.created});
    if (!added.step()) return false;
    account.id = added.number(0);
    // Finishes the insert here, so that a late error is thrown rather than lost in the destructor.
    added.run();
    return true;
  }
  void confirmAccount(std::int64_t id) override {
    // A confirmed account is out of reach of the age limit in sweep(). An unknown id changes
    // nothing and raises no error.
    execute(db_, "UPDATE accounts SET confirmed = 1 WHERE id = ?", {id});
  }
  void setPassword(std::int64_t id, const std::string& hash) override {
    // Takes the finished hash. Sessions already open go on; ending them is up to
    // removeSessionsOf().
    execute(db_, "UPDATE accounts SET password = ? WHERE id = ?", {hash, id});
  }

  void setDisabled(std::int64_t id, const std::optional<std::string>& reason) override {
    // NULL is what marks an account as enabled. An empty reason still disables it, because the
    // reads test for NULL and not for text.
    if (reason) {
      execute(db_, "UPDATE accounts SET disabled = ? WHERE id = ?", {*reason, id});
    } else {
      execute(db_, "UPDATE accounts SET disabled = NULL WHERE id = ?", {id});
    }
  }

  void putRegistration(const Registration& r) override {
    // A second registration with the same address replaces the first one whole, password hash and
    // expiry included.
    execute(db_,
            "INSERT OR REPLACE INTO registrations (email, username, password, birth, gender, "
            "expires) VALUES (?, ?, ?, ?, ?, ?)",
            {r.email, r.username, r.passwordHash, r.birth, r.gender, r.expires});
  }
  std::optional<Registration> registration(const std::string& email, std::int64_t now) override {
    // A row is dead from the very second it expires: with expires 1000 it is found at 999 and not
    // at 1000. sweep() deletes by the same limit.
    Statement found(db_,
                    "SELECT email, username, password, birth, gender, expires FROM registrations "
                    "WHERE email = ? AND expires > ?",
                    {email, now});
    if (!found.step()) return std::nullopt;
    return Registration{found.text(0), found.text(1), found.text(2),
                        found.text(3), found.text(4), found.number(5)};
  }
  void removeRegistration(const std::string& email) override {
    execute(db_, "DELETE FROM registrations WHERE email = ?", {email});
  }

  std::optional<Code> code(const std::string& email, const std::string& purpose,
                           std::int64_t now) override {
    // The number of tries is not looked at: a code with none left is still found here, and only
    // countTry() refuses it.
    Statement found(db_,
                    "SELECT purpose, hash, expires, sent FROM codes "
                    "WHERE email = ? AND purpose = ? AND expires > ?",
                    {email, purpose, now});
    if (!found.step()) return std::nullopt;
    return Code{found.text(0), found.text(1), found.number(2), found.number(3)};
  }
  bool putCode(const std::string& email, const Code& code, std::int64_t interval) override {
    // A new code replaces the old one when that has expired or was sent at least `interval` ago.
    // With interval 60 and a code sent at 1000 that expires at 1300, a new one at 1030 is refused
    // and the old stays; at 1060 it is replaced and its tries start again at 0.
    Statement upsert(db_,
                  "INSERT INTO codes (email, purpose, hash, expires, tries, sent) "
                  "VALUES (?1, ?2, ?3, ?4, 0, ?5) ON CONFLICT (email, purpose) DO UPDATE SET "
                  "hash = excluded.hash, expires = excluded.expires, tries = 0, sent = excluded.sent "
                  "WHERE codes.expires <= excluded.sent OR codes.sent <= excluded.sent - ?6 "
                  "RETURNING 1",
                  {email, code.purpose, code.hash, code.expires, code.sent, interval});
    // No row means the WHERE refused the update and the earlier code still holds.
    const bool put = upsert.step();
    upsert.run();
    return put;
  }
  std::vector<CountedCode> countTry(const std::string& email,
                                    const std::vector<std::string>& purposes, std::int64_t now,
                                    int tries) override {
    std::vector<CountedCode> counted;
    for (const std::string& purpose : purposes) {
      // Checking the limit and counting the try are one UPDATE, made before the caller compares
      // the hash. With a limit of 5 the fifth try returns the hash and leaves tries at 5; the
      // sixth matches no row. An exception thrown out of the same transaction after a wrong code
      // would undo the count.
      Statement update(db_,
                       "UPDATE codes SET tries = tries + 1 "
                       "WHERE email = ? AND purpose = ? AND tries < ? AND expires > ? "
                       "RETURNING purpose, hash",
                       {email, purpose, static_cast<std::int64_t>(tries), now});
      while (update.step()) counted.push_back({update.text(0), update.text(1)});
    }
    return counted;
  }
  void removeCode(const std::string& email, const std::string& purpose) override {
    execute(db_, "DELETE FROM codes WHERE email = ? AND purpose = ?", {email, purpose});
  }

  void addSession(const std::string& hash, std::int64_t account, std::int64_t expires) override {
    // The hash column is declared BLOB but filled with text, and the lookups bind text too. That
    // has to stay so: SQLite holds a text and a blob of the same bytes to be unequal. The account
    // must exist, or the foreign key makes this throw.
    execute(db_, "INSERT INTO sessions (hash, account, expires) VALUES (?, ?, ?)",
            {hash, account, expires});
  }
  std::optional<std::int64_t> sessionAccount(const std::string& hash, std::int64_t now) override {
    // Gives the account's id alone; whether that account is disabled or confirmed is not checked
    // here.
    Statement found(db_, "SELECT account FROM sessions WHERE hash = ? AND expires > ?",
                    {hash, now});
    if (!found.step()) return std::nullopt;
    return found.number(0);
  }
  void removeSession(const std::string& hash) override {
    execute(db_, "DELETE FROM sessions WHERE hash = ?", {hash});
  }
  void removeSessionsOf(std::int64_t account) override {
    execute(db_, "DELETE FROM sessions WHERE account = ?", {account});
  }

  std::vector<std::int64_t> sessionsOf(std::int64_t account, std::int64_t now) override {
    Statement found(db_, "SELECT expires FROM sessions WHERE account = ? AND expires > ? "
                         "ORDER BY expires", {account, now});
    std::vector<std::int64_t> expiries;
    while (found.step()) expiries.push_back(found.number(0));
    return expiries;
  }
  std::vector<Code> codesOf(const std::string& email) override {
    // Unlike code(), this also lists expired codes that sweep() has not deleted yet.
    Statement found(db_, "SELECT purpose, hash, expires, sent FROM codes WHERE email = ?", {email});
    std::vector<Code> codes;
    while (found.step()) codes.push_back({found.text(0), found.text(1), found.number(2), found.number(3)});
    return codes;
  }
  // Counters keyed by the address alone or by the address and what follows a space.
  std::vector<Counter> countersOf(const std::string& email) override {
    Statement found(db_,
                    "SELECT kind, key, started, hits FROM counters WHERE key = ?1 OR "
                    "substr(key, 1, length(?1) + 1) = ?1 || ' '",
                    {email});
    std::vector<Counter> counters;
    while (found.step()) {
      counters.push_back({found.text(0), found.text(1), found.number(2),
                          static_cast<int>(found.number(3))});
    }
    return counters;
  }
  void forget(const std::string& email) override {
    // Sessions and join passes are found through the account's row, so they go before it does.
    execute(db_, "DELETE FROM sessions WHERE account IN (SELECT id FROM accounts WHERE email = ?)",
            {email});
    execute(db_,
            "DELETE FROM join_passes WHERE account IN (SELECT id FROM accounts WHERE email = ?)",
            {email});
    // The account's player names go with this row by ON DELETE CASCADE, which works only because
    // open() turned foreign keys on. Audit entries stay.
    execute(db_, "DELETE FROM accounts WHERE email = ?", {email});
    execute(db_, "DELETE FROM codes WHERE email = ?", {email});
    execute(db_, "DELETE FROM registrations WHERE email = ?", {email});
    // The same key rule as in countersOf(); a new form of key has to be added to both.
    execute(db_,
            "DELETE FROM counters WHERE key = ?1 OR substr(key, 1, length(?1) + 1) = ?1 || ' '",
            {email});
  }

  // Adds a hit and returns the count in the current window. With window 60 and a start at 1000, a
  // hit at 1059 adds one; a hit at 1060 sets the count to 1 and the start to 1060. Both CASE
  // expressions see the old start, since SQLite works out the new values before it stores them.
  int addToCount(const std::string& kind, const std::string& key, std::int64_t now,
                 std::int64_t window) override {
    // A window that began `window` seconds ago or more starts again at `now`.
    Statement counted(db_,
                      "INSERT INTO counters (kind, key, started, hits) VALUES (?1, ?2, ?3, 1) "
                      "ON CONFLICT (kind, key) DO UPDATE SET "
                      "hits = CASE WHEN started <= ?4 THEN 1 ELSE hits + 1 END, "
                      "started = CASE WHEN started <= ?4 THEN ?3 ELSE started END "
                      "RETURNING hits",
                      {kind, key, now, now - window});
    // This upsert has no WHERE, so it inserts or updates a row each time; none coming back is
    // treated as a failure, not as a count of 0.
    if (!counted.step()) throw StorageFailure("SQLite: a counter gave no row");
    const int hits = static_cast<int>(counted.number(0));
    counted.run();
    return hits;
  }
  int count(const std::string& kind, const std::string& key, std::int64_t now,
            std::int64_t window) override {
    // The exact opposite of the restart test in addToCount(): a window that the next hit would
    // start anew already counts as 0.
    Statement found(db_, "SELECT hits FROM counters WHERE kind = ? AND key = ? AND started > ?",
                    {kind, key, now - window});
    return found.step() ? static_cast<int>(found.number(0)) : 0;
  }

  void takeFromCount(const std::string& kind, const std::string& key, std::int64_t now,
                     std::int64_t window) override {
    // Gives one hit back, but only in a window still running, and never below 0.
    execute(db_, "UPDATE counters SET hits = hits - 1 WHERE kind = ? AND key = ? AND started > ? AND hits > 0",
            {kind, key, now - window});
  }

  std::int64_t addMail(const OutboxMail& mail, std::int64_t heldUntil) override {
    // The mail is due at once by the transaction's clock, yet takeMail() passes it over until
    // heldUntil. The returned id lets the caller remove the mail or set it for a retry before
    // then.
    Statement added(db_,
                    "INSERT INTO outbox (kind, recipient, sealed, username, lifetime, gives_up, tries, due, "
                    "held_until) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                    {mail.kind, mail.to, mail.sealed, mail.username, mail.lifetime, mail.givesUp,
                     std::int64_t{mail.tries}, now_, heldUntil});
    if (!added.step()) throw StorageFailure("SQLite: a mail gave no id");
    const std::int64_t id = added.number(0);
    added.run();
    return id;
  }
  std::optional<OutboxMail> takeMail(std::int64_t now, std::int64_t heldUntil) override {
    // Picks the longest due free mail and holds it in one statement, so a second sender cannot
    // take it as well. Taken at 1000 with heldUntil 1120, it is offered again from 1120 unless it
    // was removed or put off: a sender that dies loses no mail, though one may go out twice.
    // givesUp is not tested here, only handed to the caller. With nothing due the subquery is NULL
    // and no row matches.
    Statement taken(db_,
                    "UPDATE outbox SET held_until = ?2 WHERE id = (SELECT id FROM outbox "
                    "WHERE due <= ?1 AND held_until <= ?1 ORDER BY due, id LIMIT 1) "
                    "RETURNING id, kind, recipient, sealed, username, lifetime, gives_up, tries",
                    {now, heldUntil});
    if (!taken.step()) return std::nullopt;
    OutboxMail mail{taken.number(0), taken.text(1), taken.text(2), taken.text(3), taken.text(4),
                    taken.number(5), taken.number(6), static_cast<int>(taken.number(7))};
    taken.run();
    return mail;
  }
  void retryMail(std::int64_t id, int tries, std::int64_t due) override {
    // Clearing the hold leaves the due time alone to decide when the mail is offered again. The
    // number of tries is stored as given, not added to.
    execute(db_, "UPDATE outbox SET tries = ?, due = ?, held_until = 0 WHERE id = ?",
            {std::int64_t{tries}, due, id});
  }
  void removeMail(std::int64_t id) override { execute(db_, "DELETE FROM outbox WHERE id = ?", {id}); }
  std::int64_t mailsWaiting() override {
    // Counts each row in the outbox, including mails held by a sender or not yet due.
    Statement counted(db_, "SELECT count(*) FROM outbox", {});
    return counted.step() ? counted.number(0) : 0;
  }

  void putJoinPass(const JoinPass& pass) override {
    // The account is the key, so a new pass overwrites the one before it, and with it the `given`
    // time that useJoinPass() asks for.
    execute(db_, "INSERT INTO join_passes (account, name, address, given, expires) VALUES "
                 "(?, ?, ?, ?, ?) ON CONFLICT (account) DO UPDATE SET name = excluded.name, "
                 "address = excluded.address, given = excluded.given, expires = excluded.expires",
            {pass.account, pass.name, pass.address, pass.given, pass.expires});
  }
  void removeJoinPassOf(std::int64_t account) override {
    execute(db_, "DELETE FROM join_passes WHERE account = ?", {account});
  }
  std::optional<std::int64_t> nameHolder(const std::string& name) override {
    Statement found(db_, "SELECT account FROM player_names WHERE name_key = ?", {usernameKey(name)});
    if (!found.step()) return std::nullopt;
    return found.number(0);
  }
  std::vector<std::string> namesOf(std::int64_t account) override {
    Statement found(db_, "SELECT name FROM player_names WHERE account = ? ORDER BY since, name",
                    {account});
    std::vector<std::string> names;
    while (found.step()) names.push_back(found.text(0));
    return names;
  }
  bool holdName(std::int64_t account, const std::string& name, std::int64_t now) override {
    // False when the name is already held, even by this same account; nameHolder() tells by whom.
    Statement held(db_,
                   "INSERT INTO player_names (name_key, account, name, since) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (name_key) DO NOTHING RETURNING account",
                   {usernameKey(name), account, name, now});
    return held.step();
  }
  bool freeName(const std::string& name) override {
    // Frees the name whoever holds it. An account that has it as its user name keeps that, so
    // usernameTaken() can still be true afterwards.
    Statement freed(db_, "DELETE FROM player_names WHERE name_key = ? RETURNING account",
                    {usernameKey(name)});
    return freed.step();
  }
  std::optional<JoinPass> joinPassFor(const std::string& name) override {
    // The pass is reached through the account holding the name, not through the pass's own name
    // column, so each name of an account leads to its one pass. The expiry is returned and not
    // tested.
    Statement found(db_, "SELECT p.account, p.name, p.address, p.given, p.expires "
                         "FROM player_names n JOIN join_passes p ON p.account = n.account "
                         "WHERE n.name_key = ?", {usernameKey(name)});
    if (!found.step()) return std::nullopt;
    return JoinPass{found.number(0), found.text(1), found.text(2), found.number(3), found.number(4)};
  }
  bool useJoinPass(std::int64_t account, std::int64_t given) override {
    // Deleting the pass is what makes it good for one use. `given` must be the one the caller
    // read: if a newer pass has replaced it, nothing matches, the result is false and the new pass
    // stays.
    Statement used(db_, "DELETE FROM join_passes WHERE account = ? AND given = ? RETURNING account",
                   {account, given});
    return used.step();
  }

  bool useChallenge(const std::string& salt, std::int64_t expires) override {
    // True the first time a salt is seen, false after that. sweep() drops the salt once it expires
    // and it would then pass again, so an expired challenge has to be refused before this is
    // called.
    Statement inserted(db_, "INSERT INTO used_challenges (salt, expires) VALUES (?, ?) "
                            "ON CONFLICT (salt) DO NOTHING RETURNING salt", {salt, expires});
    return inserted.step();
  }

  void sweep(std::int64_t now, std::int64_t counterLife, std::int64_t unconfirmedLife) override {
    // Sessions, codes and registrations are read with expires > now, so these deletes take nothing
    // a lookup at the same time could still find.
    execute(db_, "DELETE FROM sessions WHERE expires <= ?", {now});
    execute(db_, "DELETE FROM codes WHERE expires <= ?", {now});
    execute(db_, "DELETE FROM registrations WHERE expires <= ?", {now});
    execute(db_, "DELETE FROM used_challenges WHERE expires <= ?", {now});
    // Passes outlive their expiry by counterLife: with 600, one that expired at 1000 goes at 1600.
    // Until then joinPassFor() still finds it.
    execute(db_, "DELETE FROM join_passes WHERE expires <= ?", {now - counterLife});
    // counterLife must be no shorter than the longest window in use, or counters still running
    // would be deleted and start again from nothing.
    execute(db_, "DELETE FROM counters WHERE started <= ?", {now - counterLife});
    // Sessions, join passes and player names of these accounts go with them through the foreign
    // keys, which frees the names.
    execute(db_, "DELETE FROM accounts WHERE confirmed = 0 AND created < ?",
            {now - unconfirmedLife});
  }

 private:
  // The SQL text and the key list are temporaries of the caller; they last through this call,
  // which is as long as they are needed.
  std::optional<Account> oneAccount(const char* sql, std::initializer_list<Value> key) {
    Statement found(db_, sql, key);
    if (!found.step()) return std::nullopt;
    return accountOf(found);
  }
  static Account accountOf(Statement& found) {
    // The numbers are positions in kAccountColumns, so a query passed here must select exactly
    // those columns.
    Account account{found.number(0),      found.text(1), found.text(2), found.text(3),
                    found.text(4),        found.text(5), found.number(6) != 0,
                    found.number(7),      std::nullopt};
    if (!found.isNull(8)) account.disabled = found.text(8);
    return account;
  }

  sqlite3* db_;
  std::int64_t now_;
};

// The database file and its companions, readable and writable by the owner only: they
// hold password hashes and sessions. SQLite makes -wal and -shm with the file's mode.
bool keepPrivate(const std::string& path, bool make, std::string& why) {
  // The mode given to open() counts only for a file it creates; one that already exists gets its
  // mode from the fchmod below.
  const int file = ::open(path.c_str(), O_RDWR | (make ? O_CREAT : 0) | O_CLOEXEC, 0600);
  if (file < 0) {
    why = errno == ENOENT && !make ? "there is no database at " + path : "cannot open " + path;
    return false;
  }
  // Works on the opened file rather than on its path, so it cannot hit another file put there in
  // between. It fails if the file belongs to another user.
  const bool ok = ::fchmod(file, 0600) == 0;
  ::close(file);
  // Companions left by an earlier run may have a wider mode. Failures are ignored, as a missing
  // companion is normal.
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    ::chmod((path + companion).c_str(), 0600);  // where they exist
  }
  if (!ok) why = "cannot make " + path + " private";
  return ok;
}

}  // namespace

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::string& path, std::string& why,
                                                   SchemaUpgrade upgrade, Clock clock) {
  // The service makes its database; the operator's commands only open one that is there.
  const bool makes = upgrade == SchemaUpgrade::kUpgrade;
  // Runs before SQLite opens the file, so a new database is private from its first byte. SQLite's
  // :memory: database has no file to protect.
  if (path != ":memory:" && !keepPrivate(path, makes, why)) return nullptr;
  sqlite3* db = nullptr;
  const int make = makes ? SQLITE_OPEN_CREATE : 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | make | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still gives a handle, which holds the message and must be closed; it
    // is null only when memory ran out. The message is copied before the close frees it.
    why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // A lock held elsewhere is waited for this long; then the request is answered 503.
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  // Foreign keys are off in SQLite unless each connection turns them on, and the cascading deletes
  // depend on them. WAL lets another process read, for a backup say, while this one writes.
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
  try {
    // The statement ends with this block, so it is closed before a migration or an early
    // sqlite3_close.
    Statement read(db, "PRAGMA user_version", {});
    if (read.step()) version = read.number(0);
  } catch (const StorageFailure& failure) {
    why = failure.what();
    sqlite3_close(db);
    return nullptr;
  }
  // Version n means that the first n entries of kMigrations have run. New entries therefore go at
  // the end, and those already released must not change or move.
  const auto known = static_cast<std::int64_t>(std::size(kMigrations));
  // Newer migrations may have changed tables in ways the queries here do not know, so such a
  // database is left untouched.
  if (version > known) {
    why = "the database's schema (version " + std::to_string(version) +
          ") is newer than this program's";
    sqlite3_close(db);
    return nullptr;
  }
  // A database just made (version 0, no tables) is given the schema whoever opens it.
  bool empty = version == 0;
  if (empty) {
    try {
      // Version 0 alone does not prove a database empty: tables may have been made without setting
      // a version. Any entry in sqlite_master makes it count as an older schema.
      Statement tables(db, "SELECT 1 FROM sqlite_master LIMIT 1", {});
      empty = !tables.step();
    } catch (const StorageFailure& failure) {
      why = failure.what();
      sqlite3_close(db);
      return nullptr;
    }
  }
  // A caller that may not upgrade gets a message instead of a changed schema, for example with a
  // database at 8 when 9 are known.
  if (upgrade == SchemaUpgrade::kRefuseOlder && version < known && !empty) {
    why = olderSchemaProblem(version, known);
    sqlite3_close(db);
    return nullptr;
  }
  // The version is also the index of the next migration: a database at 7 runs entries 7 and 8 and
  // ends at 9.
  for (; version < known; ++version) {
    const std::string sql = std::string("BEGIN IMMEDIATE;") + kMigrations[version] +
                            "PRAGMA user_version=" + std::to_string(version + 1) + ";COMMIT;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      why = error ? error : "a migration failed";
      sqlite3_free(error);
      // sqlite3_exec stops at the first error and leaves the transaction open, so it is undone
      // here. Migrations that committed earlier in the loop stay.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      return nullptr;
    }
  }
  // From here on the storage object owns the connection and closes it in its destructor.
  return std::unique_ptr<SqliteStorage>(new SqliteStorage(db, std::move(clock)));
}

SqliteStorage::~SqliteStorage() {
  sqlite3_close(db_);
}

void SqliteStorage::transact(const std::function<void(Transaction&)>& work) {
  // All threads share one connection, and a connection has one transaction at a time; without the
  // lock their statements would end up in each other's. For the same reason `work` must not call
  // transact() itself.
  std::lock_guard lock(mutex_);
  // IMMEDIATE takes the write lock now, so waiting for another process happens here and not
  // between a read and the write that relies on it. It stands outside the try because a failed
  // BEGIN leaves nothing to roll back.
  execute(db_, "BEGIN IMMEDIATE");
  try {
    // The clock is read once the write lock is held, so time spent waiting does not make now()
    // stale.
    SqliteTransaction transaction(db_, clock_());
    work(transaction);
    // The commit can fail too and then counts as a failure of the whole. Effects outside the
    // database should wait until transact() has returned.
    execute(db_, "COMMIT");
  } catch (...) {
    // Called directly with its result ignored: SQLite may have rolled back by itself, and a second
    // exception here would hide the first.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool SqliteStorage::backup(const std::string& database, const std::string& target,
                          std::string& why) {
  sqlite3* db = nullptr;
  // Uses a read-only connection of its own, so neither an open storage object nor its mutex is
  // involved, and a missing database is not created.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    why = std::string("the database cannot be opened: ") + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  // The copy's file is made here, new and the owner's only: VACUUM INTO would write into an
  // empty file someone else made, or follow a link.
  const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    why = "the copy cannot be made at " + target + ": " + std::strerror(errno) +
          (errno == EEXIST ? " (a backup never overwrites a file)" : "");
    sqlite3_close(db);
    return false;
  }
  ::close(file);
  bool made = false;
  try {
    // One consistent copy, taken while the service (another process) may be writing; a
    // database that is no SQLite file fails here.
    Statement(db, "SELECT 1 FROM sqlite_master LIMIT 1", {}).step();
    // VACUUM INTO accepts an existing target only if it is empty, as the file made above is. It
    // also refuses to run beside an active statement; the check before it is a temporary, finished
    // by then.
    execute(db, "VACUUM INTO ?", {target});
    made = true;
  } catch (const StorageFailure& failure) {
    why = failure.what();
  }
  sqlite3_close(db);
  // O_EXCL proved the file was made by this call, so removing a partial copy cannot delete someone
  // else's.
  if (!made) ::unlink(target.c_str());
  return made;
}

bool SqliteStorage::answers(int) {
  // Shares the mutex with transact(), so the answer waits until a running transaction has ended.
  std::lock_guard lock(mutex_);
  try {
    // What step() returns does not matter: a database without accounts answers as well, and only
    // an error gives false.
    Statement(db_, "SELECT 1 FROM accounts LIMIT 1", {}).step();  // the file itself is read
    return true;
  } catch (const StorageFailure&) {
    return false;
  }
}

}  // namespace mivo::accounts
