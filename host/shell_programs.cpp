#include "host/shell_programs.h"

namespace mivo::host {

void openWithUrlHandler(platform::ProcessStarter& processes, const std::string& text) {
  processes.startFromPath("rundll32.exe", {"url.dll,FileProtocolHandler", text});
}

}  // namespace mivo::host
