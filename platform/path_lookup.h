// Finding a program named without a folder in the directories of PATH. Only absolute
// directories are searched: the current directory never is, whether through an empty,
// a "." or any other relative entry, so a program planted there is not run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

using FileTest = std::function<bool(const std::string&)>;

// Windows rules: PATH split at ';' (quoted entries unquoted; empty, relative and
// drive-relative ones skipped, drive-absolute and UNC ones searched); a name
// with an extension is tried as it is, a name without one with each extension of PATHEXT
// in turn (".COM;.EXE;.BAT;.CMD" when PATHEXT is empty).
std::optional<std::string> findOnWindowsPath(std::string_view name, std::string_view path,
                                             std::string_view pathExt, const FileTest& isFile);

// POSIX rules: PATH split at ':', entries not starting with '/' skipped, the name tried
// as it is.
std::optional<std::string> findOnPosixPath(std::string_view name, std::string_view path,
                                           const FileTest& isExecutable);

}  // namespace mivo::platform
