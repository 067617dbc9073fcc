// The account service's storage in one SQLite file (WAL, a schema version). One
// connection: transactions take turns, each from BEGIN IMMEDIATE (the write lock at the
// start, so two writers never deadlock) to COMMIT.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "accounts/storage.h"

struct sqlite3;

namespace mivo::accounts {

class SqliteStorage final : public Storage {
 public:
  // Opens (or makes, readable by its owner only) the database at `path`; none when it
  // cannot, with the reason. `upgrade` says what an older schema gets (a database made
  // here is always given the schema).
  static std::unique_ptr<SqliteStorage> open(const std::string& path, std::string& why,
                                             SchemaUpgrade upgrade = SchemaUpgrade::kUpgrade);
  // A consistent copy of the database at `database` (opened read-only: never made, never
  // migrated) in a new file at `target`, made here (never an existing file, never through a
  // symbolic link) and readable by its owner only. False with the reason when it cannot;
  // nothing is then left at `target`.
  static bool backup(const std::string& database, const std::string& target, std::string& why);
  ~SqliteStorage() override;

  void transact(const std::function<void(Transaction&)>& work) override;
  bool answers() override;

 private:
  explicit SqliteStorage(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::mutex mutex_;  // one connection, one transaction at a time
};

}  // namespace mivo::accounts
