// The Windows command-line quoting: items separated by NUL in the input, joined into a
// command line and split again by the documented CommandLineToArgvW rules (written out
// below), must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace {

// CommandLineToArgvW: the program name runs to the next space or tab, or in quotes to
// the closing quote, without escapes. Then arguments are separated by spaces and tabs
// outside quotes; 2n backslashes before a quote are n backslashes and the quote toggles
// quoting; 2n+1 backslashes before a quote are n backslashes and a literal quote;
// backslashes before anything else are literal; a quote right after a closing quote
// inside a quoted part is a literal quote.
std::vector<std::string> splitLikeCommandLineToArgv(std::string_view line) {
  std::vector<std::string> items;
  std::size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  items.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string item;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          item.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            item += '"';
            ++i;
          }
        } else {
          item.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        ++i;
        if (quoted && i < line.size() && line[i] == '"') {
          item += '"';
          ++i;
          continue;
        }
        quoted = !quoted;
        continue;
      }
      item += c;
      ++i;
    }
    items.push_back(item);
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> items = {"C:\\Program Files\\RAGE MP\\ragemp_v.exe"};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    items.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (splitLikeCommandLineToArgv(mivo::platform::windowsCommandLine(items)) != items) {
    std::abort();
  }
  return 0;
}
