#include "platform/win32/win32_process_starter.h"

#include <windows.h>

#include <thread>

#include "platform/command_line.h"
#include "platform/path_lookup.h"
#include "platform/win32/process_facts.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {
namespace {

// Standard streams for a child; whatever is not given is the null device.
struct ChildStreams {
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

std::optional<std::string> lookUp(const std::string& name) {
  return findOnWindowsPath(name, fromWide(environmentVariable(L"PATH")),
                           fromWide(environmentVariable(L"PATHEXT")),
                           [](const std::string& path) { return isPlainFile(toWide(path)); });
}

// Creates the process hidden; its handles are closed at once, so it is never waited for
// here. `started` receives the process handle when the caller wants to wait.
bool createHidden(const std::string& application, const std::string& commandLine,
                  const std::string& workingDirectory, const ChildStreams& streams,
                  UniqueHandleObject* started) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandleObject nul(nullIfInvalid(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     &inheritable, OPEN_EXISTING, 0, nullptr)));
  if (!nul) return false;

  HANDLE inherited[3] = {nul.get()};
  DWORD count = 1;
  for (HANDLE stream : {streams.output, streams.error}) {
    if (stream) inherited[count++] = stream;
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  const bool listed =
      ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = streams.output ? streams.output : nul.get();
  startup.StartupInfo.hStdError = streams.error ? streams.error : nul.get();
  startup.lpAttributeList = attributes;

  std::wstring line = toWide(commandLine);
  const std::wstring app = toWide(application);
  const std::wstring directory = toWide(workingDirectory);
  PROCESS_INFORMATION process{};
  const BOOL created =
      listed && ::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(),
                                 &startup.StartupInfo, &process);
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) return false;
  ::CloseHandle(process.hThread);
  if (started) {
    started->reset(process.hProcess);
  } else {
    ::CloseHandle(process.hProcess);
  }
  return true;
}

std::string readAll(HANDLE pipe) {
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  return content;
}

std::vector<std::string> withProgram(const std::string& program,
                                     const std::vector<std::string>& arguments) {
  std::vector<std::string> items{program};
  items.insert(items.end(), arguments.begin(), arguments.end());
  return items;
}

}  // namespace

bool Win32ProcessStarter::startDetached(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::string& workingDirectory) {
  return createHidden(program, windowsCommandLine(withProgram(program, arguments)),
                      workingDirectory, {}, nullptr);
}

bool Win32ProcessStarter::startFromPath(const std::string& name,
                                        const std::vector<std::string>& arguments) {
  const auto program = lookUp(name);
  return program &&
         createHidden(*program, windowsCommandLine(withProgram(name, arguments)), "", {}, nullptr);
}

std::optional<ProgramRun> Win32ProcessStarter::runFromPath(
    const std::string& name, const std::vector<std::string>& arguments) {
  const auto program = lookUp(name);
  if (!program) return std::nullopt;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandleObject outputRead, outputWrite, errorRead, errorWrite;
  if (!::CreatePipe(outputRead.put(), outputWrite.put(), &inheritable, 0) ||
      !::CreatePipe(errorRead.put(), errorWrite.put(), &inheritable, 0)) {
    return std::nullopt;
  }
  ::SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errorRead.get(), HANDLE_FLAG_INHERIT, 0);

  UniqueHandleObject process;
  const bool started = createHidden(*program, windowsCommandLine(withProgram(name, arguments)), "",
                                    {outputWrite.get(), errorWrite.get()}, &process);
  outputWrite.reset();  // only the child writes now: reads end when it exits
  errorWrite.reset();
  if (!started) return std::nullopt;

  // Standard error is read apart (and dropped) so that neither pipe can fill and stall.
  std::thread drainErrors([pipe = errorRead.get()] { readAll(pipe); });
  ProgramRun run;
  run.standardOutput = readAll(outputRead.get());
  drainErrors.join();
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.get(), &status);
  run.exitStatus = static_cast<int>(status);
  return run;
}

}  // namespace mivo::platform::win32
