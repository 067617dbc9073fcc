// The runtime source of a test build: a stand-in bootstrapper on a loopback port, signed
// by the tests' own signer.
#include "host/webview2/runtime_source.h"

namespace mivo::host::win32 {

RuntimeSource builtInRuntimeSource() {
  return {MIVO_TEST_RUNTIME_URL, MIVO_TEST_RUNTIME_SIGNER};
}

}  // namespace mivo::host::win32
