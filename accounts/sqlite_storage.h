// The account service's storage in one SQLite file (WAL, a schema version). One
// connection: transactions take turns, each from BEGIN IMMEDIATE (the write lock at the
// start, so two writers never deadlock) to COMMIT.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "accounts/storage.h"

struct sqlite3;

namespace mivo::accounts {

class SqliteStorage final : public Storage {
 public:
  // The clock transactions compare times by (seconds since 1970): one instance's own.
  using Clock = std::function<std::int64_t()>;
  static std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Opens (or makes, readable by its owner only) the database at `path`; none when it
  // cannot, with the reason. `upgrade` says what an older schema gets (a database made
  // here is always given the schema).
  static std::unique_ptr<SqliteStorage> open(const std::string& path, std::string& why,
                                             SchemaUpgrade upgrade = SchemaUpgrade::kUpgrade,
                                             Clock clock = systemSeconds);
  // A consistent copy of the database at `database` (opened read-only: never made, never
  // migrated) in a new file at `target`, made here (never an existing file, never through a
  // symbolic link) and readable by its owner only. False with the reason when it cannot;
  // nothing is then left at `target`.
  static bool backup(const std::string& database, const std::string& target, std::string& why);
  ~SqliteStorage() override;

  void transact(const std::function<void(Transaction&)>& work) override;
  // The file is read at once, or its lock waited for as transactions wait (the busy
  // timeout), whatever `seconds`.
  bool answers(int seconds) override;

 private:
  SqliteStorage(sqlite3* db, Clock clock) : db_(db), clock_(std::move(clock)) {}

  sqlite3* db_;
  Clock clock_;
  std::mutex mutex_;  // one connection, one transaction at a time
};

}  // namespace mivo::accounts
