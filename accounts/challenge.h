// The robot check: a proof of work of our own (no third-party service, no tracking). The
// service gives out a challenge, "<expires>.<difficulty>.<salt>.<signature>", signed with
// the server's secret; the player's page finds a nonce (decimal digits) such that
// SHA-256("<challenge>:<nonce>") starts with `difficulty` zero bits, and sends both with
// the request the check guards. A challenge is good once, until it expires.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mivo::accounts {

inline constexpr std::int64_t kChallengeSeconds = 5 * 60;  // the default lifetime
inline constexpr int kMaxDifficulty = 32;

struct Challenge {
  std::string text;
  int difficulty = 0;
  std::int64_t expires = 0;
};

// A new challenge of `difficulty` zero bits, good for `lifetime` seconds from `now`.
Challenge newChallenge(int difficulty, std::int64_t now, std::int64_t lifetime = kChallengeSeconds);

enum class ProofCheck {
  kSolved,
  kMalformed,   // not a challenge of ours, or no nonce
  kForged,      // the signature does not match
  kExpired,
  kTooEasy,     // made for a lower difficulty than the service asks now
  kNotSolved,   // the nonce does not give the zero bits
};

struct Proof {
  ProofCheck check = ProofCheck::kMalformed;
  std::string salt;         // the challenge's identity, for the used-once table
  std::int64_t expires = 0;
};

// Checks a solution; the used-once rule is the caller's (with the salt).
Proof checkProof(std::string_view challenge, std::string_view nonce, int difficulty,
                 std::int64_t now);

// True when the SHA-256 of `text` begins with `bits` zero bits.
bool hasLeadingZeroBits(std::string_view text, int bits);

}  // namespace mivo::accounts
