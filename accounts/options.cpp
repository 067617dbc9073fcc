/*
 * Reads the command line into Options, checks it and writes back the settings in force as one log
 * line. Reading goes in two steps: a loop stores each value through a table of text options or a
 * table of bounded numbers, then checks that need several options together run once all are
 * stored, so the order on the command line does not matter. Defaults that depend on other options
 * are also filled in during the second step. The log line is therefore meant to be made from
 * options that have been read successfully.
 */
#include "accounts/options.h"

#include <cstdlib>
#include <functional>
#include <map>

#include "accounts/challenge.h"
#include "accounts/log_line.h"
#include "accounts/pg_storage.h"

namespace mivo::accounts {

// The defaults and units quoted here are plain text, not taken from Options or ServiceLimits: a
// default changed there has to be changed here too.
const char kUsage[] =
    "usage: mivo-accounts --listen HOST:PORT --database PATH|postgresql://... [options]\n"
    "       mivo-accounts admin show|disable|enable|end-sessions|export|delete ADDRESS\n"
    "                     --database PATH|URL [--reason TEXT]\n"
    "       mivo-accounts backup NEW-FILE --database PATH\n"
    "\n"
    "The account service of the Mivo DM launcher: POST /api/auth/{login,register,verify-code,\n"
    "send-code,reset-password,session,logout,challenge} with a JSON body; answers\n"
    "{\"ok\":true,...} or a 4xx {\"ok\":false,\"message\":...}, or 503 when its database fails.\n"
    "GET /healthz: 200 when the database answers within 2 s, 503 otherwise (with PostgreSQL,\n"
    "\"clock_skew_seconds\": this machine's clock against the database's). GET /metrics: Prometheus'\n"
    "text format.\n"
    "\n"
    "  --listen HOST:PORT   where to listen (e.g. 127.0.0.1:8085; behind a TLS proxy)\n"
    "  --database PATH|URL  the SQLite file of accounts, codes and sessions (made if\n"
    "                       missing), or postgresql://... shared by several instances\n"
    "  --secret-file FILE   the server's secret that codes are stored keyed with: 32 bytes,\n"
    "                       made (readable by its owner only) when missing; instances that\n"
    "                       share a database share it. Default: the SQLite file's path with\n"
    "                       .secret added; required with PostgreSQL\n"
    "  --database-connections N\n"
    "                       PostgreSQL connections at most (default 4)\n"
    "  --database-timeout SECONDS\n"
    "                       PostgreSQL: a request's transaction, whole, within this, or it\n"
    "                       is answered 503 (default 5; the server's own timeouts cannot fire\n"
    "                       while it is stalled)\n"
    "  --stop-seconds SECONDS\n"
    "                       at SIGTERM or SIGINT: no new connections, the requests taken are\n"
    "                       answered within this, then exit 0 (default 10; mails waiting stay\n"
    "                       in the outbox for the next instance)\n"
    "  --connections-per-client N\n"
    "                       connections one client may hold open at once (default 32; 0,\n"
    "                       the default behind a proxy: no such limit, the proxy's counts)\n"
    "  --client-address-header NAME\n"
    "                       behind a proxy: the header that names the player's address (the\n"
    "                       last entry of its last line, e.g. X-Forwarded-For); otherwise\n"
    "                       the connection's. IPv6 clients are counted by their /64\n"
    "  --metrics-listen HOST:PORT\n"
    "                       serve /metrics (and /healthz) there instead of on --listen\n"
    "  --smtp URL           the mail server that sends the codes: smtp:// (STARTTLS is\n"
    "                       required, except to this machine) or smtps://\n"
    "  --mail-from ADDRESS  the codes' sender (an address with a dotted domain)\n"
    "  --mail-subject TEXT  the codes' subject (\"Код Mivo DM\")\n"
    "  --mail-sender-name TEXT\n"
    "                       the sender's name, also in the mails' texts (\"Mivo DM\")\n"
    "  --smtp-user NAME, --smtp-password-file FILE\n"
    "                       the mail server's sign-in (the password read from a file that\n"
    "                       only its owner may read, never from the command line)\n"
    "  --server-keys-file FILE\n"
    "                       the game servers' keys for POST /api/server/join-check\n"
    "                       (\"Authorization: Bearer KEY\"): one a line, at least 32\n"
    "                       characters, the file readable by its owner only; without it no\n"
    "                       check passes\n"
    "  --help               this text\n"
    "\n"
    "Limits (per client: per address, or per /64 for IPv6), each within the window:\n"
    "  --limit-window SECONDS         the limits' window (900)\n"
    "  --requests-per-client N        login, register, send-code, code checks, join (60)\n"
    "  --mails-per-client N           mails caused (10)\n"
    "  --mails-per-address-per-day N  mails to one address a day, from all clients (20)\n"
    "  --join-checks-per-client N     a game server's join-checks (3000)\n"
    "  --sign-ins-per-client N        wrong passwords for one address from one client (10)\n"
    "  --sign-ins-per-address N       wrong passwords for one address from all clients (100)\n"
    "  --code-lifetime SECONDS        how long a mailed code holds (300)\n"
    "  --code-tries N                 checks of one code (5)\n"
    "  --wrong-codes-per-day N        wrong codes for one address and purpose a day (20)\n"
    "  --session-lifetime DAYS        how long a sign-in is kept (30)\n"
    "  --challenge-difficulty BITS    the robot check's cost for register and send-code:\n"
    "                                 zero bits the proof's SHA-256 starts with (19;\n"
    "                                 0 turns the check off)\n"
    "  --challenge-lifetime SECONDS   how long a challenge may take to be used (300)\n"
    "  --join-seconds SECONDS         how long a join pass (POST /api/auth/join, at Play)\n"
    "                                 waits for the game server's check (180)\n"
    "  --names-per-account N          player names one account holds at most (3)\n"
    "  --join-other-address-seconds S a pass checked from another address than it was\n"
    "                                 given to: taken within S seconds (0: never)\n"
    "\n"
    "Without --smtp it runs in development mode: codes go to standard error\n"
    "(\"code for <address>: <six digits>\") and no mail is sent.\n"
    "\n"
    "Requests are read whole within 5 s (headers at most 8 KiB in 50 lines, a body only\n"
    "with a Content-Length of at most 16 KiB, never compressed or chunked) before a worker\n"
    "takes them. One line per request goes to standard error:\n"
    "  time=... request=NAME status=NNN ms=N client=ADDRESS\n"
    "Files it makes are readable by their owner only.\n";

// Splits at the last colon, so a bracketed IPv6 address works: "[::1]:8085" gives the host
// "[::1]", brackets kept, and the port 8085. A text that starts with its only colon has no host
// and is refused.
std::optional<std::pair<std::string, int>> hostAndPort(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string port = text.substr(colon + 1);
  // Digits only, which also refuses signs and spaces, and at most five of them, so the number
  // below is 99999 at most and atoi cannot overflow.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int number = std::atoi(port.c_str());
  // Port 0 would ask the system to pick a port, so it is refused with those above 65535.
  if (number <= 0 || number > 65535) return std::nullopt;
  return std::pair{text.substr(0, colon), number};
}

// The prefix is matched in lower case only; whatever does not match is treated here as the path of
// a SQLite file.
bool isPostgres(const std::string& database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

// Stops at the first problem and returns its text. By then `options` may be partly filled, so it
// is fit for use only when nothing is returned. An option given twice keeps its last value.
std::optional<std::string> readOptions(const std::vector<std::string>& arguments, Options& options) {
  // Each name points at the field it fills, so the loop needs no branch per option. The pointers
  // lead into the caller's `options` and are used only during this call.
  std::map<std::string, std::string*> texts = {
      {"--listen", &options.listen},
      {"--database", &options.database},
      {"--secret-file", &options.secretFile},
      {"--client-address-header", &options.clientHeader},
      {"--metrics-listen", &options.metricsListen},
      {"--smtp", &options.smtp.url},
      {"--mail-from", &options.smtp.from},
      {"--smtp-user", &options.smtp.user},
      {"--smtp-password-file", &options.smtpPasswordFile},
      {"--server-keys-file", &options.serverKeysFile},
      {"--mail-subject", &options.smtp.subject},
      {"--mail-sender-name", &options.smtp.senderName},
  };
  ServiceLimits& limits = options.limits;
  // Whole numbers from 1 to `most`, scaled by `unit` (seconds a day, say).
  struct Count {
    // Stores a number that has passed the range check, converted to the field's type and unit.
    std::function<void(std::int64_t)> set;
    // The largest value taken, in the option's own unit: days for --session-lifetime, before the
    // scaling.
    std::int64_t most;
    // Entries whose 0 has a meaning of its own, such as "no limit" or "off", set this to 0; the
    // others leave 0 refused.
    std::int64_t least = 1;
  };
  // The inner function keeps a reference to the field itself, not to this lambda's parameter, so
  // it stays valid after the lambda returns. The cast loses nothing, as the loop lets at most nine
  // digits through.
  const auto intoInt = [](int& field) { return [&field](std::int64_t n) { field = static_cast<int>(n); }; };
  // Multiplies by the seconds in one unit: --session-lifetime 30 with a unit of 86400 stores
  // 2592000. The product is made in 64 bits.
  const auto intoSeconds = [](std::int64_t& field, std::int64_t unit) {
    return [&field, unit](std::int64_t n) { field = n * unit; };
  };
  // Each entry gives the setter, the largest value and, where 0 is allowed, the least. An option
  // added here is parsed and range-checked by the loop below, but it still needs its line in
  // kUsage and in optionsInForce().
  std::map<std::string, Count> counts = {
      {"--database-connections", {intoInt(options.databaseConnections), 100}},
      {"--database-timeout", {intoInt(options.databaseSeconds), 60}},
      {"--stop-seconds", {intoInt(options.stopSeconds), 600}},
      {"--connections-per-client", {intoInt(options.connectionsPerClient), 100000, 0}},
      {"--limit-window", {intoSeconds(limits.window, 1), 7 * 24 * 3600}},
      {"--requests-per-client", {intoInt(limits.requestsPerClient), 1000000}},
      {"--mails-per-client", {intoInt(limits.mailsPerClient), 1000000}},
      {"--mails-per-address-per-day", {intoInt(limits.mailsPerAddressPerDay), 1000000}},
      {"--join-checks-per-client", {intoInt(limits.joinChecksPerClient), 10000000}},
      {"--sign-ins-per-client", {intoInt(limits.signInsPerClient), 1000000}},
      {"--sign-ins-per-address", {intoInt(limits.signInsPerAddress), 1000000}},
      {"--code-lifetime", {intoSeconds(limits.codeSeconds, 1), 24 * 3600}},
      {"--code-tries", {intoInt(limits.codeTries), 100}},
      {"--wrong-codes-per-day", {intoInt(limits.failedCodesPerDay), 1000000}},
      {"--session-lifetime", {intoSeconds(limits.sessionSeconds, 24 * 3600), 3650}},
      {"--challenge-difficulty", {intoInt(limits.challengeDifficulty), kMaxDifficulty, 0}},
      {"--challenge-lifetime", {intoSeconds(limits.challengeSeconds, 1), 3600}},
      {"--join-seconds", {intoSeconds(limits.joinSeconds, 1), 3600}},
      {"--names-per-account", {intoInt(limits.namesPerAccount), 100}},
      {"--join-other-address-seconds", {intoSeconds(limits.otherAddressSeconds, 1), 600, 0}},
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // A known option that stands last has no value, so it falls through to the "unknown or
    // incomplete" answer. Otherwise the next argument is taken as the value, whatever it looks
    // like, and skipped by the ++i.
    const bool hasValue = i + 1 < arguments.size();
    if (const auto text = texts.find(option); text != texts.end() && hasValue) {
      *text->second = arguments[++i];
    } else if (const auto count = counts.find(option); count != counts.end() && hasValue) {
      const std::string& value = arguments[++i];
      // Nine digits at most keep the value below the limit of a 32-bit int. Anything longer, or
      // with a sign or a letter, becomes -1, which lies below each entry's least and so gets the
      // same message as a number out of range.
      const std::int64_t number =
          value.size() <= 9 && value.find_first_not_of("0123456789") == std::string::npos
              ? std::atoll(value.c_str())
              : -1;
      // Both ends are allowed: with --code-tries, 1 and 100 pass while 0 and 101 are refused.
      if (number < count->second.least || number > count->second.most) {
        return option + " needs a whole number from " + std::to_string(count->second.least) +
               " to " + std::to_string(count->second.most);
      }
      count->second.set(number);
    } else {
      return "unknown or incomplete option " + option;
    }
  }
  // Waits for the end of the loop because --client-address-header may come after other options.
  // The -1 cannot come from the command line, where 0 is the least, so an explicit 0 or 32 is kept
  // as given.
  if (options.connectionsPerClient < 0) options.connectionsPerClient = options.clientHeader.empty() ? 32 : 0;
  // This also catches a missing --listen: an empty text has no colon. The parts are thrown away
  // here; only the form is checked.
  if (!hostAndPort(options.listen)) return "--listen needs HOST:PORT";
  if (!options.metricsListen.empty() && !hostAndPort(options.metricsListen)) {
    return "--metrics-listen needs HOST:PORT";
  }
  if (options.database.empty()) return "--database needs the SQLite file's path or a postgresql:// URL";
  // "accounts.db" gives "accounts.db.secret". A URL cannot be turned into a file path this way,
  // and a secret made separately by each instance would make the stored codes of one unreadable to
  // another, so PostgreSQL needs the option.
  if (options.secretFile.empty()) {
    if (isPostgres(options.database)) {
      return "--secret-file is needed with PostgreSQL (one file for every instance)";
    }
    options.secretFile = options.database + ".secret";
  }
  // Checked with or without --smtp. The limit is 200 bytes, not letters: Cyrillic takes two bytes
  // a letter in UTF-8. A line break would end the mail header that the text is put into.
  for (const std::string* text : {&options.smtp.subject, &options.smtp.senderName}) {
    if (text->empty() || text->size() > 200 ||
        text->find_first_of("\r\n") != std::string::npos) {
      return "--mail-subject and --mail-sender-name need one line of text";
    }
  }
  if (!options.smtp.url.empty()) {
    // The mail settings are judged together once all are known; the text of a problem goes to the
    // caller unchanged.
    if (const auto problem = smtpSettingsProblem(options.smtp)) return problem;
  } else if (!options.smtp.from.empty() || !options.smtp.user.empty() ||
             !options.smtpPasswordFile.empty()) {
    // Mail options without a server are refused, not ignored, so that a forgotten --smtp does not
    // quietly start development mode.
    return "--mail-from, --smtp-user and --smtp-password-file go with --smtp";
  }
  return std::nullopt;
}

// Call it after readOptions(): before that, connections-per-client would still show -1 and the
// default secret file would be missing.
std::string optionsInForce(const Options& options) {
  const ServiceLimits& limits = options.limits;
  std::string line = "options:";
  // Values go through logValue() while names are written as they are, so names must stay plain
  // literals.
  const auto add = [&line](const char* name, const std::string& value) {
    line += std::string(" ") + name + "=" + logValue(value);
  };
  add("listen", options.listen);
  add("database", withoutPassword(options.database));
  add("secret-file", options.secretFile);
  // The two database options are shown only where they have an effect.
  if (isPostgres(options.database)) {
    add("database-connections", std::to_string(options.databaseConnections));
    add("database-timeout", std::to_string(options.databaseSeconds));
  }
  add("stop-seconds", std::to_string(options.stopSeconds));
  if (!options.clientHeader.empty()) add("client-address-header", options.clientHeader);
  if (!options.metricsListen.empty()) add("metrics-listen", options.metricsListen);
  if (options.smtp.url.empty()) {
    add("smtp", "none");
  } else {
    // A URL can carry a password in itself, so it is masked here as the database's is above. The
    // password read from a file is not printed, only the file's path.
    add("smtp", withoutPassword(options.smtp.url));
    add("mail-from", options.smtp.from);
    add("mail-subject", options.smtp.subject);
    add("mail-sender-name", options.smtp.senderName);
    if (!options.smtp.user.empty()) add("smtp-user", options.smtp.user);
    if (!options.smtpPasswordFile.empty()) add("smtp-password-file", options.smtpPasswordFile);
  }
  add("connections-per-client", std::to_string(options.connectionsPerClient));
  add("limit-window", std::to_string(limits.window));
  add("requests-per-client", std::to_string(limits.requestsPerClient));
  add("mails-per-client", std::to_string(limits.mailsPerClient));
  add("mails-per-address-per-day", std::to_string(limits.mailsPerAddressPerDay));
  add("join-checks-per-client", std::to_string(limits.joinChecksPerClient));
  add("sign-ins-per-client", std::to_string(limits.signInsPerClient));
  add("sign-ins-per-address", std::to_string(limits.signInsPerAddress));
  add("code-lifetime", std::to_string(limits.codeSeconds));
  add("code-tries", std::to_string(limits.codeTries));
  add("wrong-codes-per-day", std::to_string(limits.failedCodesPerDay));
  // Turned back into the option's unit: 2592000 seconds are shown as 30, so the line can be
  // compared with the command line.
  add("session-lifetime", std::to_string(limits.sessionSeconds / (24 * 3600)));
  add("challenge-difficulty", std::to_string(limits.challengeDifficulty));
  add("challenge-lifetime", std::to_string(limits.challengeSeconds));
  add("join-seconds", std::to_string(limits.joinSeconds));
  add("names-per-account", std::to_string(limits.namesPerAccount));
  add("join-other-address-seconds", std::to_string(limits.otherAddressSeconds));
  add("server-keys-file", options.serverKeysFile.empty() ? "none" : options.serverKeysFile);
  return line;
}

}  // namespace mivo::accounts
