// A kept sign-in in memory, for tests of portable logic.
#pragma once

#include <optional>
#include <string>

#include "platform/session_store.h"

namespace mivo::testing {

class MemorySessionStore final : public platform::SessionStore {
 public:
  bool save(std::string_view bytes) override {
    kept = std::string(bytes);
    return true;
  }
  std::optional<std::string> load() override { return kept; }
  bool forget() override {
    kept.reset();
    return true;
  }
  std::optional<std::string> kept;
};

}  // namespace mivo::testing
