// The account service's storage in PostgreSQL, so that several instances behind a load
// balancer share accounts, codes, sessions and limits through the database alone. A small
// pool of connections: a connection the server has ended is replaced at its next use, so
// the service answers normally again as soon as the database does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts/storage.h"

struct pg_conn;

namespace mivo::accounts {

struct PgSettings {
  int connections = 4;  // at most, at once
  // A transaction, whole (a connection waited for or made, every statement), within this;
  // else StorageFailure, and its connection is dropped.
  std::chrono::milliseconds deadline{5000};
  // Where the server's notices and warnings go, as key=value pairs (none: dropped).
  std::function<void(const std::string&)> log;
};

class PgStorage final : public Storage {
 public:
  // Connects to `url` (postgresql://...) and brings the schema up to date; none when it
  // cannot, with the reason (never the address's password). `upgrade` says what an older
  // schema gets (an empty database is always given it).
  static std::unique_ptr<PgStorage> open(const std::string& url, PgSettings settings,
                                         std::string& why,
                                         SchemaUpgrade upgrade = SchemaUpgrade::kUpgrade);
  ~PgStorage() override;

  // Each transaction's times are the server's clock (Transaction::now()).
  void transact(const std::function<void(Transaction&)>& work) override;
  bool answers(int seconds) override;
  // Measured at every transaction's start, and at open.
  std::optional<double> clockSkew() const override;

 private:
  using Clock = std::chrono::steady_clock;
  PgStorage(std::string url, PgSettings settings)
      : url_(std::move(url)), settings_(std::move(settings)), free_(settings_.connections) {}
  // A connection that answers, from the pool or made now; StorageFailure when none can be
  // had by `deadline`.
  pg_conn* take(Clock::time_point deadline);
  void giveBack(pg_conn* connection, bool dropped);
  // The server's clock `server` as read between `sent` and `received` (this machine's).
  void noteSkew(double server, double sent, double received);

  std::string url_;
  PgSettings settings_;
  std::atomic<double> skew_{0};
  std::atomic<bool> measured_{false};
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  int free_;  // connections that may still be taken (idle or not yet made)
};

// `url` with any password in it written as "***", for messages.
std::string withoutPassword(const std::string& url);

}  // namespace mivo::accounts
