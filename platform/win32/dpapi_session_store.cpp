/*
 * Keeps the sign-in as one DPAPI-sealed file: saving seals the bytes and replaces the file,
 * loading reads and unseals it. An empty folder turns both into failures without touching the
 * disk. Buffers that DPAPI returns are copied into strings, then freed with LocalFree.
 */
#include "platform/win32/dpapi_session_store.h"

#include <windows.h>
#include <dpapi.h>

#include "mivo/build_settings.h"
#include "platform/path_join.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_file_system.h"

namespace mivo::platform::win32 {
namespace {

constexpr std::size_t kMaxSealedBytes = 16 * 1024;
// Names what the sealed bytes are for; unsealing checks nothing with it, it only shows in
// tools that list DPAPI blobs.
const std::wstring kDescription = std::wstring(build::kProductNameWide) + L" sign-in";

std::string bytesOf(const DATA_BLOB& blob) {
  return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
}

}  // namespace

DpapiSessionStore::DpapiSessionStore(std::string folder, const std::string& fileName)
    : folder_(std::move(folder)), path_(windowsPathJoin({folder_, fileName})) {}

bool DpapiSessionStore::save(std::string_view bytes) {
  if (folder_.empty()) return false;  // no data folder: nothing is kept
  DATA_BLOB plain{static_cast<DWORD>(bytes.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB sealed{};
  // With UI forbidden, a call that would need a prompt fails instead of showing one.
  if (!::CryptProtectData(&plain, kDescription.c_str(), nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &sealed)) {
    return false;
  }
  const std::string blob = bytesOf(sealed);
  ::LocalFree(sealed.pbData);
  ::CreateDirectoryW(toWide(folder_).c_str(), nullptr);  // when it is missing
  // The bytes go to a temporary file that then takes the old one's place, so a write that fails
  // midway leaves the earlier sign-in as it was.
  return Win32FileSystem().replaceFile(path_, blob);
}

std::optional<std::string> DpapiSessionStore::load() {
  if (folder_.empty()) return std::nullopt;
  const auto blob = Win32FileSystem().readFile(path_, kMaxSealedBytes);
  // A missing, unreadable, oversized or empty file all read as no kept sign-in.
  if (!blob || blob->empty()) return std::nullopt;
  DATA_BLOB sealed{static_cast<DWORD>(blob->size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(blob->data()))};
  DATA_BLOB plain{};
  if (!::CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &plain)) {
    return std::nullopt;  // damaged, another user's or another machine's
  }
  // Copied out first, because DPAPI's buffer is wiped before it goes back to the heap, so as not
  // to leave the sign-in there.
  std::string bytes = bytesOf(plain);
  ::SecureZeroMemory(plain.pbData, plain.cbData);
  ::LocalFree(plain.pbData);
  return bytes;
}

bool DpapiSessionStore::forget() {
  // A file that is already gone counts as forgotten, so calling this twice succeeds.
  return ::DeleteFileW(toWide(path_).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace mivo::platform::win32
