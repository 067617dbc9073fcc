/*
 * Starts a program without showing its window or waiting for it, either at a path the caller gives
 * or by a name searched for on PATH. Both ways put the program first on the command line and end
 * in the same helper, which lets the child inherit a single handle, the null device.
 */
#include "platform/win32/win32_process_starter.h"

#include <windows.h>

#include "platform/command_line.h"
#include "platform/path_lookup.h"
#include "platform/win32/inheriting_process.h"
#include "platform/win32/process_facts.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {
namespace {

std::optional<std::string> lookUp(const std::string& name) {
  return findOnWindowsPath(name, fromWide(environmentVariable(L"PATH")),
                           fromWide(environmentVariable(L"PATHEXT")),
                           [](const std::string& path) { return isPlainFile(toWide(path)); });
}

// Creates the process hidden, its standard streams on the null device; its handles are
// closed at once, so it is never waited for.
bool createHidden(const std::string& application, const std::string& commandLine,
                  const std::string& workingDirectory) {
  // TRUE marks the handle inheritable; without it the child could not receive it as a stream.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandleObject nul(nullIfInvalid(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     &inheritable, OPEN_EXISTING, 0, nullptr)));
  if (!nul) return false;

  HANDLE inherited[1] = {nul.get()};
  STARTUPINFOW startup{};
  // Windows ignores wShowWindow and the three stream handles below unless these flags are set.
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = nul.get();
  startup.hStdOutput = nul.get();
  startup.hStdError = nul.get();
  return startInheritingOnly(toWide(application), toWide(commandLine), toWide(workingDirectory),
                             inherited, startup);
}

std::vector<std::string> withProgram(const std::string& program,
                                     const std::vector<std::string>& arguments) {
  // By convention a program finds its own name in item 0, so real arguments start at 1: "tool"
  // with {"-v"} gives {"tool", "-v"}.
  std::vector<std::string> items{program};
  items.insert(items.end(), arguments.begin(), arguments.end());
  return items;
}

}  // namespace

bool Win32ProcessStarter::startDetached(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::string& workingDirectory) {
  return createHidden(program, windowsCommandLine(withProgram(program, arguments)),
                      workingDirectory);
}

bool Win32ProcessStarter::startFromPath(const std::string& name,
                                        const std::vector<std::string>& arguments) {
  const auto program = lookUp(name);
  // The path found is what runs, while the child's item 0 stays the bare name; when the search
  // finds nothing, no process is started and the result is false.
  return program && createHidden(*program, windowsCommandLine(withProgram(name, arguments)), "");
}

}  // namespace mivo::platform::win32
