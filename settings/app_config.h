// The settings record: assembled afresh whenever it is needed and passed by value.
#pragma once

#include <string>

namespace mivo::settings {

struct AppConfig {
  std::string GtaPath;     // folder that holds GTA5.exe
  std::string PlayerName;  // name handed to the client through the registry
  std::string ServerIP;    // host:port given to the client on Play

  bool operator==(const AppConfig&) const = default;
};

}  // namespace mivo::settings
