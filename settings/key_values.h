// Valve's KeyValues text format, as Steam writes libraryfolders.vdf and appmanifest_*.acf:
// quoted (or bare) keys, each followed by a quoted value or by a { ... } block of more
// pairs; "\\" and "\"" escapes in quoted text; // comments to the end of the line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::settings {

struct KeyValue {
  std::string key;
  std::string value;               // a pair's text (empty for a block)
  std::vector<KeyValue> children;  // a block's pairs, in file order
  bool isBlock = false;

  // The first child named `key` (ASCII letter case ignored, as Steam does), or null.
  const KeyValue* find(std::string_view key) const;
};

// Blocks nested deeper than this make the text malformed.
inline constexpr std::size_t kMaxKeyValuesNesting = 32;

// The top-level pairs of `text`, or no value when it is malformed: an unclosed quote or
// block, a stray "}", a key without a value, nesting past the limit.
std::optional<std::vector<KeyValue>> parseKeyValues(std::string_view text);

}  // namespace mivo::settings
