// The update port: the file and process operations of staging the launcher's own update
// beside its executable and putting it in the executable's place.
#pragma once

#include <functional>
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

// A lock held until it is dropped, or until its process ends however it ends.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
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
  // Hands the file's bytes to `sink` piece by piece; false when it cannot be opened or
  // read, or `sink` said stop.
  virtual bool read(const std::string& path,
                    const std::function<bool(std::string_view piece)>& sink) = 0;
  // Makes `folder` if it is missing, with any missing folders above it (a new user may have
  // no data home yet); false when there is none.
  virtual bool makeFolder(const std::string& folder) = 0;
  // Takes the lock named by the file `path` (made if missing) for this process; null
  // while another process, or another holder in this one, has it.
  virtual std::unique_ptr<HeldLock> tryLock(const std::string& path) = 0;
  // Starts the launcher at `executable` as the successor of this process: it waits for
  // this process to end (a bounded time) before anything else. Never waits itself.
  virtual bool startSuccessor(const std::string& executable) = 0;
};

}  // namespace mivo::platform
