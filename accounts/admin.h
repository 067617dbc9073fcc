// Account care for the operator, against the service's own database:
//   mivo-accounts admin show|disable|enable|end-sessions|export|delete ADDRESS
// Each prints what it did (export: everything held about the account, as JSON) and
// answers 0 when it worked, 1 when the address has no account, 2 when it could not run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "accounts/storage.h"

namespace mivo::accounts {

struct AdminCommand {
  std::string name;     // show, disable, enable, end-sessions, export, delete
  std::string address;  // as typed; normalised here
  std::optional<std::string> reason;  // disable --reason TEXT: for the operator only
};

// The command's problem, or none.
std::optional<std::string> adminCommandProblem(const AdminCommand& command);

int runAdmin(const AdminCommand& command, Storage& storage, std::int64_t now, std::FILE* out,
             std::FILE* err);

}  // namespace mivo::accounts
