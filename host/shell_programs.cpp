/*
 * Recognises web addresses and passes text to the Windows URL handler; openWithUrlHandler() does
 * not look at the text, so isWebAddress() has to come first.
 */
#include "host/shell_programs.h"

#include "platform/ascii_case.h"

namespace mivo::host {

bool isWebAddress(std::string_view text) {
  // A scheme and something after it.
  const auto startsWith = [text](std::string_view scheme) {
    return text.size() > scheme.size() && platform::startsWithIgnoringAsciiCase(text, scheme);
  };
  return startsWith("http://") || startsWith("https://");
}

void openWithUrlHandler(platform::ProcessStarter& processes, const std::string& text) {
  processes.startFromPath("rundll32.exe", {"url.dll,FileProtocolHandler", text});
}

}  // namespace mivo::host
