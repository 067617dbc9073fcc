// Where Grand Theft Auto V is usually installed on Windows, probed in this order; the
// first is also detection's final default. A Windows fact: only the Windows launcher hands
// these to detection.
#pragma once

#include <array>
#include <string_view>

namespace mivo::platform {

inline constexpr std::array<std::string_view, 10> kWindowsGameFolders = {
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V",
    "C:\\Program Files\\Steam\\steamapps\\common\\Grand Theft Auto V",
    "D:\\Steam\\steamapps\\common\\Grand Theft Auto V",
    "D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V",
    "E:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V",
    "C:\\Games\\Grand Theft Auto V",
    "D:\\Games\\Grand Theft Auto V",
    "C:\\Program Files\\Epic Games\\GTAV",
    "D:\\Program Files\\Epic Games\\GTAV",
    "C:\\Program Files\\Rockstar Games\\Grand Theft Auto V",
};

}  // namespace mivo::platform
