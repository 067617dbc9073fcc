// Where else Grand Theft Auto V is installed when the usual places miss: the player's
// other Steam libraries and the Epic Games launcher's installs. Every candidate comes
// from files the stores write; a file that cannot be read or parsed is passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace mivo::settings {

inline constexpr std::string_view kGtaSteamAppId = "271590";
inline constexpr std::string_view kGtaSteamFolder = "Grand Theft Auto V";
// Detection stays cheap whatever the stores' files hold.
inline constexpr std::size_t kMaxSteamLibraries = 64;
inline constexpr std::size_t kMaxEpicManifests = 256;
inline constexpr std::size_t kMaxStoreFileSize = 1024 * 1024;

// Game folders in Steam's libraries (steamapps\libraryfolders.vdf under `steamPath`): the
// libraries that list the game's app id first, then the others, each in file order. A
// library's folder is its appmanifest's installdir when that file is there, otherwise
// "Grand Theft Auto V", under steamapps\common; given as the cleaned join.
std::vector<std::string> steamLibraryGameFolders(const platform::FileSystem& files,
                                                 std::string_view steamPath);

// The InstallLocation of every Epic manifest (*.item, JSON) in `manifestsFolder`, in name
// order, as written.
std::vector<std::string> epicInstallLocations(const platform::FileSystem& files,
                                              std::string_view manifestsFolder);

}  // namespace mivo::settings
