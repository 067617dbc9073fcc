// config.json's reading rules: any text decodes without harm, and a record that decoded
// cleanly is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/config_file.h"
#include "settings/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mivo::settings::AppConfig config;
  if (mivo::settings::decodeConfig(text, config) != mivo::settings::JsonDecodeError::None) return 0;
  mivo::settings::AppConfig again;
  const std::string written = mivo::settings::encodeConfigFile(config);
  if (mivo::settings::decodeConfig(written, again) != mivo::settings::JsonDecodeError::None ||
      !(again == config)) {
    std::abort();  // what the launcher writes, it must read back
  }
  return 0;
}
