// The account service's request gate: any bytes up to the first blank line are judged or
// refused, never a crash; what passes names a body within the limit. And the client key
// read from a proxy's header lines is an address or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/client_address.h"
#include "accounts/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t blank = text.find("\r\n\r\n");
  if (blank != std::string_view::npos) {
    const mivo::accounts::HeadLimits limits;
    const auto verdict = mivo::accounts::judgeHead(text.substr(0, blank + 4), limits);
    if (verdict.status == 0 && verdict.bodyLength > limits.bodyBytes) std::abort();
    if (verdict.status != 0 && (verdict.status < 400 || verdict.status > 499)) std::abort();
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size() && lines.size() < 8) {
    const std::size_t end = text.find('\n', at);
    lines.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  const std::string forwarded = mivo::accounts::forwardedAddress(lines);
  const std::string key = mivo::accounts::clientKey(forwarded);
  if (key.find_first_of(" ,\r\n") != std::string::npos) std::abort();
  // The address a join pass is given for: an address or nothing, written once for all.
  const std::string plain = mivo::accounts::plainAddress(forwarded);
  if (plain.find_first_of(" ,[]\r\n") != std::string::npos) std::abort();
  if (!plain.empty() && mivo::accounts::plainAddress(plain) != plain) std::abort();
  if (plain.empty() != key.empty()) std::abort();
  return 0;
}
