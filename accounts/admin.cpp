/*
 * Carries out one operator command on the accounts database and returns the process's exit code.
 * runAdmin works inside a single transaction: it finds the account, acts on it and adds the audit
 * entry, so the change and its record are written together. The text to print is only gathered
 * there and goes out after the transaction has returned. adminCommandProblem has to pass a command
 * first, because the code after it does not check the name or the paging again.
 */
#include "accounts/admin.h"

#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "accounts/account_rules.h"
#include "accounts/utc_text.h"

namespace mivo::accounts {
namespace {

std::string timeText(std::int64_t seconds) {
  return utcText(seconds, "%Y-%m-%dT%H:%M:%SZ");
}

// The commands that need an account; adminCommandProblem makes the others refuse one. A command
// added here needs its own branch in actOn too, or it would end up as an export.
const std::set<std::string> kAccountCommands = {"show",   "disable", "enable",      "end-sessions",
                                                 "export", "delete",  "free-name"};

// compare clamps the length to the text's end, so a text shorter than the prefix is unequal and
// nothing is thrown.
bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The whole text must be one positive number. from_chars stops at the first character that is no
// digit, so "12x" fails on `end`; it would accept "-5", which the last test refuses along with 0.
// Empty and overflowing texts come back as errors.
std::optional<std::int64_t> idOf(std::string_view digits) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size() || id <= 0) return std::nullopt;
  return id;
}

// The account ACCOUNT names (see admin.h).
std::optional<Account> findAccount(Transaction& transaction, const std::string& account) {
  const auto byPlayer = [&](const std::string& name) -> std::optional<Account> {
    const auto holder = transaction.nameHolder(name);
    return holder ? transaction.accountById(*holder) : std::nullopt;
  };
  // An address is tried before the prefixes, and a prefix settles the matter: "id:abc" finds
  // nothing and is not looked up as a name.
  if (const auto email = normalisedEmail(account)) return transaction.accountByEmail(*email);
  if (startsWith(account, "id:")) {
    const auto id = idOf(std::string_view(account).substr(3));
    return id ? transaction.accountById(*id) : std::nullopt;
  }
  if (startsWith(account, "user:")) return transaction.accountByUsername(account.substr(5));
  if (startsWith(account, "player:")) return byPlayer(account.substr(7));
  // For a bare name, the account with that user name wins over another account that holds it as a
  // player name.
  if (auto found = transaction.accountByUsername(account)) return found;
  return byPlayer(account);
}

// Three states in one optional: none is an enabled account, an empty text one disabled without a
// reason, any other text the reason.
std::string disabledText(const Account& account) {
  if (!account.disabled) return "no";
  return account.disabled->empty() ? "yes" : "yes (" + *account.disabled + ")";
}

// Gathers what is held as indented JSON. Sessions are found by the account's id, codes and limits
// by its address. Of a code only the purpose and times are given, not the code itself.
std::string exported(Transaction& transaction, const Account& account, std::int64_t now) {
  nlohmann::json held = {
      {"id", account.id},
      {"address", account.email},
      {"username", account.username},
      {"birth", account.birth},
      {"gender", account.gender},
      {"made", timeText(account.created)},
      {"confirmed", account.confirmed},
      {"disabled", account.disabled ? nlohmann::json(*account.disabled) : nlohmann::json()},
      // The hash is held, but it is no use to anyone outside the service.
      {"password", "held as an argon2id hash (not exported)"},
  };
  // Made an array before the loop, so an account without sessions exports [] and the key is still
  // there; codes and limits do the same.
  held["sessions"] = nlohmann::json::array();
  for (const std::int64_t expires : transaction.sessionsOf(account.id, now)) {
    held["sessions"].push_back({{"expires", timeText(expires)}});
  }
  held["codes"] = nlohmann::json::array();
  for (const Code& code : transaction.codesOf(account.email)) {
    held["codes"].push_back(
        {{"purpose", code.purpose}, {"sent", timeText(code.sent)}, {"expires", timeText(code.expires)}});
  }
  held["limits"] = nlohmann::json::array();
  for (const Counter& counter : transaction.countersOf(account.email)) {
    held["limits"].push_back({{"kind", counter.kind},
                              {"key", counter.key},
                              {"since", timeText(counter.started)},
                              {"count", counter.hits}});
  }
  return held.dump(2) + "\n";
}

