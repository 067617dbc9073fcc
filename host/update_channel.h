// Where this executable looks for its own updates: the operator's key and the manifest's
// address. A translation unit of its own, linked into the executable, so that a test build
// of the very same launcher can carry a channel of its own.
#pragma once

#include <string_view>

namespace mivo::host {

struct UpdateChannel {
  std::string_view keys;  // base64 of each key's point, comma-separated; empty: never updates
  std::string_view manifestUrl;
};

UpdateChannel builtInUpdateChannel();

}  // namespace mivo::host
