#include "host/webview2/folder_dialog.h"

#include <shobjidl.h>

#include "host/webview2/com_ptr.h"
#include "platform/win32/wide_text.h"

namespace mivo::host::win32 {

using webview2::ComPtr;

namespace {

// The shell's identifiers this dialog needs, defined here rather than taken from libuuid.
constexpr CLSID kClsidFileOpenDialog = {
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr IID kIidFileOpenDialog = {
    0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
constexpr IID kIidShellItem = {
    0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

}  // namespace

std::string pickFolder(HWND owner, const std::wstring& title, const std::string& startFolder) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(kClsidFileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                kIidFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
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
                                                nullptr, kIidShellItem,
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
