// The process-start port on POSIX systems: posix_spawn with an argument vector.
#pragma once

#include "platform/process.h"

namespace mivo::platform {

class PosixProcessStarter final : public ProcessStarter {
 public:
  bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) override;
  bool startFromPath(const std::string& name, const std::vector<std::string>& arguments) override;
};

// True for a regular file the process may execute.
bool isExecutableFile(const std::string& path);

}  // namespace mivo::platform
