// Finding a program named without a folder in the directories of PATH. The current
// directory is never searched: a program of that name there is not run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::launch {

using FileTest = std::function<bool(const std::string&)>;

// Windows rules: PATH split at ';' (quoted entries unquoted, empty ones skipped); a name
// with an extension is tried as it is, a name without one with each extension of PATHEXT
// in turn (".COM;.EXE;.BAT;.CMD" when PATHEXT is empty).
std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view path,
                                             std::string_view pathExt, const FileTest& isFile);

// POSIX rules: PATH split at ':', empty entries skipped, the name tried as it is.
std::optional<std::string> findOnPosixPath(std::string_view name, std::string_view path,
                                           const FileTest& isExecutable);

}  // namespace mivo::launch