// What one account command does to `account`; the line (or document) it prints.
std::string actOn(const AdminCommand& command, Transaction& transaction, const Account& account,
                  std::int64_t now) {
  const std::string& address = account.email;
  if (command.name == "disable") {
    // Without --reason an empty text is stored, which still disables; only the nullopt that enable
    // passes clears the state.
    transaction.setDisabled(account.id, command.reason.value_or(""));
    transaction.removeSessionsOf(account.id);  // its kept sign-ins end now
    return "disabled " + address + "; its sessions ended\n";
  }
  if (command.name == "enable") {
    transaction.setDisabled(account.id, std::nullopt);
    return "enabled " + address + "\n";
  }
  if (command.name == "end-sessions") {
    // Counted before the removal, since afterwards there would be nothing left to count.
    const std::size_t ended = transaction.sessionsOf(account.id, now).size();
    transaction.removeSessionsOf(account.id);
    return "ended " + std::to_string(ended) + " sessions of " + address + "\n";
  }
  if (command.name == "show") {
    const auto sessions = transaction.sessionsOf(account.id, now);
    // Its own user name first, then the names it played under.
    std::string names = account.username;
    for (const std::string& name : transaction.namesOf(account.id)) {
      // Compared by key, so a player name that differs from the user name only in ways usernameKey
      // ignores is not listed twice.
      if (usernameKey(name) != usernameKey(account.username)) names += ", " + name;
    }
    // back() is read only when there are sessions, and it is the latest end only as long as
    // sessionsOf returns them in order of expiry.
    return "id: " + std::to_string(account.id) + "\naddress: " + address +
           "\nuser name: " + account.username + "\nplayer names: " + names +
           "\nmade: " + timeText(account.created) +
           "\nconfirmed: " + (account.confirmed ? "yes" : "no") +
           "\ndisabled: " + disabledText(account) + "\nsessions: " +
           std::to_string(sessions.size()) + " live" +
           (sessions.empty() ? "" : ", the last until " + timeText(sessions.back())) + "\n";
  }
  if (command.name == "free-name") {
    // Here command.account is the player name to let go, while `account` is the holder runAdmin
    // found for it.
    transaction.freeName(command.account);
    return "freed the player name " + command.account + " of " + address + "\n";
  }
  if (command.name == "delete") {
    transaction.forget(address);
    return "deleted " + address + ": the account and everything tied to it\n";
  }
  // Only export is left: adminCommandProblem lets no other name get this far.
  return exported(transaction, account, now);
}

std::string listed(Transaction& transaction, const AdminCommand& command) {
  // Pages count from 1, so page 3 at 20 a page skips (3 - 1) * 20 = 40 accounts.
  const auto accounts = transaction.listAccounts(command.filter, (command.page - 1) * command.perPage,
                                                 command.perPage);
  std::string said;
  for (const Account& account : accounts) {
    said += "id:" + std::to_string(account.id) + "\t" + account.email + "\t" + account.username +
            "\tmade " + timeText(account.created) +
            (account.confirmed ? "" : "\tunconfirmed") +
            (account.disabled ? "\tdisabled" + (account.disabled->empty() ? std::string()
                                                                           : ": " + *account.disabled)
                              : std::string()) +
            "\n";
  }
  // A full page is taken as a sign of more, without a count of the total. With exactly 40 accounts
  // at 20 a page, page 2 still points to page 3, which then says 0 accounts.
  said += "page " + std::to_string(command.page) + ": " + std::to_string(accounts.size()) +
          (accounts.size() == static_cast<std::size_t>(command.perPage)
               ? " accounts; --page " + std::to_string(command.page + 1) + " for more\n"
               : " accounts\n");
  return said;
}

// Pages like listed, but ends without a page line, so an empty page prints nothing.
std::string trail(Transaction& transaction, const AdminCommand& command) {
  std::string said;
  for (const AuditEntry& entry :
       transaction.auditTrail((command.page - 1) * command.perPage, command.perPage)) {
    said += timeText(entry.at) + "\t" + entry.actor + "\t" + entry.action + "\t" + entry.target +
            (entry.reason.empty() ? "" : "\treason: " + entry.reason) + "\n";
  }
  return said;
}

}  // namespace

