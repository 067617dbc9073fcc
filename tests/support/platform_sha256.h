// The platform's own SHA-256 (BCrypt under Wine, OpenSSL natively), for tests that need
// the digest of what they serve.
#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/win32/bcrypt_signature.h"
#else
#include "platform/posix/openssl_signature.h"
#endif

namespace mivo::testing {

#ifdef _WIN32
inline constexpr auto kStartSha256 = &platform::win32::startBcryptSha256;
#else
inline constexpr auto kStartSha256 = &platform::startOpensslSha256;
#endif

inline std::string hexOf(const platform::Sha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

inline std::string sha256Hex(std::string_view bytes) {
  auto hash = kStartSha256();
  hash->add(bytes);
  return hexOf(hash->finish().value());
}

}  // namespace mivo::testing
