// mivo-accounts: the reference account service for the launcher's sign-in (see --help).
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include <fstream>
#include <sstream>

#include "accounts/account_service.h"
#include "accounts/smtp_mailer.h"
#include "accounts/secrets.h"
#include "accounts/pg_storage.h"
#include "accounts/sqlite_storage.h"
#include "json/json_writer.h"

namespace {

using namespace mivo::accounts;

constexpr std::size_t kMaxBody = 16 * 1024;

const char kHelp[] =
    "usage: mivo-accounts --listen HOST:PORT --database PATH|postgresql://...\n"
    "       [--smtp smtp://HOST:PORT |\n"
    "       smtps://HOST:PORT --mail-from ADDRESS [--smtp-user NAME --smtp-password-file FILE]]\n"
    "       [--client-address-header NAME]\n"
    "\n"
    "The account service of the Mivo DM launcher: POST /api/auth/{login,register,verify-code,\n"
    "send-code,reset-password,session,logout} with a JSON body; answers {\"ok\":true,...} or a\n"
    "4xx {\"ok\":false,\"message\":...}.\n"
    "\n"
    "  --listen HOST:PORT   where to listen (e.g. 127.0.0.1:8085; behind a TLS proxy)\n"
    "  --database PATH|URL  the SQLite file of accounts, codes and sessions (made if\n"
    "                       missing), or postgresql://... shared by several instances\n"
    "  --client-address-header NAME\n"
    "                       behind a proxy: the header that names the player's address (its\n"
    "                       last entry, e.g. X-Forwarded-For); otherwise the connection's\n"
    "  --smtp URL           the mail server that sends the codes: smtp:// (STARTTLS is\n"
    "                       required, except to this machine) or smtps://\n"
    "  --mail-from ADDRESS  the codes' sender\n"
    "  --smtp-user NAME, --smtp-password-file FILE\n"
    "                       the mail server's sign-in (the password read from a file, never\n"
    "                       from the command line)\n"
    "  --help               this text\n"
    "\n"
    "Without --smtp it runs in development mode: codes go to standard error\n"
    "(\"code for <address>: <six digits>\") and no mail is sent.\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "mivo-accounts: %s\n%s", why.c_str(), kHelp);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen, database, clientHeader, passwordFile;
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
  if (!smtp.url.empty()) {
    if (const auto problem = smtpSettingsProblem(smtp)) return usage(*problem);
    if (!passwordFile.empty()) {
      std::ifstream in(passwordFile, std::ios::binary);
      if (!in) return usage("--smtp-password-file cannot be read");
      std::stringstream text;
      text << in.rdbuf();
      smtp.password = text.str();
      while (!smtp.password.empty() &&
             (smtp.password.back() == '\n' || smtp.password.back() == '\r')) {
        smtp.password.pop_back();
      }
    }
  } else if (!smtp.from.empty() || !smtp.user.empty() || !passwordFile.empty()) {
    return usage("--mail-from, --smtp-user and --smtp-password-file go with --smtp");
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!startSecrets()) {
    std::fprintf(stderr, "mivo-accounts: libsodium cannot start\n");
    return 2;
  }
  std::string why;
  std::unique_ptr<Storage> storage;
  if (database.starts_with("postgresql://") || database.starts_with("postgres://")) {
    storage = PgStorage::open(database, why);
  } else {
    storage = SqliteStorage::open(database, why);
  }
  if (!storage) {
    std::fprintf(stderr, "mivo-accounts: the database %s cannot be used: %s\n", database.c_str(),
                 why.c_str());
    return 2;
  }

  std::mutex stderrMutex;
  SendCode sendCode;
  if (smtp.url.empty()) {
    std::fprintf(stderr,
                 "mivo-accounts: WARNING: development mode, no mail is sent; codes go here\n");
    sendCode = [&stderrMutex](const std::string& email, const std::string& code) {
      std::lock_guard lock(stderrMutex);
      std::fprintf(stderr, "code for %s: %s\n", email.c_str(), code.c_str());
      std::fflush(stderr);
      return true;
    };
  } else {
    sendCode = [mailer = SmtpMailer(smtp)](const std::string& email, const std::string& code) {
      return mailer.send(email, code);
    };
  }
  AccountService service(*storage, sendCode, [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  });

  // Who asks, for the abuse limits: the proxy's header when the operator names one (its
  // last entry, the one the proxy itself added), the connection's address otherwise.
  const auto clientOf = [clientHeader](const httplib::Request& request) {
    if (clientHeader.empty()) return request.remote_addr;
    std::string value = request.get_header_value(clientHeader.c_str());
    value = value.substr(
        value.find_last_of(',') == std::string::npos ? 0 : value.find_last_of(',') + 1);
    const std::size_t first = value.find_first_not_of(' ');
    const std::size_t last = value.find_last_not_of(' ');
    return first == std::string::npos ? request.remote_addr : value.substr(first, last - first + 1);
  };

  httplib::Server server;
  server.set_payload_max_length(kMaxBody);
  // One request per connection: a kept-alive connection holds a worker thread while it
  // idles, and under load the clients behind it would wait seconds for their turn.
  server.set_keep_alive_max_count(1);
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
  // Whatever the library answers by itself (a body too large, an unknown path): JSON too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    // A body over the limit is a bad request like any other.
    const bool tooLarge = response.status == 413;
    if (tooLarge) response.status = 400;
    response.set_content(
        "{\"ok\":false,\"message\":" +
            mivo::json::quoteJsonString(tooLarge ? "Слишком большой запрос" : "Неверный запрос") +
            "}",
        "application/json; charset=utf-8");
  });
  const std::string host = listen.substr(0, colon);
  if (!server.bind_to_port(host, port)) {
    std::fprintf(stderr, "mivo-accounts: cannot listen on %s\n", listen.c_str());
    return 2;
  }
  std::fprintf(stderr, "mivo-accounts: listening on %s\n", listen.c_str());
  std::fflush(stderr);
  server.listen_after_bind();
  return 0;
}
