// The status document's decoding: any body gives a count, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "status/online_count.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mivo::status::decodeOnlineCount(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
