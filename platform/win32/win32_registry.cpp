/*
 * Reads string values and opens keys for writing under one of two registry roots. Names are
 * widened just before each call, while string data passes through the encode and decode helpers. A
 * read finishes with its key before returning; a key opened for writing lives on in the object
 * handed to the caller, whose setters write through it.
 */
#include "platform/win32/win32_registry.h"

#include <vector>

#include "platform/registry_data.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {
namespace {

// Any root other than CurrentUser falls to the local machine.
HKEY rootKey(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

class Win32RegistryKey final : public RegistryWriteKey {
 public:
  explicit Win32RegistryKey(UniqueHkey key) : key_(std::move(key)) {}

  bool setString(std::string_view valueName, std::string_view utf8) override {
    const auto data = encodeRegistryString(utf8);
    if (!data) return false;  // a NUL inside: that value is not written
    return set(valueName, REG_SZ, data->data(), static_cast<DWORD>(data->size()));
  }

  bool setDword(std::string_view valueName, std::uint32_t value) override {
    // REG_DWORD data is stored low byte first: 0x12345678 becomes 78 56 34 12.
    const unsigned char data[4] = {static_cast<unsigned char>(value & 0xFF),
                                   static_cast<unsigned char>((value >> 8) & 0xFF),
                                   static_cast<unsigned char>((value >> 16) & 0xFF),
                                   static_cast<unsigned char>((value >> 24) & 0xFF)};
    return set(valueName, REG_DWORD, data, sizeof data);
  }

 private:
  bool set(std::string_view valueName, DWORD type, const unsigned char* data, DWORD size) {
    const std::wstring name = toWide(valueName);
    return ::RegSetValueExW(key_.get(), name.c_str(), 0, type, data, size) == ERROR_SUCCESS;
  }

  UniqueHkey key_;
};

}  // namespace

std::optional<std::string> Win32Registry::readString(RegistryRoot root, std::string_view keyPath,
                                                     std::string_view valueName) const {
  UniqueHkey key;
  const std::wstring path = toWide(keyPath);
  // Only the right to query values is requested, so reading does not depend on write access to the
  // key.
  if (::RegOpenKeyExW(rootKey(root), path.c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = toWide(valueName);
  std::vector<unsigned char> buffer(64);
  DWORD type = 0;
  for (;;) {
    // Goes in as the capacity and comes back as the bytes stored or needed, so it is set afresh
    // each round. A 100-byte value fails at 64, the buffer grows to 100, and the second call fits.
    auto size = static_cast<DWORD>(buffer.size());
    const LONG status =
        ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, buffer.data(), &size);
    if (status == ERROR_MORE_DATA && size > buffer.size()) {
      buffer.resize(size);  // the value grew or was longer than the buffer: ask again
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Cuts off the unused tail, so that only bytes of the value are decoded.
    buffer.resize(size);
    break;
  }
  key.reset();
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  return decodeRegistryString(buffer.data(), buffer.size());
}

std::unique_ptr<RegistryWriteKey> Win32Registry::createKey(RegistryRoot root,
                                                           std::string_view keyPath) {
  UniqueHkey key;
  const std::wstring path = toWide(keyPath);
  // Opens the key if it exists and otherwise creates it, along with any missing keys above it.
  if (::RegCreateKeyExW(rootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(std::move(key));
}

}  // namespace mivo::platform::win32
