// The signature port: ECDSA over P-256 with SHA-256, as the operator's update key signs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mivo::platform {

inline constexpr std::size_t kP256PointBytes = 65;      // 0x04, X, Y (uncompressed)
inline constexpr std::size_t kP256SignatureBytes = 64;  // r, s: 32 bytes each, big-endian

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  // True only when `signature` (raw r||s) is a valid signature of SHA-256(`message`) by
  // the key `point`; false for anything else, a malformed key or signature included.
  virtual bool verifyP256Sha256(std::span<const std::uint8_t> point, std::string_view message,
                                std::span<const std::uint8_t> signature) const = 0;
};

}  // namespace mivo::platform
