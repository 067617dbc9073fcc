// The file-system port over kernel32, with the Windows path join.
#pragma once

#include <windows.h>

#include "platform/file_system.h"

namespace mivo::platform::win32 {

class Win32FileSystem final : public FileSystem {
 public:
  bool fileExists(const std::string& path) const override;
  using FileSystem::readFile;
  std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) const override;
  std::vector<std::string> listFileNames(const std::string& folder) const override;
  bool replaceFile(const std::string& path, std::string_view bytes) override;
  bool removeFile(const std::string& path) override;
  std::string join(std::initializer_list<std::string_view> elements) const override;
};

// Writes all of `bytes` to `file`; false on an error.
bool writeAll(HANDLE file, std::string_view bytes);

}  // namespace mivo::platform::win32
