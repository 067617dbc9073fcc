// The signature port over Windows' own CNG (bcrypt.dll): no library of our own.
#pragma once

#include "platform/signature.h"

namespace mivo::platform::win32 {

class BcryptSignatureVerifier final : public SignatureVerifier {
 public:
  bool verifyP256Sha256(std::span<const std::uint8_t> point, std::string_view message,
                        std::span<const std::uint8_t> signature) const override;
};

}  // namespace mivo::platform::win32
