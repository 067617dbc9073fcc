// The process-start port: starting programs hidden, with the launcher's environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mivo::platform {

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;

  // Starts `program` (a full path; no search) with `arguments`, in `workingDirectory`,
  // hidden, its standard streams on the null device, inheriting nothing else. Never
  // waits: true as soon as the process exists. The child outlives the launcher.
  virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory) = 0;

  // Finds `name` on PATH (never in the current directory) and starts it hidden in the
  // launcher's current directory, without waiting. False when not found or refused.
  virtual bool startFromPath(const std::string& name,
                             const std::vector<std::string>& arguments) = 0;
};

}  // namespace mivo::platform
