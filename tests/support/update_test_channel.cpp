// The update channel of the tests' launchers: the tests' own key and a manifest on a
// loopback server, both given by the build (see tests/CMakeLists.txt).
#include "host/update_channel.h"

namespace mivo::host {

UpdateChannel builtInUpdateChannel() {
  return {MIVO_TEST_UPDATE_KEY, MIVO_TEST_UPDATE_URL};
}

}  // namespace mivo::host
