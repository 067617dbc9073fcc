// What the account service's request gate makes of a request head (the request line and
// the header lines, up to and including the blank line), before any of the body is read.
// Strict where HTTP leaves room for two readings: CRLF line ends only, header names that
// are tokens, one Content-Length of digits; no Content-Encoding (a body that grows when
// decoded), no Transfer-Encoding (a body without a length); a body only with its length.
#pragma once

#include <cstddef>
#include <string_view>

namespace mivo::accounts {

struct HeadLimits {
  std::size_t headerLines = 50;
  std::size_t bodyBytes = 16 * 1024;
};

struct Verdict {
  int status = 0;  // 0: take the body (bodyLength bytes) and pass it on; else refuse with it
  const char* reason = "";
  const char* message = "";  // for the player, as every refusal of the service
  std::size_t bodyLength = 0;
};

// `head` ends with "\r\n\r\n" and holds no other blank line.
Verdict judgeHead(std::string_view head, const HeadLimits& limits);

}  // namespace mivo::accounts
