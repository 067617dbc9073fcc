#include "settings/rage_registry.h"

#include "settings/settings_environment.h"

namespace mivo::settings {

void syncRageRegistry(platform::Registry& registry, std::optional<std::string_view> gtaPath,
                      std::string_view clientFolder, std::string_view playerName) {
  const auto key = registry.createKey(platform::RegistryRoot::CurrentUser, kRageKey);
  if (!key) return;
  // Each write stands alone: a failure (a text with a NUL among them) skips that value.
  if (gtaPath) key->setString("gta5_path", *gtaPath);
  key->setString("ragemp_path", clientFolder);
  key->setString("player_name", playerName.empty() ? std::string_view("Player") : playerName);
  key->setDword("gta5_gen9", 0);
}

}  // namespace mivo::settings
