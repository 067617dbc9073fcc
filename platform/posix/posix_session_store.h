// The kept sign-in on Linux: a 0600 file in the launcher's data folder (its folder 0700).
#pragma once

#include <string>

#include "platform/session_store.h"

namespace mivo::platform {

class PosixSessionStore final : public SessionStore {
 public:
  PosixSessionStore(std::string folder, const std::string& fileName)
      : folder_(std::move(folder)), path_(folder_ + "/" + fileName) {}
  bool save(std::string_view bytes) override;
  std::optional<std::string> load() override;
  bool forget() override;

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace mivo::platform
