#include "platform/https_client.h"

namespace mivo::platform {

bool isSendableHeaderValue(std::string_view value) {
  if (value.empty() || value.size() > 1024) return false;
  for (const char c : value) {
    if (c < 0x20 || c > 0x7E) return false;  // no line break can end the header early
  }
  return true;
}

}  // namespace mivo::platform
