#include "host/former_data_folder.h"

namespace mivo::host {

std::optional<std::string> takeOverFormerDataFolder(
    const std::function<std::string(std::string_view shortName)>& folderOf,
    std::string_view shortName, std::span<const std::string_view> formerShortNames,
    const FolderMoves& moves) {
  const std::string folder = folderOf(shortName);
  // Once only: a folder of its own already (an earlier start, or both launchers used) wins.
  if (folder.empty() || moves.exists(folder)) return std::nullopt;
  for (const std::string_view former : formerShortNames) {
    const std::string from = folderOf(former);
    if (from.empty() || !moves.exists(from)) continue;
    if (!moves.move(from, folder)) return std::nullopt;
    return std::string(former);
  }
  return std::nullopt;
}

}  // namespace mivo::host
