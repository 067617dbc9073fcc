// Strict base64 (RFC 4648, standard alphabet, with padding): anything else is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mivo::update {

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace mivo::update
