#include "accounts/admin.h"

#include <set>

#include <nlohmann/json.hpp>

#include "accounts/account_rules.h"
#include "accounts/utc_text.h"

namespace mivo::accounts {
namespace {

std::string timeText(std::int64_t seconds) {
  return utcText(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

const std::set<std::string> kCommands = {"show",   "disable", "enable",
                                          "end-sessions", "export", "delete"};

}  // namespace

std::optional<std::string> adminCommandProblem(const AdminCommand& command) {
  if (!kCommands.contains(command.name)) {
    return "admin needs one of show, disable, enable, end-sessions, export, delete";
  }
  if (!normalisedEmail(command.address)) return "admin " + command.name + " needs an e-mail address";
  if (command.reason && command.name != "disable") return "--reason goes with disable";
  return std::nullopt;
}

int runAdmin(const AdminCommand& command, Storage& storage, std::int64_t now, std::FILE* out,
             std::FILE* err) {
  const std::string address = normalisedEmail(command.address).value_or(command.address);
  bool found = false;
  std::string said;
  try {
    storage.transact([&](Transaction& transaction) {
      said.clear();
      const auto account = transaction.accountByEmail(address);
      found = account.has_value();
      if (command.name == "delete") {
        const bool waiting = transaction.registration(address, now).has_value();
        found = found || waiting;
        transaction.forget(address);
        said = found ? "deleted " + address + ": the account and everything tied to it\n" : "";
        return;
      }
      if (!account) return;
      if (command.name == "disable") {
        transaction.setDisabled(account->id, command.reason.value_or(""));
        transaction.removeSessionsOf(account->id);  // its kept sign-ins end now
        said = "disabled " + address + "; its sessions ended\n";
      } else if (command.name == "enable") {
        transaction.setDisabled(account->id, std::nullopt);
        said = "enabled " + address + "\n";
      } else if (command.name == "end-sessions") {
        const std::size_t ended = transaction.sessionsOf(account->id, now).size();
        transaction.removeSessionsOf(account->id);
        said = "ended " + std::to_string(ended) + " sessions of " + address + "\n";
      } else if (command.name == "show") {
        const auto sessions = transaction.sessionsOf(account->id, now);
        said = "address: " + account->email + "\nuser name: " + account->username +
               "\nmade: " + timeText(account->created) +
               "\nconfirmed: " + (account->confirmed ? "yes" : "no") + "\ndisabled: " +
               (account->disabled ? "yes" + (account->disabled->empty() ? std::string()
                                                                         : " (" + *account->disabled + ")")
                                  : std::string("no")) +
               "\nsessions: " + std::to_string(sessions.size()) + " live" +
               (sessions.empty() ? "" : ", the last until " + timeText(sessions.back())) + "\n";
      } else {  // export
        nlohmann::json held = {
            {"address", account->email},
            {"username", account->username},
            {"birth", account->birth},
            {"gender", account->gender},
            {"made", timeText(account->created)},
            {"confirmed", account->confirmed},
            {"disabled", account->disabled ? nlohmann::json(*account->disabled) : nlohmann::json()},
            // The hash is held, but it is no use to anyone outside the service.
            {"password", "held as an argon2id hash (not exported)"},
        };
        held["sessions"] = nlohmann::json::array();
        for (const std::int64_t expires : transaction.sessionsOf(account->id, now)) {
          held["sessions"].push_back({{"expires", timeText(expires)}});
        }
        held["codes"] = nlohmann::json::array();
        for (const Code& code : transaction.codesOf(address)) {
          held["codes"].push_back({{"purpose", code.purpose},
                                   {"sent", timeText(code.sent)},
                                   {"expires", timeText(code.expires)}});
        }
        held["limits"] = nlohmann::json::array();
        for (const Counter& counter : transaction.countersOf(address)) {
          held["limits"].push_back({{"kind", counter.kind},
                                    {"key", counter.key},
                                    {"since", timeText(counter.started)},
                                    {"count", counter.hits}});
        }
        said = held.dump(2) + "\n";
      }
    });
  } catch (const StorageFailure& failure) {
    std::fprintf(err, "mivo-accounts admin: the database failed: %s\n", failure.what());
    return 2;
  }
  if (!found) {
    std::fprintf(err, "mivo-accounts admin: no account has the address %s\n", address.c_str());
    return 1;
  }
  std::fputs(said.c_str(), out);
  return std::fflush(out) == 0 ? 0 : 2;
}

}  // namespace mivo::accounts
