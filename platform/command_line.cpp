#include "platform/command_line.h"

namespace mivo::platform {

std::string quoteWindowsArgument(std::string_view item) {
  if (item.empty()) return "\"\"";
  const bool hasSpace = item.find_first_of(" \t") != std::string_view::npos;
  const bool needsEscapes = item.find_first_of("\"\\") != std::string_view::npos;
  if (!hasSpace && !needsEscapes) return std::string(item);
  if (!needsEscapes) return "\"" + std::string(item) + "\"";

  std::string out;
  if (hasSpace) out.push_back('"');
  std::size_t backslashes = 0;  // the run of backslashes just copied
  for (char c : item) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(backslashes + 1, '\\');  // double the run, then escape the quote
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (hasSpace) {
    out.append(backslashes, '\\');  // the closing quote must not be escaped
    out.push_back('"');
  }
  return out;
}

std::string windowsCommandLine(const std::vector<std::string>& items) {
  std::string line;
  for (const std::string& item : items) {
    if (!line.empty()) line.push_back(' ');
    line += quoteWindowsArgument(item);
  }
  return line;
}

}  // namespace mivo::platform
