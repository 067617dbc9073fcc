/*
 * Hands out the update keys and manifest address from the build settings.
 */
#include "host/update_channel.h"

#include "mivo/build_settings.h"

namespace mivo::host {

UpdateChannel builtInUpdateChannel() {
  return {build::kUpdateKeys, build::kUpdateUrl};
}

}  // namespace mivo::host
