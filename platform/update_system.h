// The update port: the file and process operations of staging the launcher's own update
// beside its executable and putting it in the executable's place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mivo::platform {

// A file being written; removed again unless it was finished.
class NewFile {
 public:
  virtual ~NewFile() = default;
  virtual bool write(std::string_view bytes) = 0;
  // Flushes the bytes to the disk and closes the file; false when either failed.
  virtual bool finish() = 0;
};

class UpdateSystem {
 public:
  virtual ~UpdateSystem() = default;
  // A new, empty file at `path` (replacing any file of that name), only ever readable by
  // others while written; null when the folder cannot be written to.
  virtual std::unique_ptr<NewFile> create(const std::string& path) = 0;
  // Renames `from` to `to` within one folder; false when `to` exists or the rename failed.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Moves `from` onto `to`, replacing a file there; true when it moved (it is then also
  // flushed to the disk where the system can, a failed flush being only a diagnostic),
  // false when it did not (both then as they were).
  virtual bool replace(const std::string& from, const std::string& to) = 0;
  virtual bool remove(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  // The names of the files directly in `folder`; none when it cannot be listed.
  virtual std::vector<std::string> fileNames(const std::string& folder) = 0;
  // True when a running executable's file may be replaced directly (POSIX: the process
  // keeps the old file); false when it must first be renamed aside (Windows).
  virtual bool replacesRunningExecutable() const = 0;
  // Starts the launcher at `executable` as the successor of this process: it waits for
  // this process to end (a bounded time) before anything else. Never waits itself.
  virtual bool startSuccessor(const std::string& executable) = 0;
};

}  // namespace mivo::platform
