// Helpers for tests that run under Wine against the real registry and file system.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mivo::testing {

// A new empty folder under %TEMP%, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string utf8() const;  // the folder as the launcher's UTF-8 text
  std::string utf8(const std::wstring& name) const;
  std::vector<std::wstring> entries() const;

 private:
  std::filesystem::path path_;
};

struct RawValue {
  DWORD type = 0;
  std::vector<unsigned char> data;
};

// Raw registry access, bypassing the adapter under test.
void setRawValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                 std::vector<unsigned char> data);
std::optional<RawValue> rawValue(HKEY root, const std::wstring& key, const std::wstring& name);
void deleteKeyTree(HKEY root, const std::wstring& key);
std::vector<unsigned char> utf16Bytes(const std::wstring& text, bool terminator);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// The Windows path of a file the build names in the environment variable `variable`: the
// build hands over a Unix path, which Wine reaches through its Z: drive. Empty when the
// variable is unset.
std::wstring builtFile(const char* variable);

}  // namespace mivo::testing
