/*
 * Stateless checks and rewrites of the text a request carries. User names and passwords are
 * decoded by codePoints, so their minimum lengths count characters rather than bytes, and
 * ill-formed UTF-8 is refused. normalisedEmail and usernameKey return rewritten text, so that
 * spellings differing only in case compare equal. A registration passes these checks before its
 * challenge is used up, so a mistyped field does not cost the client its proof.
 */
#include "accounts/account_rules.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace mivo::accounts {
namespace {

// Code points of `text`, or none when it is not UTF-8.
std::optional<std::u32string> codePoints(std::string_view text) {
  // Empty text gives an empty string, not none, so isDisplayText accepts it.
  std::u32string points;
  while (!text.empty()) {
    char32_t point = 0;
    const std::size_t length = platform::validUtf8SequenceLength(text, point);
    if (length == 0) return std::nullopt;
    points.push_back(point);
    text.remove_prefix(length);
  }
  return points;
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> normalisedEmail(std::string_view text) {
  if (text.size() < 3 || text.size() > 254) return std::nullopt;
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view domain = text.substr(at + 1);
  // The size test comes first, so front() and back() never see an empty domain. The shortest
  // domain that passes is like "b.c".
  if (domain.size() < 3 || domain.find('.') == std::string_view::npos || domain.front() == '.' ||
      domain.back() == '.' || domain.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string email;
  for (const char c : text) {
    // Unsigned, because where char is signed the bytes of non-ASCII letters would be negative and
    // fail the control-character test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '<' || c == '>' || c == ',' || c == ';' ||
        c == '\\') {
      return std::nullopt;
    }
    email += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Bytes from 0x80 up pass the loop unchecked; here they must form valid UTF-8.
  if (!codePoints(email)) return std::nullopt;
  return email;
}

bool isValidUsername(std::string_view text) {
  const auto points = codePoints(text);
  if (!points || points->size() < 3 || points->size() > 24) return false;
  return std::all_of(points->begin(), points->end(), [](char32_t c) {
    const bool asciiLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // Letters beyond ASCII: Latin-1 letters, Latin Extended, Greek, Cyrillic (the
    // alphabets players here write their names in); no symbols, no spaces.
    const bool otherLetter = (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
                             (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x4FF);
    return asciiLetter || digit || otherLetter || c == '_' || c == '-' || c == '.';
  });
}

bool isDisplayText(std::string_view text) {
  const auto points = codePoints(text);
  if (!points) return false;
  for (const char32_t point : *points) {
    if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return false;
  }
  return true;
}

bool isValidPassword(std::string_view text) {
  const auto points = codePoints(text);
  // The minimum is in code points, the maximum in bytes: eight Cyrillic letters pass as 16 bytes.
  return points && points->size() >= 8 && text.size() <= 1024;
}

bool isValidBirthDate(std::string_view text, std::string_view today) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // With all eight positions known to be digits, std::stoi below cannot throw.
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!isAsciiDigit(text[i])) return false;
  }
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const int month = std::stoi(std::string(text.substr(5, 2)));
  const int day = std::stoi(std::string(text.substr(8, 2)));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month's range is tested before it indexes kDays. February gains a day in leap years:
  // 2000-02-29 passes, 1900-02-29 does not.
  if (year < 1900 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && leap)) {
    return false;
  }
  // Zero-padded, year first, so text order is date order; today itself is refused.
  return text < today;  // same shape: compared as text
}

std::string usernameKey(const std::string& username) {
  std::string key;
  for (std::size_t i = 0; i < username.size(); ++i) {
    const auto c = static_cast<unsigned char>(username[i]);
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xD0 && i + 1 < username.size()) {
      const auto next = static_cast<unsigned char>(username[i + 1]);
      if (next >= 0x90 && next <= 0x9F) {  // А-П -> а-п
        key += static_cast<char>(0xD0);
        // И is D0 98 and becomes D0 B8.
        key += static_cast<char>(next + 0x20);
      } else if (next >= 0xA0 && next <= 0xAF) {  // Р-Я -> р-я
        // The lower-case half continues under another lead byte: Р, D0 A0, becomes р, D1 80.
        key += static_cast<char>(0xD1);
        key += static_cast<char>(next - 0x20);
      } else if (next == 0x81) {  // Ё -> ё
        key += static_cast<char>(0xD1);
        key += static_cast<char>(0x91);
      } else {
        key += static_cast<char>(c);
        key += static_cast<char>(next);
      }
      // The second byte was consumed with its lead byte.
      ++i;
    } else {
      key += static_cast<char>(c);
    }
  }
  return key;
}

}  // namespace mivo::accounts
