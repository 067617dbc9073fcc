// Where the launcher keeps a player's sign-in between starts, for the current user only:
// a file in the launcher's data folder, sealed by the system where it can (DPAPI on
// Windows), readable by the owner alone on Linux. Never config.json, never the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::platform {

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // Replaces what is kept with `bytes`, whole or not at all.
  virtual bool save(std::string_view bytes) = 0;
  // What is kept; none when nothing is, or it cannot be read or unsealed (another user's,
  // another machine's, damaged).
  virtual std::optional<std::string> load() = 0;
  // Nothing kept any more; true also when nothing was.
  virtual bool forget() = 0;
};

}  // namespace mivo::platform
