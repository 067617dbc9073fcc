// The page bridge: the table of bound functions and the handling of call messages.
// Portable; each browser backend only carries messages in and scripts out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/bound_function.h"

namespace mivo::host {

inline constexpr std::string_view kArgumentsMismatch = "function arguments mismatch";

// A call whose arguments decoded: it is answered once its work has run on its lane.
struct PendingCall {
  std::int64_t id = 0;
  Lane lane = Lane::Window;
  std::function<CallOutcome()> work;  // the function with its arguments
};

// What a message asks for: nothing (dropped), an answer script at once, or a call to run.
using DecodedMessage = std::variant<std::monostate, std::string, PendingCall>;

// The answer script of call `id` for its outcome: resolve with the value or reject.
std::string answerScript(std::int64_t id, const CallOutcome& outcome);

class Bridge {
 public:
  // Registers `name` (replacing an earlier function of that name) and returns the
  // binding script that defines the page's global for it.
  std::string bind(std::string name, BoundFunction function);

  // Reads one call message {id, method, params}: an answer at once for an unknown
  // function or arguments that do not fit it, the call to run otherwise. Nothing when the
  // message does not parse (it is dropped; the reason is diagnosed).
  DecodedMessage decode(std::string_view message) const;

  // decode, and a call run at once where it stands (both hops): its answer script.
  std::optional<std::string> handleMessage(std::string_view message) const;

  const std::vector<std::string>& names() const { return order_; }

 private:
  std::map<std::string, BoundFunction, std::less<>> table_;
  std::vector<std::string> order_;
};

}  // namespace mivo::host
