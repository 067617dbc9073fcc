/*
 * Writes one settings record in two fixed JSON layouts, with keys and punctuation as literals and
 * each text value quoted by appendJsonString.
 */
#include "settings/settings_json.h"

#include "json/json_writer.h"

namespace mivo::settings {

using json::appendJsonString;

std::string encodeConfigFile(const AppConfig& config) {
  std::string out = "{\n  \"gtaPath\": ";
  appendJsonString(out, config.GtaPath);
  out += ",\n  \"playerName\": ";
  appendJsonString(out, config.PlayerName);
  out += ",\n  \"serverIp\": ";
  appendJsonString(out, config.ServerIP);
  out += "\n}";
  return out;
}

std::string encodeSettingsAnswer(const AppConfig& config, bool isValid) {
  std::string out = "{\"gtaPath\":";
  appendJsonString(out, config.GtaPath);
  // The key order lives in these literals, so isValid has to be written between the path and the
  // player name.
  out += isValid ? ",\"isValid\":true,\"playerName\":" : ",\"isValid\":false,\"playerName\":";
  appendJsonString(out, config.PlayerName);
  out += ",\"serverIp\":";
  appendJsonString(out, config.ServerIP);
  out += "}";
  return out;
}

}  // namespace mivo::settings
