// mivo-accounts' command line: the service's options (with the limits' defaults), and the
// line that says at start which are in force, secrets removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accounts/account_service.h"
#include "accounts/smtp_mailer.h"

namespace mivo::accounts {

struct Options {
  std::string listen;
  std::string database;
  std::string secretFile;  // made from the SQLite file's path when not given
  int databaseConnections = 4;
  int databaseSeconds = 5;  // a transaction's deadline on PostgreSQL
  int stopSeconds = 10;     // how long a stop waits for the requests taken
  // Connections one client may hold open at once; -1 until read: 32, or 0 (no such limit)
  // behind a proxy (--client-address-header), whose own limit counts the players.
  int connectionsPerClient = -1;
  std::string clientHeader;
  std::string metricsListen;  // empty: /metrics on --listen
  SmtpSettings smtp;          // its password read later from smtpPasswordFile
  std::string smtpPasswordFile;
  std::string serverKeysFile;  // the game servers' keys for join-check; none: no check passes
  ServiceLimits limits;
};

extern const char kUsage[];

// Reads `arguments` (without the program's name) into `options`; the problem otherwise.
std::optional<std::string> readOptions(const std::vector<std::string>& arguments, Options& options);

// HOST and PORT of HOST:PORT; none when it is not that.
std::optional<std::pair<std::string, int>> hostAndPort(const std::string& text);

bool isPostgres(const std::string& database);

// "options: listen=... database=..." with every password taken out.
std::string optionsInForce(const Options& options);

}  // namespace mivo::accounts
