// Path joins. The Windows join is the product's rule (tested on any host); the POSIX
// join is its counterpart for the Linux build. Neither touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mivo::platform {

// Joins by Windows rules and cleans the result: empty elements are skipped (all empty
// gives ""); one backslash goes between elements unless the text so far ends in a
// separator (then the next element's leading separators are dropped) or a colon (then
// nothing is inserted: "D:" + "x" is the drive-relative "D:x").
std::string windowsPathJoin(std::initializer_list<std::string_view> elements);

// Cleans a Windows path: slashes become backslashes, runs of separators collapse, "."
// elements go, ".." removes the element before it (dropped right after a root, kept at
// the start of a relative path), no trailing separator except on a root, the volume
// (drive or \\server\share) kept as written apart from its slashes, "" becomes ".".
std::string windowsCleanPath(std::string_view path);

// The POSIX counterpart: elements joined with '/', then cleaned the same way with '/'
// as the only separator and "/" as the only root.
std::string posixPathJoin(std::initializer_list<std::string_view> elements);
std::string posixCleanPath(std::string_view path);

}  // namespace mivo::platform
