// The process-start port over CreateProcessW: hidden start-up, null-device streams, an
// explicit list of the only handles a child inherits.
#pragma once

#include "platform/process.h"

namespace mivo::platform::win32 {

class Win32ProcessStarter final : public ProcessStarter {
 public:
  bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) override;
  bool startFromPath(const std::string& name, const std::vector<std::string>& arguments) override;
};

}  // namespace mivo::platform::win32
