// The multiplayer client's values under HKEY_CURRENT_USER\Software\RAGE.
#pragma once

#include <optional>
#include <string_view>

#include "platform/registry.h"

namespace mivo::settings {

// Writes gta5_path (unless it is to be left as it is: no value), ragemp_path,
// player_name ("Player" when the name is empty) as REG_SZ and gta5_gen9 as REG_DWORD 0,
// in that order. A value that cannot be written keeps its old data and the next one is
// still written; a key that cannot be created writes none.
void syncRageRegistry(platform::Registry& registry, std::optional<std::string_view> gtaPath,
                      std::string_view clientFolder, std::string_view playerName);

}  // namespace mivo::settings
