// The kept sign-in on Windows: sealed with DPAPI for the current user (CryptProtectData),
// in a file of the launcher's data folder; only that user on that machine can unseal it.
#pragma once

#include <string>

#include "platform/session_store.h"

namespace mivo::platform::win32 {

class DpapiSessionStore final : public SessionStore {
 public:
  DpapiSessionStore(std::string folder, const std::string& fileName);
  bool save(std::string_view bytes) override;
  std::optional<std::string> load() override;
  bool forget() override;

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace mivo::platform::win32
