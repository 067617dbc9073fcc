// The account service's secrets, through libsodium: argon2id password hashes, six-digit
// codes, session tokens, the hashes codes and tokens are stored as, and the files secrets
// are read from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::accounts {

// Starts libsodium, reads the server's secret from `secretFile` (32 random bytes, made
// readable by its owner only when missing) and makes the hash that unknown addresses are
// checked against. False with the reason when any of it cannot be done: the service then
// does not run.
bool startSecrets(const std::string& secretFile, std::string& why);

// argon2id, as libsodium's string; none when it cannot run (out of memory).
std::optional<std::string> hashPassword(std::string_view password);

enum class PasswordCheck { kMatches, kDiffers, kCannotRun };
PasswordCheck checkPassword(const std::string& hash, std::string_view password);
// Costs what a real check costs, for an address that has no account: kDiffers, or
// kCannotRun when argon2id could not run.
PasswordCheck checkAgainstNothing(std::string_view password);
// argon2id computations running now (at most one per core; the rest wait).
int passwordChecksRunning();

std::string newCode();   // six digits from the system's CSPRNG
std::string newToken();  // 32 random bytes, base64url without padding
// A code as stored: BLAKE2b keyed with the server's secret over the address and the code,
// so that a copy of the database alone does not give the codes away.
std::string codeHash(std::string_view email, std::string_view code);
// A session token as stored (BLAKE2b, 32 bytes, hex): the token is 32 random bytes, so
// its hash needs no key.
std::string secretHash(std::string_view secret);
bool sameHash(const std::string& a, const std::string& b);  // in constant time
// The robot check's challenge signature: BLAKE2b keyed with the server's secret over the
// challenge's text (16 bytes, hex), so that the service keeps no state for a challenge
// until it is used.
std::string challengeSignature(std::string_view text);

// A code as the outbox keeps it until its mail has gone: sealed (XSalsa20-Poly1305) with a
// key derived from the server's secret, so that every instance sharing the secret can send
// it and a copy of the database alone does not give it away; hex. Opening gives none for
// text that was not sealed with this secret, or was changed.
std::string sealForOutbox(std::string_view text);
std::optional<std::string> openFromOutbox(std::string_view sealedHex);

// The whole of `path`, refused (with the reason) when others than its owner may read it.
std::optional<std::string> readPrivateFile(const std::string& path, std::string& why);

}  // namespace mivo::accounts
