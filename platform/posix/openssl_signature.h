// The signature and hashing ports over OpenSSL's libcrypto.
#pragma once

#include <memory>

#include "platform/sha256.h"
#include "platform/signature.h"

namespace mivo::platform {

class OpensslSignatureVerifier final : public SignatureVerifier {
 public:
  bool verifyP256Sha256(std::span<const std::uint8_t> point, std::string_view message,
                        std::span<const std::uint8_t> signature) const override;
};

// A fresh SHA-256; null when libcrypto cannot give one.
std::unique_ptr<Sha256> startOpensslSha256();

}  // namespace mivo::platform
