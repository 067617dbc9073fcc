#include "accounts/secrets.h"

#include <sodium.h>

#include <cstdio>
#include <mutex>

namespace mivo::accounts {
namespace {

// Argon2id's cost, chosen with bench/accounts_signin.mjs: 2 passes over 32 MiB, about 75 ms
// a check on this project's 2-core machines (libsodium's "interactive" 64 MiB took about
// 150 ms); above OWASP's floor of 19 MiB and 2 passes. Each hash names its own cost, so a
// later change keeps older passwords working.
const unsigned long long kOpsLimit = 2;
const std::size_t kMemLimit = 32 * 1024 * 1024;

std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

}  // namespace

bool startSecrets() {
  return sodium_init() >= 0;
}

std::optional<std::string> hashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), kOpsLimit, kMemLimit) != 0) {
    return std::nullopt;  // out of memory
  }
  return std::string(hash);
}

bool passwordMatches(const std::string& hash, std::string_view password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void checkAgainstNothing(std::string_view password) {
  static const std::string nothing =
      hashPassword("a password that belongs to no account").value_or("");
  passwordMatches(nothing, password);
}

std::string newCode() {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
  return digits;
}

std::string newToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

std::string secretHash(std::string_view secret) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                     secret.size(), nullptr, 0);
  return hex(digest, sizeof digest);
}

bool sameHash(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mivo::accounts
