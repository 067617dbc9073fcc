// Where this executable gets the WebView2 Runtime's installer, and whose signature it must
// carry. A translation unit of its own, linked into the executable, so that a test build
// of the very same launcher can name a source of its own.
#pragma once

#include <string_view>

namespace mivo::host::win32 {

struct RuntimeSource {
  std::string_view bootstrapperUrl;
  std::string_view signer;
};

RuntimeSource builtInRuntimeSource();

}  // namespace mivo::host::win32
