// An in-memory file system with the Windows path join, for tests of portable logic that
// must see Windows paths (detection's returned texts, probe counts).
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_join.h"

namespace mivo::testing {

class FakeWindowsFileSystem final : public platform::FileSystem {
 public:
  void addFile(const std::string& path, std::string content = "") { files[path] = content; }
  void addDirectory(const std::string& path) { directories.insert(path); }

  bool fileExists(const std::string& path) const override {
    examined.push_back(path);
    return files.count(path) > 0;
  }
  using platform::FileSystem::readFile;
  std::optional<std::string> readFile(const std::string& path,
                                      std::size_t maxBytes) const override {
    const auto it = files.find(path);
    if (it == files.end() || it->second.size() > maxBytes) return std::nullopt;
    return it->second;
  }
  // The files whose path is `folder`, a backslash and a name without one.
  std::vector<std::string> listFileNames(const std::string& folder) const override {
    std::vector<std::string> names;
    const std::string prefix = folder + "\\";
    for (const auto& [path, content] : files) {
      if (path.starts_with(prefix) && path.find('\\', prefix.size()) == std::string::npos) {
        names.push_back(path.substr(prefix.size()));
      }
    }
    return names;
  }
  bool replaceFile(const std::string& path, std::string_view bytes) override {
    if (refuseWrites) return false;
    files[path] = std::string(bytes);
    return true;
  }
  bool removeFile(const std::string& path) override { return files.erase(path) == 1; }
  std::string join(std::initializer_list<std::string_view> elements) const override {
    return platform::windowsPathJoin(elements);
  }

  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  bool refuseWrites = false;
  mutable std::vector<std::string> examined;  // every path given to fileExists
};

}  // namespace mivo::testing
