/*
 * Returns the bootstrapper's address and expected signer from the build settings.
 */
#include "host/webview2/runtime_source.h"

#include "mivo/build_settings.h"

namespace mivo::host::win32 {

RuntimeSource builtInRuntimeSource() {
  return {build::kRuntimeBootstrapperUrl, build::kRuntimeSigner};
}

}  // namespace mivo::host::win32
