// The signature port over OpenSSL's libcrypto.
#pragma once

#include "platform/signature.h"

namespace mivo::platform {

class OpensslSignatureVerifier final : public SignatureVerifier {
 public:
  bool verifyP256Sha256(std::span<const std::uint8_t> point, std::string_view message,
                        std::span<const std::uint8_t> signature) const override;
};

}  // namespace mivo::platform
