// mivo-accounts: the reference account service for the launcher's sign-in (see --help).
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include <sys/stat.h>

#include "accounts/account_service.h"
#include "accounts/client_address.h"
#include "accounts/mail_queue.h"
#include "accounts/pg_storage.h"
#include "accounts/request_gate.h"
#include "accounts/secrets.h"
#include "accounts/smtp_mailer.h"
#include "accounts/sqlite_storage.h"
#include "json/json_writer.h"

namespace {

using namespace mivo::accounts;

const char kHelp[] =
    "usage: mivo-accounts --listen HOST:PORT --database PATH|postgresql://...\n"
    "       [--smtp smtp://HOST:PORT |\n"
    "       smtps://HOST:PORT --mail-from ADDRESS [--smtp-user NAME --smtp-password-file FILE]]\n"
    "       [--secret-file FILE] [--database-connections N] [--client-address-header NAME]\n"
    "\n"
    "The account service of the Mivo DM launcher: POST /api/auth/{login,register,verify-code,\n"
    "send-code,reset-password,session,logout} with a JSON body; answers {\"ok\":true,...} or a\n"
    "4xx {\"ok\":false,\"message\":...}.\n"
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
    "  --client-address-header NAME\n"
    "                       behind a proxy: the header that names the player's address (its\n"
    "                       last entry of its last line, e.g. X-Forwarded-For); otherwise\n"
    "                       the connection's. IPv6 clients are counted by their /64\n"
    "  --smtp URL           the mail server that sends the codes: smtp:// (STARTTLS is\n"
    "                       required, except to this machine) or smtps://\n"
    "  --mail-from ADDRESS  the codes' sender\n"
    "  --smtp-user NAME, --smtp-password-file FILE\n"
    "                       the mail server's sign-in (the password read from a file that\n"
    "                       only its owner may read, never from the command line)\n"
    "  --help               this text\n"
    "\n"
    "Without --smtp it runs in development mode: codes go to standard error\n"
    "(\"code for <address>: <six digits>\") and no mail is sent.\n"
    "\n"
    "Requests are read whole within 5 s (headers at most 8 KiB in 50 lines, a body only\n"
    "with a Content-Length of at most 16 KiB, never compressed or chunked) before a worker\n"
    "takes them. Files it makes are readable by their owner only.\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "mivo-accounts: %s\n%s", why.c_str(), kHelp);
  return 2;
}

int cannotStart(const std::string& why) {
  std::fprintf(stderr, "mivo-accounts: %s\n", why.c_str());
  return 2;
}

