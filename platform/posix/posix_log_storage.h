// The log's file on POSIX systems: readable by the user only.
#pragma once

#include <string>

#include "platform/log_file.h"

namespace mivo::platform {

class PosixLogStorage final : public LogStorage {
 public:
  // `folder` (and what is missing above it) is created when a write finds it missing.
  PosixLogStorage(std::string folder, const std::string& fileName);
  std::optional<std::uint64_t> size() override;
  bool append(std::string_view bytes) override;
  bool keepAsPrevious() override;

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace mivo::platform
