// The file-system port: the few operations the settings need, and the platform's own
// path join (Windows rules in the product, POSIX rules in the Linux build).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::platform {

// The most readFile returns: the launcher's own small files, never a runaway one.
inline constexpr std::size_t kMaxReadableFileSize = 16 * 1024 * 1024;

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // True when the path can be examined (links followed) and is not a directory.
  virtual bool fileExists(const std::string& path) const = 0;
  // The whole file, or no value when it cannot be opened or read, is not a regular file
  // (a pipe, a device, a folder; links are followed) or holds more than `maxBytes`
  // (kMaxReadableFileSize at most). Never waits for a writer.
  virtual std::optional<std::string> readFile(const std::string& path,
                                              std::size_t maxBytes) const = 0;
  std::optional<std::string> readFile(const std::string& path) const {
    return readFile(path, kMaxReadableFileSize);
  }
  // The names of the files directly in `folder` (no folders), in no particular order;
  // none when it cannot be listed.
  virtual std::vector<std::string> listFileNames(const std::string& folder) const = 0;
  // Replaces the file with `bytes` atomically: the text goes to a temporary file in the
  // same folder, is flushed, and then takes the file's place. On failure the old file is
  // left as it was and no temporary file remains.
  virtual bool replaceFile(const std::string& path, std::string_view bytes) = 0;
  // The temporary files replaceFile makes beside `path` are named `path` + this and more;
  // a write cut off by the end of its process can leave one behind.
  static constexpr std::string_view kTemporarySuffix = ".tmp-";
  // Removes the file; false when there was none or it could not be removed.
  virtual bool removeFile(const std::string& path) = 0;
  virtual std::string join(std::initializer_list<std::string_view> elements) const = 0;
};

}  // namespace mivo::platform
