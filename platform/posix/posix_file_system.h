// The file-system port on POSIX systems.
#pragma once

#include "platform/file_system.h"

namespace mivo::platform {

class PosixFileSystem final : public FileSystem {
 public:
  bool fileExists(const std::string& path) const override;
  using FileSystem::readFile;
  std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) const override;
  std::vector<std::string> listFileNames(const std::string& folder) const override;
  bool replaceFile(const std::string& path, std::string_view bytes) override;
  bool removeFile(const std::string& path) override;
  std::string join(std::initializer_list<std::string_view> elements) const override;
};

// Creates `path` and its missing parents as directories, each with `mode` (less the
// umask); true when it exists afterwards. The launcher's own data folders are 0700.
bool createDirectories(const std::string& path, unsigned mode = 0777);

// Writes all of `bytes` to `fd`, going on after interruptions; false on an error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace mivo::platform
