// Crash reports on Linux: a fatal signal (a bad access, an abort, a bad instruction or
// operation) leaves a line and the backtrace in the launcher's log, then ends the process
// with the signal as before.
#pragma once

#include <string>

namespace mivo::platform {

// Prepares the handler (its own stack, the backtrace machinery loaded) and installs it.
void installCrashReports(const std::string& logPath);

}  // namespace mivo::platform
