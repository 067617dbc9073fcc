#include "platform/diagnostic.h"

#include <cstdio>

namespace mivo::platform {

void diagnose(std::initializer_list<std::string_view> parts) {
  std::string line = "mivo-launcher: ";
  for (std::string_view part : parts) line.append(part);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string hexCode(unsigned long value) {
  char text[24] = {};
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace mivo::platform
