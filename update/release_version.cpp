/*
 * Cuts a version text at its first two dots, holds each piece to one strict decimal form, and
 * writes versions back in that form, so an accepted text round-trips exactly.
 */
#include "update/release_version.h"

namespace mivo::update {
namespace {

std::optional<unsigned> part(std::string_view digits) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow a 32-bit unsigned.
  if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

std::string ReleaseVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text) {
  const std::size_t first = text.find('.');
  const std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto major = part(text.substr(0, first));
  const auto minor = part(text.substr(first + 1, second - first - 1));
  const auto patch = part(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return ReleaseVersion{*major, *minor, *patch};
}

}  // namespace mivo::update
