// The update manifest as a hostile web host may serve it. The signature check is taken as
// passed, so that the signed text's reading is reached too: whatever arrives, no crash,
// and an offer only ever for a newer version, an allowed address and a bounded file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/base64.h"
#include "update/manifest.h"

namespace {

// Believes every signature: what a stolen key would let through is still checked.
class AnySignature final : public mivo::platform::SignatureVerifier {
 public:
  bool verifyP256Sha256(std::span<const std::uint8_t>, std::string_view,
                        std::span<const std::uint8_t>) const override {
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mivo::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decodeBase64(text);
  parseReleaseVersion(text);
  isAllowedUpdateUrl(text);
  parseUtcTime(text);
  const TrustedKey keys[] = {{{0x04}, "0000000000000000"}};
  const ReleaseVersion running{0, 1, 0};
  // 2030-01-01, a serial seen before and a rollout number in the middle.
  const ManifestExpectations expected{keys, running, kUpdatePlatform, 1893456000, 3, 50};
  const ManifestCheck check = checkManifest(text, expected, AnySignature());
  if (check.offer) {
    if (!(check.offer->version > running) || check.offer->size == 0 ||
        check.offer->size > kMaxUpdateBytes || !isAllowedUpdateUrl(check.offer->url) ||
        !check.refusal.empty() || !check.acceptedSerial || *check.acceptedSerial < 3) {
      std::abort();
    }
  } else if (check.refusal.empty()) {
    std::abort();
  }
  return 0;
}
