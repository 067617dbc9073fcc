// The registry port over advapi32.
#pragma once

#include "platform/registry.h"

namespace mivo::platform::win32 {

// Has no fields: each call starts again from a root and a path, and reports failure as no value or
// a null pointer.
class Win32Registry final : public Registry {
 public:
  std::optional<std::string> readString(RegistryRoot root, std::string_view keyPath,
                                        std::string_view valueName) const override;
  std::unique_ptr<RegistryWriteKey> createKey(RegistryRoot root, std::string_view keyPath) override;
};

}  // namespace mivo::platform::win32
