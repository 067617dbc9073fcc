/*
 * Starts a child process with an attribute list that names the handles it may inherit. The list
 * must be sized, initialized and filled before CreateProcessW, and deleted after it whether or not
 * the start succeeded.
 */
#include "platform/win32/inheriting_process.h"

#include <vector>

#include "platform/win32/unique_handle.h"

namespace mivo::platform::win32 {

bool startInheritingOnly(const std::wstring& application, std::wstring commandLine,
                         const std::wstring& directory, std::span<HANDLE> inherited,
                         STARTUPINFOW startup) {
  // This first call is expected to fail; it only reports how many bytes the list needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  // The list keeps a pointer to `inherited`, not a copy, so the array must stay alive until
  // CreateProcessW returns.
  const bool listed =
      ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  inherited.data(), inherited.size_bytes(), nullptr, nullptr);
  STARTUPINFOEXW extended{};
  extended.StartupInfo = startup;
  // The size of the extended structure, not of the STARTUPINFOW copied in above, as
  // EXTENDED_STARTUPINFO_PRESENT requires.
  extended.StartupInfo.cb = sizeof extended;
  extended.lpAttributeList = attributes;
  PROCESS_INFORMATION information{};
  const BOOL created =
      listed && ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(),
                                 &extended.StartupInfo, &information);
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) return false;
  const ProcessHandles process(information);  // closed here: the child is never waited for
  return true;
}

}  // namespace mivo::platform::win32
