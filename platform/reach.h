// One of the operator's services reached at whichever of its addresses still answers: the
// main address first, then mirrors (another host name, another provider), for players
// whose provider blocks a host without notice. A request goes to the address that answered
// last; when it has not answered within the stagger, the next address is tried beside it,
// and so on; the first answer wins and the tries still under way are cancelled. A try that
// fails at once (refused, a certificate not accepted) moves on at once. Each try is a line
// in the log: the address, how it ended, how long it took.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/session_store.h"

namespace mivo::platform {

inline constexpr std::chrono::milliseconds kMirrorStagger{2000};

// What one try at one address gave: the service's own answer (a refusal included), or
// none with the reason it moved on.
struct Tried {
  std::optional<HttpAnswer> answer;
  std::string failure;
};

class Reach {
 public:
  // `name` names the service in the log; `addresses` (at least one) are the labels of its
  // addresses in order (their URLs, for the log); `first` is the one that answered last.
  Reach(std::string name, std::vector<std::string> addresses, std::size_t first = 0,
        std::chrono::milliseconds stagger = kMirrorStagger);

  // A try at address `index`, ended early (as no answer) once `cancel` fires. Copied into
  // the try's own thread: a try that lost may still be ending after reach has returned.
  using Try = std::function<Tried(std::size_t index, const CancelSignal& cancel)>;
  struct Reached {
    std::optional<HttpAnswer> answer;  // none: no address answered
    std::size_t by = 0;                // the address that answered
  };
  Reached reach(const Try& attempt);

  // The address that answered last (the next request's first).
  std::size_t current() const { return current_.load(); }
  std::size_t size() const { return addresses_.size(); }

 private:
  std::string name_;
  std::vector<std::string> addresses_;
  std::chrono::milliseconds stagger_;
  std::atomic<std::size_t> current_;
};

// A reach whose address that answered is kept in `memory` (by its label) for the next
// start, which then tries it first; none: each start begins with the main address.
class KeptReach {
 public:
  KeptReach(std::string name, std::vector<std::string> addresses, SessionStore* memory,
            std::chrono::milliseconds stagger = kMirrorStagger);
  // reach, and the address that answered kept when it is another than the one kept.
  Reach::Reached reach(const Reach::Try& attempt);
  std::size_t current() const { return reach_.current(); }

 private:
  std::string name_;
  std::vector<std::string> addresses_;
  SessionStore* memory_;
  Reach reach_;
  std::mutex keeping_;
  std::size_t kept_;
};

}  // namespace mivo::platform
