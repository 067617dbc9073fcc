#include "platform/path_join.h"

#include <vector>

namespace mivo::platform {
namespace {

bool isWindowsSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isPosixSeparator(char c) {
  return c == '/';
}
bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the volume at the start of a Windows path: "C:" or "\\server\share".
std::size_t windowsVolumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) return 2;
  if (path.size() < 5 || !isWindowsSeparator(path[0]) || !isWindowsSeparator(path[1]) ||
      isWindowsSeparator(path[2]) || path[2] == '.') {
    return 0;
  }
  std::size_t serverEnd = 3;
  while (serverEnd < path.size() && !isWindowsSeparator(path[serverEnd])) ++serverEnd;
  const std::size_t shareStart = serverEnd + 1;
  if (shareStart >= path.size() || isWindowsSeparator(path[shareStart]) ||
      path[shareStart] == '.') {
    return 0;
  }
  std::size_t shareEnd = shareStart;
  while (shareEnd < path.size() && !isWindowsSeparator(path[shareEnd])) ++shareEnd;
  return shareEnd;
}

// Resolves "." and ".." among the elements of `rest` (the path after its volume) and
// writes them with `separator`. `rooted` paths cannot climb above their root.
std::string cleanElements(std::string_view rest, bool (*isSeparator)(char), char separator) {
  const bool rooted = !rest.empty() && isSeparator(rest.front());
  std::vector<std::string_view> kept;
  std::size_t leadingParents = 0;  // ".." kept at the start of a relative path
  std::size_t i = 0;
  while (i < rest.size()) {
    if (isSeparator(rest[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::string_view element = rest.substr(i, end - i);
    i = end;
    if (element == ".") continue;
    if (element == "..") {
      if (kept.size() > leadingParents) {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
        ++leadingParents;
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out;
  if (rooted) out.push_back(separator);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out.push_back(separator);
    out.append(kept[k]);
  }
  if (out.empty()) out.push_back('.');
  return out;
}

}  // namespace

std::string windowsCleanPath(std::string_view path) {
  const std::size_t volumeLength = windowsVolumeLength(path);
  std::string volume(path.substr(0, volumeLength));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = path.substr(volumeLength);
  if (rest.empty() && volumeLength > 2) return volume;  // a bare \\server\share
  std::string cleaned = cleanElements(rest, isWindowsSeparator, '\\');
  // A ".." may have removed what stood before an element like "C:"; leading the path
  // now, it would read as a volume. ".\" keeps it an element (and cleaning idempotent).
  if (volumeLength == 0 && windowsVolumeLength(cleaned) == 2) cleaned.insert(0, ".\\");
  volume.append(cleaned);
  return volume;
}

std::string windowsPathJoin(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) {
      const char last = joined.back();
      if (isWindowsSeparator(last)) {
        while (!element.empty() && isWindowsSeparator(element.front())) element.remove_prefix(1);
      } else if (last != ':') {
        joined.push_back('\\');
      }
    }
    joined.append(element);
  }
  if (joined.empty()) return joined;
  return windowsCleanPath(joined);
}

std::string posixCleanPath(std::string_view path) {
  return cleanElements(path, isPosixSeparator, '/');
}

std::string posixPathJoin(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(element);
  }
  if (joined.empty()) return joined;
  return posixCleanPath(joined);
}

}  // namespace mivo::platform
