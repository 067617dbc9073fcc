// The robot check's solutions as a client sends them ("<challenge>\n<nonce>"): any text is
// judged, never a crash; nothing the fuzzer writes gets past the signature; and a challenge
// the service made is solved by exactly the nonces written as plain decimal numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "accounts/challenge.h"
#include "accounts/secrets.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

bool plainDecimal(std::string_view text) {
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    std::string why;
    return mivo::accounts::startSecrets("/tmp/mivo-fuzz-robot-check.secret", why);
  }();
  if (!started) std::abort();
  using mivo::accounts::ProofCheck;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t line = text.find('\n');
  const std::string_view challenge = text.substr(0, line);
  const std::string_view nonce = line == std::string_view::npos ? "" : text.substr(line + 1);

  const auto given = mivo::accounts::checkProof(challenge, nonce, 0, kNow);
  if (given.check != ProofCheck::kMalformed && given.check != ProofCheck::kForged) std::abort();

  const auto made = mivo::accounts::newChallenge(0, kNow);
  const auto solved = mivo::accounts::checkProof(made.text, nonce, 0, kNow);
  if ((solved.check == ProofCheck::kSolved) != plainDecimal(nonce)) std::abort();
  if (solved.check != ProofCheck::kSolved && solved.check != ProofCheck::kMalformed) std::abort();
  return 0;
}
