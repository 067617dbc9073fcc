// The update port over POSIX calls, and the successor's side of the restart handshake.
#pragma once

#include "platform/update_system.h"

namespace mivo::platform {

class PosixUpdateSystem final : public UpdateSystem {
 public:
  std::unique_ptr<NewFile> create(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool replace(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  bool exists(const std::string& path) override;
  bool read(const std::string& path,
            const std::function<bool(std::string_view piece)>& sink) override;
  bool makeFolder(const std::string& folder) override;
  std::unique_ptr<HeldLock> tryLock(const std::string& path) override;
  // Starts `executable` as this process's child, naming this process on its command line.
  bool startSuccessor(const std::string& executable) override;
};

// In a launcher started by startSuccessor (its arguments `argv` name the launcher it
// replaces, which is its parent): waits for that parent to end, at most `limit` seconds.
// Returns at once for any other arguments.
void waitForPredecessor(int argc, char** argv, int limitSeconds);

}  // namespace mivo::platform
