// Steam's KeyValues text: any text parses or is refused, never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/key_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mivo::settings::parseKeyValues(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
