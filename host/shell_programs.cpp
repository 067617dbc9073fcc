#include "host/shell_programs.h"

namespace mivo::host {

bool isWebAddress(std::string_view text) {
  const auto startsWith = [text](std::string_view scheme) {
    if (text.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

void openWithUrlHandler(platform::ProcessStarter& processes, const std::string& text) {
  processes.startFromPath("rundll32.exe", {"url.dll,FileProtocolHandler", text});
}

}  // namespace mivo::host
