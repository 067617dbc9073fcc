// The bridge's message handling: any message gets the usual answer or none, and the bridge
// still answers a good call afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for the whole run, so state that one message leaves behind
  // meets the next.
  static mivo::host::Bridge* bridge = [] {
    auto* made = new mivo::host::Bridge;
    made->bind("none", mivo::host::makeBoundFunction([] {}));
    made->bind("echo", mivo::host::makeBoundFunction([](const std::string& text) { return text; }));
    made->bind("join", mivo::host::makeBoundFunction(
                           [](const std::string& a, const std::string& b) { return a + b; }));
    made->bind("count", mivo::host::makeBoundFunction([] { return std::int64_t{7}; }));
    return made;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // No answer is accepted as well; only an answer with another opening aborts.
  if (const auto answer = bridge->handleMessage(text)) {
    if (!answer->starts_with("window._rpc[")) std::abort();
  }
  // "count" has a fixed result, so the full answer can be compared. A missing answer compares
  // unequal and aborts too.
  if (bridge->handleMessage(R"({"id":1,"method":"count","params":[]})") !=
      "window._rpc[1].resolve(7); window._rpc[1] = undefined") {
    std::abort();
  }
  return 0;
}
