// The page bridge: the table of bound functions and the handling of call messages.
// Portable; each browser backend only carries messages in and scripts out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bound_function.h"

namespace mivo::host {

inline constexpr std::string_view kArgumentsMismatch = "function arguments mismatch";

class Bridge {
 public:
  // Registers `name` (replacing an earlier function of that name) and returns the
  // binding script that defines the page's global for it.
  std::string bind(std::string name, BoundFunction function);

  // Handles one call message {id, method, params} on the window thread: runs the
  // function and returns the answer script. No value when the message does not parse
  // (it is dropped; the reason goes to standard error).
  std::optional<std::string> handleMessage(std::string_view message);

  const std::vector<std::string>& names() const { return order_; }

 private:
  std::map<std::string, BoundFunction, std::less<>> table_;
  std::vector<std::string> order_;
};

}  // namespace mivo::host
