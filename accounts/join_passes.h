// Join passes: the launcher asks for one when the player presses Play (POST /api/auth/join,
// with the kept sign-in's token and the player name); the game server checks it when the
// player connects (POST /api/server/join-check, with one of its keys), once.
//
// A player name belongs to one account (player_names): a pass is found by the name's holder,
// and only for that name.
//
// The address rule: a pass is given for the launcher's address as the service sees it. A
// check from that same address (IPv4 also written as IPv6) matches for the pass's whole
// life; by default no other address does. An operator behind a carrier's NAT pool may let
// another address match within --join-other-address-seconds of the pass being given; the
// answer says which ("address": "same" or "other").
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::accounts {

// Passes given, checks that found one, checks that did not, and checks refused for their
// server key (a game server misconfigured, or someone guessing: never a missing pass).
struct JoinCounts {
  std::atomic<std::uint64_t> given{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> missed{0};
  std::atomic<std::uint64_t> keyRefused{0};
};

// The game servers' keys (--server-keys-file): one a line; blank lines and lines starting
// with '#' are skipped. Kept as hashes; compared in constant time.
class ServerKeys {
 public:
  // The keys of `file`, or none with the reason.
  static std::shared_ptr<const ServerKeys> read(const std::string& file, std::string& why);
  // False with the reason when the file cannot be read, others than its owner may read it,
  // or it holds a key shorter than 32 characters.
  bool load(const std::string& file, std::string& why);
  // True when `authorization` is "Bearer <one of the keys>".
  bool accepts(std::string_view authorization) const;
  bool empty() const { return hashes_.empty(); }
  std::size_t size() const { return hashes_.size(); }

 private:
  std::vector<std::string> hashes_;
};

// The keys in force: replaced whole when the file is read again (SIGHUP), while checks
// that began with the old ones finish with them.
class KeyRing {
 public:
  std::shared_ptr<const ServerKeys> current() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  void replace(std::shared_ptr<const ServerKeys> keys) {
    std::lock_guard lock(mutex_);
    keys_ = std::move(keys);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ServerKeys> keys_ = std::make_shared<ServerKeys>();
};

// A player name a pass may carry: 1 to 64 bytes, no control characters.
bool isPlayerName(std::string_view name);

}  // namespace mivo::accounts
