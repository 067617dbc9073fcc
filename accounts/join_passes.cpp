/*
 * Loads the game servers' keys as hashes, checks an Authorization header against them, and judges
 * which player names a pass may carry.
 */
#include "accounts/join_passes.h"

#include <sstream>

#include "accounts/secrets.h"

namespace mivo::accounts {

// Adds to hashes_ as it goes, so a failure midway leaves the earlier keys in; read() drops the
// whole object then.
bool ServerKeys::load(const std::string& file, std::string& why) {
  const auto text = readPrivateFile(file, why);
  if (!text) return false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    // Trailing blanks and the \r of CRLF files would otherwise change the hash; leading blanks
    // stay part of the key.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    if (line.empty() || line.front() == '#') continue;
    if (line.size() < 32) {
      why = "a key in " + file + " is shorter than 32 characters";
      return false;
    }
    hashes_.push_back(secretHash(line));
  }
  if (hashes_.empty()) {
    why = file + " holds no key";
    return false;
  }
  return true;
}

std::shared_ptr<const ServerKeys> ServerKeys::read(const std::string& file, std::string& why) {
  auto keys = std::make_shared<ServerKeys>();
  if (!keys->load(file, why)) return nullptr;
  return keys;
}

bool ServerKeys::accepts(std::string_view authorization) const {
  constexpr std::string_view kScheme = "Bearer ";
  if (!authorization.starts_with(kScheme)) return false;
  const std::string hash = secretHash(authorization.substr(kScheme.size()));
  // Every key is compared, whichever matches.
  bool accepted = false;
  // |= does not stop at a match, so the time taken does not tell which key fitted.
  for (const std::string& key : hashes_) accepted |= sameHash(key, hash);
  return accepted;
}

bool isPlayerName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace mivo::accounts
