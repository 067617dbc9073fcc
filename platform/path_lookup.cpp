#include "platform/path_lookup.h"

#include <vector>

#include "platform/ascii_case.h"
#include "platform/path_join.h"

namespace mivo::platform {
namespace {

std::vector<std::string> splitWindowsPathList(std::string_view list) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!current.empty()) entries.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) entries.push_back(current);
  return entries;
}

// Drive-absolute ("C:\\...", "C:/...") or UNC ("\\\\server\\share"). Anything else - ".",
// "bin", a drive-relative "C:tools" - would be resolved against the current directory.
bool isAbsoluteWindowsDirectory(std::string_view directory) {
  const auto isSlash = [](char c) { return c == '\\' || c == '/'; };
  if (directory.size() >= 3 && ((directory[0] >= 'A' && directory[0] <= 'Z') ||
                                (directory[0] >= 'a' && directory[0] <= 'z'))) {
    return directory[1] == ':' && isSlash(directory[2]);
  }
  return directory.size() >= 3 && isSlash(directory[0]) && isSlash(directory[1]) &&
         !isSlash(directory[2]);
}

bool hasExtension(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && name.find_first_of("\\/", dot) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view path,
                                             std::string_view pathExt, const FileTest& isFile) {
  if (name.empty()) return std::nullopt;
  std::vector<std::string> extensions =
      splitWindowsPathList(pathExt.empty() ? std::string_view(".COM;.EXE;.BAT;.CMD") : pathExt);
  // Windows names match in any letter case; the found path carries the usual lower case.
  for (std::string& extension : extensions) {
    for (char& c : extension) c = asciiLower(c);
  }
  for (const std::string& entry : splitWindowsPathList(path)) {
    // Judged as cleaned: "\\/x" passes as a share before cleaning and is "\x" after it.
    const std::string directory = windowsPathJoin({entry});
    if (!isAbsoluteWindowsDirectory(directory)) continue;
    const std::string candidate = windowsPathJoin({directory, name});
    if (hasExtension(name)) {
      if (isFile(candidate)) return candidate;
      continue;
    }
    for (const std::string& extension : extensions) {
      if (isFile(candidate + extension)) return candidate + extension;
    }
  }
  return std::nullopt;
}

std::optional<std::string> findOnPosixPath(std::string_view name, std::string_view path,
                                           const FileTest& isExecutable) {
  if (name.empty()) return std::nullopt;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view directory = path.substr(start, end - start);
    if (directory.starts_with('/')) {  // empty and relative entries name the current one
      const std::string candidate = posixPathJoin({directory, name});
      if (isExecutable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace mivo::platform
