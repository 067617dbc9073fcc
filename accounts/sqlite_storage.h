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
  // cannot, with the reason.
  static std::unique_ptr<SqliteStorage> open(const std::string& path, std::string& why);
  ~SqliteStorage() override;

  void transact(const std::function<void(Transaction&)>& work) override;
  bool answers() override;
  // A consistent copy of the whole database in a new file at `path` (StorageFailure when
  // it cannot be made, or the file exists).
  void backupTo(const std::string& path);

 private:
  explicit SqliteStorage(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::mutex mutex_;  // one connection, one transaction at a time
};

}  // namespace mivo::accounts
