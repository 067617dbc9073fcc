// How deeply a JSON text nests, checked by a plain scan before any parser or copy that
// recurses sees it: hostile input with thousands of nested arrays is refused up front.
#pragma once

#include <cstddef>
#include <string_view>

namespace mivo::platform {

// Far above anything the launcher's own messages and files use.
inline constexpr std::size_t kMaxJsonNesting = 64;

// False when arrays and objects open deeper than `limit` anywhere in `text` (brackets
// inside strings do not count). Says nothing about whether the text is valid JSON.
bool jsonNestingWithin(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace mivo::platform
