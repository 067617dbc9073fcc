/*
 * Walks a request head once, line by line, and turns it into a Verdict: status 0 with the body's
 * length, or the first refusal met. Each header line is counted, checked for shape and then
 * compared with the three body-related names, while the method and the body limit are weighed only
 * after the loop, once all header lines have been seen. No state is kept between calls.
 */
#include "accounts/request_head.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace mivo::accounts {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, so bytes above 127 go through unsigned char
           // first.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

Verdict refusal(int status, const char* reason, const char* message) {
  return {status, reason, message, 0};
}

}  // namespace

Verdict judgeHead(std::string_view head, const HeadLimits& limits) {
  std::size_t lines = 0;
  std::optional<std::size_t> length;
  std::size_t at = head.find("\r\n") + 2;  // past the request line
  const std::string_view requestLine = head.substr(0, at - 2);
  // The first LF must be the one ending the first CRLF. For "GET / HTTP/1.1\r\n" `at` is 16 and
  // the LF stands at 15; a bare LF earlier in the line gives a smaller index and 400.
  if (head.find('\n') != at - 1) return refusal(400, "Bad Request", "Неверный запрос");
  while (at < head.size()) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    if (line.empty()) break;
    if (++lines > limits.headerLines) {
      return refusal(431, "Request Header Fields Too Large", "Слишком много заголовков");
    }
    const std::size_t colon = line.find(':');
    // A space is no token character, so "Host : x" and continuation lines starting with a blank
    // are refused too.
    if (colon == 0 || colon == std::string_view::npos || line.find('\n') != std::string_view::npos ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenChar)) {
      return refusal(400, "Bad Request", "Неверный запрос");
    }
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (equalsIgnoringCase(name, "Content-Encoding")) {
      return refusal(415, "Unsupported Media Type", "Сжатое тело запроса не принимается");
    }
    if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      return refusal(411, "Length Required", "Нужна длина тела запроса (Content-Length)");
    }
    if (equalsIgnoringCase(name, "Content-Length")) {
      // A second Content-Length is refused even when it repeats the first. Nine digits at most
      // (999999999) keep stoul from overflowing.
      if (length || value.empty() || value.size() > 9 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return refusal(400, "Bad Request", "Неверный запрос");
      }
      length = static_cast<std::size_t>(std::stoul(std::string(value)));
    }
  }
  const std::string_view method = requestLine.substr(0, requestLine.find(' '));
  const bool takesBody = method == "POST" || method == "PUT" || method == "PATCH";
  if (takesBody && !length) {
    return refusal(411, "Length Required", "Нужна длина тела запроса (Content-Length)");
  }
  // Applies to every method, so a GET that declares a length is held to it too. With the default
  // limit 16384 passes and 16385 gets 413.
  if (length && *length > limits.bodyBytes) {
    return refusal(413, "Payload Too Large", "Слишком большой запрос");
  }
  return {0, "", "", length.value_or(0)};
}

}  // namespace mivo::accounts
