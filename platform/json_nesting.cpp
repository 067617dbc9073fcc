/*
 * Tracks bracket depth in one pass with a counter and an in-string flag, without recursion, and
 * stops at the first bracket past the limit.
 */
#include "platform/json_nesting.h"

namespace mivo::platform {

bool jsonNestingWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character is text, whatever it is
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // An unmatched closing bracket leaves the depth at 0, where the unsigned counter would
        // otherwise wrap.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace mivo::platform
