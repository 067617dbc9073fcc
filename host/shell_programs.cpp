#include "host/shell_programs.h"

#include "platform/text_encoding.h"

namespace mivo::host {
namespace {

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string trimUnicodeSpace(std::string_view text) {
  // Walk the valid sequences; a byte that starts none is not white space.
  std::size_t first = text.size();
  std::size_t end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = 0;
    std::size_t length = platform::validUtf8SequenceLength(text.substr(at), c);
    const bool space = length > 0 && isUnicodeSpace(c);
    if (length == 0) length = 1;
    if (!space) {
      if (first == text.size()) first = at;
      end = at + length;
    }
    at += length;
  }
  if (first == text.size()) return {};
  return std::string(text.substr(first, end - first));
}

void openWithUrlHandler(platform::ProcessStarter& processes, const std::string& text) {
  processes.startFromPath("rundll32.exe", {"url.dll,FileProtocolHandler", text});
}

std::string folderFromPickerRun(const std::optional<platform::ProgramRun>& run) {
  if (!run || run->exitStatus != 0) return {};
  return trimUnicodeSpace(run->standardOutput);
}

std::string selectFolderWithPowerShell(platform::ProcessStarter& processes) {
  std::string script(kUtf8OutputPrefix);
  script += kFolderPickerScript;
  return folderFromPickerRun(
      processes.runFromPath("powershell", {"-NoProfile", "-Command", script}));
}

}  // namespace mivo::host
