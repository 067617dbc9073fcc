// In-memory files beside the launcher (and in its data folder) for the self-updater, with
// the failures a real folder can show: not writable, a move refused, a file still held by
// a running launcher. Locks are held by name until their holder drops them.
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
  std::set<std::string> readOnlyFolders;  // nothing can be made or moved in these
  std::set<std::string> refuseMovesFrom;  // these files cannot be moved (held open)
  std::set<std::string> locked;           // lock files held
  std::set<std::string> held;             // cannot be removed (a running launcher)
  std::vector<std::string> started;
  bool startFails = false;

  std::unique_ptr<platform::NewFile> create(const std::string& path) override {
    if (!writable || inReadOnly(path)) return nullptr;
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
  bool read(const std::string& path,
            const std::function<bool(std::string_view piece)>& sink) override {
    const auto file = files.find(path);
    if (file == files.end()) return false;
    const std::string bytes = file->second;
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      if (!sink(std::string_view(bytes).substr(at, 1000))) return false;
    }
    return true;
  }
  bool makeFolder(const std::string&) override { return true; }
  std::unique_ptr<platform::HeldLock> tryLock(const std::string& path) override {
    if (!locked.insert(path).second) return nullptr;
    return std::make_unique<Lock>(*this, path);
  }
  bool startSuccessor(const std::string& executable) override {
    started.push_back(executable);
    return !startFails;
  }

 private:
  bool move(const std::string& from, const std::string& to) {
    if (!writable || inReadOnly(from) || inReadOnly(to) || refuseMovesFrom.contains(from) ||
        !files.contains(from)) {
      return false;
    }
    std::string bytes = files[from];
    files.erase(from);
    files[to] = std::move(bytes);
    return true;
  }

  bool inReadOnly(const std::string& path) const {
    const std::size_t slash = path.find_last_of("\\/");
    return readOnlyFolders.contains(path.substr(0, slash == std::string::npos ? 0 : slash));
  }

  class Lock final : public platform::HeldLock {
   public:
    Lock(FakeUpdateSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
    ~Lock() override { system_.locked.erase(path_); }

   private:
    FakeUpdateSystem& system_;
    std::string path_;
  };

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
