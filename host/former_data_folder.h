// A renamed launcher (the profile's replaces) takes over the data folder of the launcher it
// replaces, once: the log, the kept sign-in, the update state and the crash reports move
// with the player. Portable: the folder operations are handed in.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mivo::host {

struct FolderMoves {
  std::function<bool(const std::string& folder)> exists;
  std::function<bool(const std::string& from, const std::string& to)> move;  // a rename
};

// When this launcher's data folder (`folderOf(shortName)`; "" when there can be none) is not
// there yet, moves into it the first of the former launchers' folders (`folderOf` each of
// `formerShortNames`) that is; answers the short name taken over, or none (nothing to take
// over, or the move failed: the former folder then stays as it was).
std::optional<std::string> takeOverFormerDataFolder(
    const std::function<std::string(std::string_view shortName)>& folderOf,
    std::string_view shortName, std::span<const std::string_view> formerShortNames,
    const FolderMoves& moves);

}  // namespace mivo::host
