// The account service's secrets, through libsodium: argon2id password hashes, six-digit
// codes, session tokens, and the hashes codes and tokens are stored as.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::accounts {

// False when libsodium cannot start (no randomness): the service then does not run.
bool startSecrets();

// argon2id (libsodium's interactive cost: 2 passes, 64 MiB), as libsodium's string.
std::optional<std::string> hashPassword(std::string_view password);
bool passwordMatches(const std::string& hash, std::string_view password);
// Costs what a real check costs, for an address that has no account: the same time.
void checkAgainstNothing(std::string_view password);

std::string newCode();   // six digits from the system's CSPRNG
std::string newToken();  // 32 random bytes, base64url without padding
// A hash to store a code or a token by (BLAKE2b, 32 bytes, hex): never the secret itself.
std::string secretHash(std::string_view secret);
bool sameHash(const std::string& a, const std::string& b);  // in constant time

}  // namespace mivo::accounts
