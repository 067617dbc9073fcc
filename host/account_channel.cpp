// The launcher's account service: the build setting.
#include "host/account_channel.h"

#include "mivo/build_settings.h"

namespace mivo::host {

std::string_view builtInAccountUrl() { return build::kAccountUrl; }

}  // namespace mivo::host
