/*
 * Gives the tests their own view of the disk and the registry, so that what an adapter wrote can
 * be checked without using that adapter. Tests plant bytes with the write helpers, run the code
 * under test, then compare what the read helpers return. A temporary folder lives as long as its
 * object, whereas registry keys stay until a test deletes them. Failed setup throws and so fails
 * the test, while a missing registry value is reported as an empty optional.
 */
#include "win32_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win32/wide_text.h"

namespace mivo::testing {

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0) throw std::runtime_error("GetTempPathW failed");
  static unsigned counter = 0;
  // The process id separates test programs running at the same time, and the counter separates
  // folders within one program, as in mivo-test-1234-1 and mivo-test-1234-2.
  path_ = std::filesystem::path(base) / (L"mivo-test-" + std::to_wstring(::GetCurrentProcessId()) +
                                         L"-" + std::to_wstring(++counter));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do. A file still held open can therefore leave the folder behind without failing the test.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::utf8() const {
  return platform::win32::fromWide(path_.wstring());
}

std::string TempFolder::utf8(const std::wstring& name) const {
  return platform::win32::fromWide((path_ / name).wstring());
}

// Lists files and subfolders by name, without going into the subfolders. Directory order is
// unspecified, so the names are sorted to let tests compare against a fixed list.
std::vector<std::wstring> TempFolder::entries() const {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void setRawValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                 std::vector<unsigned char> data) {
  HKEY handle = nullptr;
  // Opens the key if it exists and creates it otherwise, so tests need not prepare it.
  if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("RegCreateKeyExW failed");
  }
  // The result is kept until the key is closed, so the throw below does not leak the handle.
  const LONG status =
      ::RegSetValueExW(handle, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                       static_cast<DWORD>(data.size()));
  ::RegCloseKey(handle);
  if (status != ERROR_SUCCESS) throw std::runtime_error("RegSetValueExW failed");
}

std::optional<RawValue> rawValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RawValue value;
  DWORD size = 0;
  // Without a buffer this call reports the type and the size in bytes, and the second call fills a
  // buffer of that size. No terminator is added or removed, so callers see exactly what is stored.
  LONG status = ::RegQueryValueExW(handle, name.c_str(), nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.data.resize(size);
    status =
        ::RegQueryValueExW(handle, name.c_str(), nullptr, &value.type, value.data.data(), &size);
    value.data.resize(size);
  }
  ::RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// The result is ignored, so deleting a key that does not exist is fine.
void deleteKeyTree(HKEY root, const std::wstring& key) {
  ::RegDeleteTreeW(root, key.c_str());
}

// Writes the low byte first, as Windows stores UTF-16: "И" (0x0418) becomes 18 04, and the
// terminator adds 00 00.
std::vector<unsigned char> utf16Bytes(const std::wstring& text, bool terminator) {
  std::vector<unsigned char> bytes;
  for (wchar_t unit : text) {
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>((unit >> 8) & 0xFF));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps line ends as given. The unnamed stream closes at the end of the statement,
  // so the file is complete when the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::wstring builtFile(const char* variable) {
  const char* path = std::getenv(variable);
  return path ? L"Z:" + platform::win32::toWide(path) : std::wstring();
}

}  // namespace mivo::testing
