// A process starter for tests of portable logic: records what would be started and
// answers as told.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/process.h"

namespace mivo::testing {

struct StartRecord {
  std::string how;  // "detached" or "path"
  std::string program;
  std::vector<std::string> arguments;
  std::string workingDirectory;
};

class RecordingProcessStarter final : public platform::ProcessStarter {
 public:
  bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) override {
    starts.push_back({"detached", program, arguments, workingDirectory});
    return refused.count(program) == 0;
  }
  bool startFromPath(const std::string& name, const std::vector<std::string>& arguments) override {
    starts.push_back({"path", name, arguments, ""});
    return true;
  }

  std::vector<StartRecord> starts;
  std::set<std::string> refused;  // programs whose start fails
};

}  // namespace mivo::testing
