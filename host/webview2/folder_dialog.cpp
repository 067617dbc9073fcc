#include "host/webview2/folder_dialog.h"

#include <shobjidl.h>

#include "host/webview2/com_ptr.h"
#include "platform/win32/wide_text.h"

namespace mivo::host::win32 {

using webview2::ComPtr;

std::string pickFolder(HWND owner, const std::wstring& title, const std::string& startFolder) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) return {};
  dialog->SetTitle(title.c_str());
  if (!startFolder.empty()) {
    // Fails for a folder that does not exist: the dialog then opens where it likes.
    ComPtr<IShellItem> start;
    if (SUCCEEDED(::SHCreateItemFromParsingName(platform::win32::toWide(startFolder).c_str(),
                                                nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(start.put())))) {
      dialog->SetFolder(start.get());
    }
  }
  if (FAILED(dialog->Show(owner))) return {};  // cancelled, or no dialog at all
  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put())) || !chosen) return {};
  webview2::CoTaskString path;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put()))) return {};
  return platform::win32::fromWide(path.view());
}

}  // namespace mivo::host::win32
