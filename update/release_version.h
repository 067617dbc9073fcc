// A launcher version: three decimal numbers, "X.Y.Z", compared number by number.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::update {

struct ReleaseVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;

  auto operator<=>(const ReleaseVersion&) const = default;
  std::string text() const;
};

// "X.Y.Z": each part one to nine digits, no sign, no leading zero (but "0"); nothing else.
std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text);

}  // namespace mivo::update
