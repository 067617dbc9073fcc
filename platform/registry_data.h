// Byte formats of registry string values, shared by the Windows adapter and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::platform {

// REG_SZ data: UTF-16LE text plus one NUL code unit, 2 * (n + 1) bytes. No value for a
// text holding a NUL character, which the registry could not give back whole.
std::optional<std::vector<unsigned char>> encodeRegistryString(std::string_view utf8);

// Decodes REG_SZ / REG_EXPAND_SZ data: UTF-16LE up to the first NUL or the end; an odd
// last byte is ignored; no data gives "".
std::string decodeRegistryString(const unsigned char* data, std::size_t size);

}  // namespace mivo::platform
