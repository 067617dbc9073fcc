// The signature and hashing ports over Windows' own CNG (bcrypt.dll): no library of our own.
#pragma once

#include <memory>

#include "platform/sha256.h"
#include "platform/signature.h"

namespace mivo::platform::win32 {

class BcryptSignatureVerifier final : public SignatureVerifier {
 public:
  bool verifyP256Sha256(std::span<const std::uint8_t> point, std::string_view message,
                        std::span<const std::uint8_t> signature) const override;
};

// A fresh SHA-256 (CNG's incremental hash); null when CNG cannot give one.
std::unique_ptr<Sha256> startBcryptSha256();

}  // namespace mivo::platform::win32
