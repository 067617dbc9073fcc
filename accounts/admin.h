// Account care for the operator, against the service's own database:
//   mivo-accounts admin show|disable|enable|end-sessions|export|delete ACCOUNT [--reason TEXT]
//   mivo-accounts admin free-name NAME   (a player name the account holding it lets go)
//   mivo-accounts admin list [--disabled | --unconfirmed] [--page N] [--per-page N]
//   mivo-accounts admin audit [--page N] [--per-page N]
// ACCOUNT: an e-mail address, id:N, user:NAME (a user name), player:NAME (the player name
// a join pass was last given for), or a bare name (a user name, else a player name).
// Each prints what it did (export: everything held about the account, as JSON) and answers
// 0 when it worked, 1 when no account is found, 2 when it could not run. Every command but
// list and audit is written to the audit trail: when, the system user, what, the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "accounts/storage.h"

namespace mivo::accounts {

struct AdminCommand {
  std::string name;     // show, disable, enable, end-sessions, export, delete, free-name, list, audit
  std::string account;  // as typed (none for list and audit)
  std::optional<std::string> reason;  // disable --reason TEXT: told to the player
  AccountFilter filter = AccountFilter::kAll;  // list
  std::int64_t page = 1;
  std::int64_t perPage = 20;
  std::string actor;  // the system user running it
};

// The command's problem, or none.
std::optional<std::string> adminCommandProblem(const AdminCommand& command);

int runAdmin(const AdminCommand& command, Storage& storage, std::int64_t now, std::FILE* out,
             std::FILE* err);

// The longest reason a disabled account carries (the player reads it).
inline constexpr std::size_t kMaxDisabledReasonBytes = 200;

}  // namespace mivo::accounts
