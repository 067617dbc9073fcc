// The Linux build's stand-in for the Windows registry: one JSON file that holds keys,
// their values and the values' types, so the launcher's registry logic runs unchanged.
//   { "HKEY_CURRENT_USER\\Software\\RAGE": { "gta5_gen9": { "type": "REG_DWORD", "data": 0 }, ... }
//   }
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/registry.h"

namespace mivo::platform {

class JsonFileRegistry final : public Registry {
 public:
  JsonFileRegistry(FileSystem& files, std::string storePath);

  std::optional<std::string> readString(RegistryRoot root, std::string_view keyPath,
                                        std::string_view valueName) const override;
  std::unique_ptr<RegistryWriteKey> createKey(RegistryRoot root, std::string_view keyPath) override;

  const std::string& storePath() const { return storePath_; }

 private:
  FileSystem& files_;
  std::string storePath_;
};

// $XDG_CONFIG_HOME/<app>/registry.json, or ~/.config/<app>/registry.json.
std::string defaultRegistryStorePath(std::string_view appName);

}  // namespace mivo::platform
