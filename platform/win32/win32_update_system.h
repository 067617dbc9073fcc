// The update port over kernel32, and the successor's side of the restart handshake.
#pragma once

#include "platform/update_system.h"

namespace mivo::platform::win32 {

class Win32UpdateSystem final : public UpdateSystem {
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
  // Starts `executable` with an inherited handle on this process, named on its command line.
  bool startSuccessor(const std::string& executable) override;
};

// In a launcher started by startSuccessor (its command line names the handle): waits for
// the launcher it replaces to end, at most `limitMs`, so that the one-launcher check that
// follows never finds the old one. Returns at once for any other command line.
void waitForPredecessor(const wchar_t* commandLine, unsigned long limitMs);

}  // namespace mivo::platform::win32
