// The updater's state file as a damaged disk or a curious player may leave it: whatever it
// holds, no crash, and what is read back is exactly what writing it again would give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/update_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mivo::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  locationKey(text);
  const auto state = decodeUpdateState(text);
  if (!state) return 0;
  const auto again = decodeUpdateState(encodeUpdateState(*state));
  if (!again || !(*again == *state)) std::abort();
  if (state->trial && (state->trial->previous.empty() || state->trial->starts < 0)) std::abort();
  return 0;
}
