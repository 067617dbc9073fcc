// The log's file on Windows: appended to with shared access, so a player can open it
// while the launcher runs.
#pragma once

#include <string>

#include "platform/log_file.h"

namespace mivo::platform::win32 {

class Win32LogStorage final : public LogStorage {
 public:
  // `folder` is created when a write finds it missing (its parent must exist).
  Win32LogStorage(const std::string& folder, const std::string& fileName);
  std::optional<std::uint64_t> size() override;
  bool append(std::string_view bytes) override;
  bool keepAsPrevious() override;

 private:
  std::wstring folder_;
  std::wstring path_;
};

}  // namespace mivo::platform::win32
