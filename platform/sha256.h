// The hashing port: SHA-256 over bytes that arrive piece by piece (a download as it
// streams), by the platform's own cryptography.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace mivo::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void add(std::string_view bytes) = 0;
  // The digest of everything added, once; none when the platform's hashing failed.
  virtual std::optional<Sha256Digest> finish() = 0;
};

}  // namespace mivo::platform