// One line at a time on standard error, whichever thread writes it.
std::mutex stderrMutex;
void logLine(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever it makes (the SQLite file and its companions, the secret) is its owner's only.
  ::umask(077);
  std::string listen, database, clientHeader, passwordFile, secretFile;
  int connections = 4;
  SmtpSettings smtp;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if ((option == "--listen" || option == "--database") && i + 1 < argc) {
      (option == "--listen" ? listen : database) = argv[++i];
    } else if (option == "--client-address-header" && i + 1 < argc) {
      clientHeader = argv[++i];
    } else if (option == "--secret-file" && i + 1 < argc) {
      secretFile = argv[++i];
    } else if (option == "--database-connections" && i + 1 < argc) {
      connections = std::atoi(argv[++i]);
      if (connections < 1 || connections > 100) {
        return usage("--database-connections needs a number from 1 to 100");
      }
    } else if (option == "--smtp" && i + 1 < argc) {
      smtp.url = argv[++i];
    } else if (option == "--mail-from" && i + 1 < argc) {
      smtp.from = argv[++i];
    } else if (option == "--smtp-user" && i + 1 < argc) {
      smtp.user = argv[++i];
    } else if (option == "--smtp-password-file" && i + 1 < argc) {
      passwordFile = argv[++i];
    } else {
      return usage("unknown or incomplete option " + option);
    }
  }
  const std::size_t colon = listen.rfind(':');
  int port = 0;
  if (colon != std::string::npos) port = std::atoi(listen.c_str() + colon + 1);
  if (listen.empty() || colon == std::string::npos || port <= 0 || port > 65535) {
    return usage("--listen needs HOST:PORT");
  }
  if (database.empty()) return usage("--database needs the SQLite file's path");
  const bool postgres =
      database.starts_with("postgresql://") || database.starts_with("postgres://");
  if (secretFile.empty()) {
    if (postgres) return usage("--secret-file is needed with PostgreSQL (one file for every instance)");
    secretFile = database + ".secret";
  }
  if (!smtp.url.empty()) {
    if (const auto problem = smtpSettingsProblem(smtp)) return usage(*problem);
    if (!passwordFile.empty()) {
      std::string why;
      const auto password = readPrivateFile(passwordFile, why);
      if (!password) return cannotStart("--smtp-password-file: " + why);
      smtp.password = *password;
      while (!smtp.password.empty() &&
             (smtp.password.back() == '\n' || smtp.password.back() == '\r')) {
        smtp.password.pop_back();
      }
    }
  } else if (!smtp.from.empty() || !smtp.user.empty() || !passwordFile.empty()) {
    return usage("--mail-from, --smtp-user and --smtp-password-file go with --smtp");
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string why;
  if (!startSecrets(secretFile, why)) return cannotStart(why);
  std::unique_ptr<Storage> storage;
  if (postgres) {
    storage = PgStorage::open(database, connections, why);
  } else {
    storage = SqliteStorage::open(database, why);
  }
  if (!storage) {
    return cannotStart("the database " + withoutPassword(database) + " cannot be used: " + why);
  }

  SendMail sendMail;
  if (smtp.url.empty()) {
    logLine("mivo-accounts: WARNING: development mode, no mail is sent; codes go here");
    sendMail = [](const Mail& mail) {
      logLine(mail.kind == Mail::Kind::kCode
                  ? "code for " + mail.to + ": " + mail.code
                  : "notice for " + mail.to + ": someone tried to register with this address");
      return true;
    };
  } else {
    sendMail = [mailer = SmtpMailer(smtp)](const Mail& mail) { return mailer.send(mail); };
  }
  // Its threads (mail senders, the gate's reader and workers) or none at all.
  std::unique_ptr<MailQueue> mailQueue;
  std::unique_ptr<GuardedServer> guarded;
  try {
    mailQueue = std::make_unique<MailQueue>(sendMail, logLine);
    guarded = std::make_unique<GuardedServer>();
  } catch (const std::exception& error) {
    return cannotStart(std::string("cannot start its threads: ") + error.what());
  }
  AccountService service(*storage, *mailQueue, [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }, logLine);

  // Who asks, for the abuse limits: behind a proxy, the last entry of the last line of the
  // header it writes; the connection's address otherwise.
  const auto clientOf = [clientHeader](const httplib::Request& request) {
    std::string key;
    if (!clientHeader.empty()) {
      std::vector<std::string> lines;
      const std::size_t count = request.get_header_value_count(clientHeader.c_str());
      for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(request.get_header_value(clientHeader.c_str(), i));
      }
      key = clientKey(forwardedAddress(lines));
    }
    if (key.empty()) key = clientKey(request.remote_addr);
    return key.empty() ? request.remote_addr : key;
  };

  GuardedServer& server = *guarded;
  server.Post(R"(/api/auth/([a-z-]+))", [&service, &clientOf](const httplib::Request& request,
                                                              httplib::Response& response) {
    const std::string type = request.get_header_value("Content-Type");
    ServiceAnswer answer;
    if (!type.starts_with("application/json")) {
      answer = {400,
                "{\"ok\":false,\"message\":" +
                    mivo::json::quoteJsonString("Нужен JSON (Content-Type: application/json)") +
                    "}"};
    } else {
      answer = service.handle(request.matches[1].str(), request.body, clientOf(request));
    }
    response.status = answer.status;
    response.set_content(answer.body, "application/json; charset=utf-8");
  });
  // Whatever the library answers by itself (an unknown path, a bad request line): JSON too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    response.set_content(
        "{\"ok\":false,\"message\":" + mivo::json::quoteJsonString("Неверный запрос") + "}",
        "application/json; charset=utf-8");
  });
  const std::string host = listen.substr(0, colon);
  if (!server.bind_to_port(host, port)) return cannotStart("cannot listen on " + listen);
  logLine("mivo-accounts: listening on " + listen);
  server.listen_after_bind();
  return 0;
}
