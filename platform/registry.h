// The registry port. On Windows it is the real registry (advapi32); the Linux build
// keeps the same keys and values in a small JSON file that stands in for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// A key opened for writing; closed when the object goes.
class RegistryWriteKey {
 public:
  virtual ~RegistryWriteKey() = default;
  // Stores a REG_SZ. False when the text holds a NUL (it cannot be stored) or the
  // write fails; the old value then stays.
  virtual bool setString(std::string_view valueName, std::string_view utf8) = 0;
  virtual bool setDword(std::string_view valueName, std::uint32_t value) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Reads a REG_SZ or REG_EXPAND_SZ value (unexpanded) as UTF-8. No value when the key
  // or value is missing, unreadable or of another type.
  virtual std::optional<std::string> readString(RegistryRoot root, std::string_view keyPath,
                                                std::string_view valueName) const = 0;
  // Creates the key when absent, or opens it, for writing. Null on failure.
  virtual std::unique_ptr<RegistryWriteKey> createKey(RegistryRoot root,
                                                      std::string_view keyPath) = 0;
};

}  // namespace mivo::platform