// Returns the first problem found. The unknown name is ruled out first, so the later messages can
// quote the name as a real command.
std::optional<std::string> adminCommandProblem(const AdminCommand& command) {
  const bool onAccount = kAccountCommands.contains(command.name);
  if (!onAccount && command.name != "list" && command.name != "audit") {
    return "admin needs one of show, disable, enable, end-sessions, export, delete, free-name, "
           "list, audit";
  }
  if (onAccount && command.account.empty()) {
    return "admin " + command.name +
           " needs an account: an e-mail address, id:N, user:NAME, player:NAME or a name";
  }
  if (!onAccount && !command.account.empty()) return "admin " + command.name + " takes no account";
  if (command.reason && command.name != "disable") return "--reason goes with disable";
  // The limit is in bytes: 200 of them hold 100 Cyrillic letters in UTF-8.
  if (command.reason && (command.reason->size() > kMaxDisabledReasonBytes ||
                         !isDisplayText(*command.reason))) {
    return "--reason must be text of at most " + std::to_string(kMaxDisabledReasonBytes) +
           " bytes without line breaks (the player reads it)";
  }
  if (command.filter != AccountFilter::kAll && command.name != "list") {
    return "--disabled and --unconfirmed go with list";
  }
  // The lower bounds keep the offset (page - 1) * perPage from going negative.
  if (command.page < 1 || command.perPage < 1 || command.perPage > 1000) {
    return "--page must be 1 or more and --per-page 1 to 1000";
  }
  return std::nullopt;
}

int runAdmin(const AdminCommand& command, Storage& storage, std::int64_t now, std::FILE* out,
             std::FILE* err) {
  bool found = false;
  std::string said;
  std::string refusal;  // a command that cannot be done to the account found
  try {
    storage.transact([&](Transaction& transaction) {
      // The captured results are set anew at the start, so that nothing from an earlier run of
      // this body would remain if transact ran it again.
      said.clear();
      refusal.clear();
      found = true;
      // Reading the trail leaves no entry in it; this returns before one is made.
      if (command.name == "audit") {
        said = trail(transaction, command);
        return;
      }
      // The target stays empty until the command knows what it acted on; each path that calls
      // addAudit fills it first.
      AuditEntry entry{now, command.actor, command.name, "", command.reason.value_or("")};
      if (command.name == "list") {
        said = listed(transaction, command);
        // A listing is recorded too, with its page and filter as the target, as in "page 2 of
        // disabled accounts".
        entry.target = "page " + std::to_string(command.page) +
                       (command.filter == AccountFilter::kDisabled      ? " of disabled accounts"
                        : command.filter == AccountFilter::kUnconfirmed ? " of unconfirmed accounts"
                                                                        : "");
        transaction.addAudit(entry);
        return;
      }
      // free-name NAME: the account that holds it.
      const auto account = findAccount(
          transaction, command.name == "free-name" ? "player:" + command.account : command.account);
      // An account's own user name cannot be freed. This returns before anything is changed or
      // recorded, and the refusal becomes exit code 2 below.
      if (account && command.name == "free-name" &&
          usernameKey(account->username) == usernameKey(command.account)) {
        found = true;
        said = "";
        refusal = "admin free-name: " + command.account + " is the user name of " + account->email +
                  ", held by it for good";
        return;
      }
      if (!account) {
        // A registration waiting for its code has no account yet: delete takes it too.
        const auto email = normalisedEmail(command.account);
        // For any command but delete this sets `found` to false, which ends in exit code 1.
        // `email` is tested before it is dereferenced, so a text that is no address stops here.
        found = command.name == "delete" && email && transaction.registration(*email, now);
        if (!found) return;
        transaction.forget(*email);
        said = "deleted " + *email + ": the account and everything tied to it\n";
        entry.target = *email;
        transaction.addAudit(entry);
        return;
      }
      said = actOn(command, transaction, *account, now);
      // `account` is a copy read before the action, so its id and address can still be recorded
      // after a delete.
      entry.target = "id:" + std::to_string(account->id) + " " + account->email +
                     (command.name == "free-name" ? " name " + command.account : "");
      transaction.addAudit(entry);
    });
  } catch (const StorageFailure& failure) {
    std::fprintf(err, "mivo-accounts admin: the database failed: %s\n", failure.what());
    return 2;
  }
  // Checked before the refusal: a refused free-name did find its account, so it passes here and
  // answers 2, not 1.
  if (!found) {
    std::fprintf(err, "mivo-accounts admin: no account is %s\n", command.account.c_str());
    return 1;
  }
  if (!refusal.empty()) {
    std::fprintf(err, "mivo-accounts %s\n", refusal.c_str());
    return 2;
  }
  std::fputs(said.c_str(), out);
  // The flush brings out write errors such as a full disk. A 2 from here means the text was not
  // fully written; the database change is already made and stays.
  return std::fflush(out) == 0 ? 0 : 2;
}

}  // namespace mivo::accounts
