// The path joins: elements separated by NUL in the input. Cleaning a cleaned path changes
// nothing, and a relative path never comes out with a volume.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_join.h"

namespace {

// ASCII letters only: "c:" and "C:x" count, "1:" and a lone "c" do not.
bool hasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Takes at most three parts and drops what follows the third NUL: "a\0b\0c\0d" gives a, b and c.
  // An empty input still pushes one empty part, and the next loop fills up to three.
  while (parts.size() < 3) {
    const std::size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (parts.size() < 3) parts.emplace_back();

  const std::string windows = mivo::platform::windowsPathJoin({parts[0], parts[1], parts[2]});
  // A join must come out already clean. An empty result is exempt, whatever cleaning makes of it.
  if (mivo::platform::windowsCleanPath(windows) != windows && !windows.empty()) std::abort();
  const std::string cleaned = mivo::platform::windowsCleanPath(input);
  if (mivo::platform::windowsCleanPath(cleaned) != cleaned) std::abort();
  // Compares with the raw input, NULs included, not with the split parts.
  if (hasDrive(cleaned) && !hasDrive(input)) std::abort();

  const std::string posix = mivo::platform::posixPathJoin({parts[0], parts[1], parts[2]});
  if (mivo::platform::posixCleanPath(posix) != posix && !posix.empty()) std::abort();
  return 0;
}
