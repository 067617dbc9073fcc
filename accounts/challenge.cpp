/*
 * Makes and checks the robot check's challenges without storing them. The text carries its own
 * expiry, difficulty and salt, and the signature over these lets checkProof rely on them when they
 * come back. The caller has to record the salt of a solved proof, since nothing here remembers
 * one.
 */
#include "accounts/challenge.h"

#include <sodium.h>

#include <charconv>
#include <vector>

#include "accounts/secrets.h"

namespace mivo::accounts {
namespace {

// Empty parts are kept, so the count is the number of dots plus one: "a..b" gives three. The parts
// are views into `text` and must not outlive it.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Lower case only, as sodium_bin2hex writes it.
bool isHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Plain decimal digits only (no sign, no leading zeros but for "0" itself).
template <typename Number>
bool decimal(std::string_view text, Number& value) {
  // 18 digits always fit 64 bits; for a smaller Number from_chars reports the overflow.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

}  // namespace

// `bits` must be 0 to 256. For 19, two whole bytes must be 0, then digest[2] >> 5 leaves its top
// three bits. Testing bits == 0 first keeps 256 from reading past the digest.
bool hasLeadingZeroBits(std::string_view text, int bits) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  int byte = 0;
  for (; bits >= 8; bits -= 8) {
    if (digest[byte++] != 0) return false;
  }
  return bits == 0 || (digest[byte] >> (8 - bits)) == 0;
}

Challenge newChallenge(int difficulty, std::int64_t now, std::int64_t lifetime) {
  unsigned char salt[16];
  randombytes_buf(salt, sizeof salt);
  char saltHex[2 * sizeof salt + 1];
  sodium_bin2hex(saltHex, sizeof saltHex, salt, sizeof salt);
  Challenge challenge;
  challenge.difficulty = difficulty;
  challenge.expires = now + lifetime;
  const std::string signedPart =
      std::to_string(challenge.expires) + "." + std::to_string(difficulty) + "." + saltHex;
  challenge.text = signedPart + "." + challengeSignature(signedPart);
  return challenge;
}

Proof checkProof(std::string_view challenge, std::string_view nonce, int difficulty,
                 std::int64_t now) {
  Proof proof;
  const auto parts = fields(challenge);
  std::int64_t expires = 0;
  int madeFor = 0;
  std::uint64_t nonceValue = 0;
  if (parts.size() != 4 || !decimal(parts[0], expires) || !decimal(parts[1], madeFor) ||
      madeFor > kMaxDifficulty || !isHex(parts[2], 32) || !isHex(parts[3], 32) ||
      !decimal(nonce, nonceValue)) {
    return proof;
  }
  // Cuts off the last 33 characters, the dot and the 32 hex digits of the signature.
  const std::string_view signedPart = challenge.substr(0, challenge.size() - 33);
  if (!sameHash(challengeSignature(signedPart), std::string(parts[3]))) {
    proof.check = ProofCheck::kForged;
    return proof;
  }
  // Filled in only once the signature matches; malformed and forged proofs leave the salt empty.
  proof.salt = std::string(parts[2]);
  proof.expires = expires;
  // The second of expiry itself is already too late.
  if (expires <= now) {
    proof.check = ProofCheck::kExpired;
  } else if (madeFor < difficulty) {
    proof.check = ProofCheck::kTooEasy;
  } else if (!hasLeadingZeroBits(std::string(challenge) + ":" + std::string(nonce), madeFor)) {
    proof.check = ProofCheck::kNotSolved;
  } else {
    proof.check = ProofCheck::kSolved;
  }
  return proof;
}

}  // namespace mivo::accounts
