// The account service's storage in PostgreSQL, so that several instances behind a load
// balancer share accounts, codes, sessions and limits through the database alone. A small
// pool of connections: a connection the server has ended is replaced at its next use, so
// the service answers normally again as soon as the database does.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/storage.h"

struct pg_conn;

namespace mivo::accounts {

class PgStorage final : public Storage {
 public:
  // Connects to `url` (postgresql://...) and brings the schema up to date; none when it
  // cannot, with the reason (never the address's password). At most `connections` at once.
  // `upgrade` says what an older schema gets (an empty database is always given it).
  static std::unique_ptr<PgStorage> open(const std::string& url, int connections,
                                         std::string& why,
                                         SchemaUpgrade upgrade = SchemaUpgrade::kUpgrade);
  ~PgStorage() override;

  void transact(const std::function<void(Transaction&)>& work) override;
  bool answers() override;

 private:
  PgStorage(std::string url, int connections) : url_(std::move(url)), free_(connections) {}
  // A connection that answers, from the pool or made now; StorageFailure when none can be
  // had within a few seconds.
  pg_conn* take();
  void giveBack(pg_conn* connection);

  std::string url_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  int free_;  // connections that may still be taken (idle or not yet made)
};

// `url` with any password in it written as "***", for messages.
std::string withoutPassword(const std::string& url);

}  // namespace mivo::accounts
