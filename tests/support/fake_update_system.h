// In-memory files beside the launcher for the self-updater, with the failures a real
// folder can show: not writable, a move refused, a file still held by a running launcher.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/update_system.h"

namespace mivo::testing {

class FakeUpdateSystem final : public platform::UpdateSystem {
 public:
  std::map<std::string, std::string> files;  // path -> bytes
  bool writable = true;
  bool replacesRunning = false;           // Windows rules unless set
  std::set<std::string> refuseMovesFrom;  // these files cannot be moved (held open)
  std::set<std::string> held;             // cannot be removed (a running launcher)
  std::vector<std::string> started;
  bool startFails = false;

  std::unique_ptr<platform::NewFile> create(const std::string& path) override {
    if (!writable) return nullptr;
    files[path].clear();
    return std::make_unique<File>(*this, path);
  }
  bool rename(const std::string& from, const std::string& to) override {
    if (files.contains(to)) return false;
    return move(from, to);
  }
  bool replace(const std::string& from, const std::string& to) override { return move(from, to); }
  bool remove(const std::string& path) override {
    if (held.contains(path)) return false;
    return files.erase(path) == 1;
  }
  bool exists(const std::string& path) override { return files.contains(path); }
  std::vector<std::string> fileNames(const std::string& folder) override {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : files) {
      if (path.starts_with(folder + "\\")) names.push_back(path.substr(folder.size() + 1));
    }
    return names;
  }
  bool replacesRunningExecutable() const override { return replacesRunning; }
  bool startSuccessor(const std::string& executable) override {
    started.push_back(executable);
    return !startFails;
  }

 private:
  bool move(const std::string& from, const std::string& to) {
    if (!writable || refuseMovesFrom.contains(from) || !files.contains(from)) return false;
    std::string bytes = files[from];
    files.erase(from);
    files[to] = std::move(bytes);
    return true;
  }

  class File final : public platform::NewFile {
   public:
    File(FakeUpdateSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
    ~File() override {
      if (!finished_) system_.files.erase(path_);
    }
    bool write(std::string_view bytes) override {
      system_.files[path_].append(bytes);
      return true;
    }
    bool finish() override { return finished_ = true; }

   private:
    FakeUpdateSystem& system_;
    std::string path_;
    bool finished_ = false;
  };
};

}  // namespace mivo::testing
