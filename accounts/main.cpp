// mivo-accounts: the reference account service for the launcher's sign-in (see --help),
// and its operator's commands (admin, backup).
#include <httplib.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "accounts/account_service.h"
#include "accounts/admin.h"
#include "accounts/client_address.h"
#include "accounts/log_line.h"
#include "accounts/mail_queue.h"
#include "accounts/metrics.h"
#include "accounts/options.h"
#include "accounts/pg_storage.h"
#include "accounts/request_gate.h"
#include "accounts/secrets.h"
#include "accounts/smtp_mailer.h"
#include "accounts/sqlite_storage.h"
#include "json/json_writer.h"

namespace {

using namespace mivo::accounts;
using Clock = std::chrono::steady_clock;

int usage(const std::string& why) {
  std::fprintf(stderr, "mivo-accounts: %s\n%s", why.c_str(), kUsage);
  return 2;
}

int cannotStart(const std::string& why) {
  std::fprintf(stderr, "mivo-accounts: %s\n", why.c_str());
  return 2;
}

// One line at a time on standard error, whichever thread writes it.
std::mutex stderrMutex;
void writeLine(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}
void logEvent(const std::string& pairs) {
  writeLine(logLine(pairs));
}

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// `log` takes what a PostgreSQL server says beside its answers.
std::unique_ptr<Storage> openStorage(const std::string& database, PgSettings settings,
                                     std::string& why,
                                     SchemaUpgrade upgrade = SchemaUpgrade::kUpgrade) {
  if (isPostgres(database)) return PgStorage::open(database, std::move(settings), why, upgrade);
  return SqliteStorage::open(database, why, upgrade);
}

sigset_t signalSet(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  return set;
}
// SIGHUP, waited for by the keys' reader; SIGTERM and SIGINT, by the thread that stops the
// service. Blocked in every thread, so that no worker is interrupted by them.
sigset_t hangupSignal() {
  return signalSet({SIGHUP});
}
sigset_t stopSignals() {
  return signalSet({SIGTERM, SIGINT});
}

// Who runs admin, for the audit trail: the system user, and the one sudo was run by.
std::string systemUser() {
  const passwd* user = ::getpwuid(::geteuid());
  std::string name = user && user->pw_name ? user->pw_name : "uid " + std::to_string(::geteuid());
  if (const char* by = std::getenv("SUDO_USER"); by && *by && name != by) {
    name += " (sudo by " + std::string(by) + ")";
  }
  return name;
}

// mivo-accounts admin COMMAND [ACCOUNT] --database ... [--reason TEXT] [--disabled |
// --unconfirmed] [--page N] [--per-page N]: one connection.
int admin(const std::vector<std::string>& arguments) {
  AdminCommand command;
  std::string database;
  std::vector<std::string> words;
  const auto count = [](const std::string& text, std::int64_t& into) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return false;
    into = value;
    return true;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (word == "--database" && hasValue) {
      database = arguments[++i];
    } else if (word == "--reason" && hasValue) {
      command.reason = arguments[++i];
    } else if (word == "--disabled") {
      command.filter = AccountFilter::kDisabled;
    } else if (word == "--unconfirmed") {
      command.filter = AccountFilter::kUnconfirmed;
    } else if ((word == "--page" && hasValue && count(arguments[i + 1], command.page)) ||
               (word == "--per-page" && hasValue && count(arguments[i + 1], command.perPage))) {
      ++i;
    } else if (word.starts_with("--")) {
      return usage("admin: unknown or incomplete option " + word);
    } else {
      words.push_back(word);
    }
  }
  if (words.empty() || words.size() > 2 || database.empty()) {
    return usage("admin needs a command, an account (but for list and audit) and --database");
  }
  command.name = words[0];
  if (words.size() == 2) command.account = words[1];
  command.actor = systemUser();
  if (const auto problem = adminCommandProblem(command)) return usage(*problem);
  std::string why;
  // The operator's commands never change the schema: only the service upgrades it.
  PgSettings settings;
  settings.connections = 1;
  settings.log = [](const std::string& line) { std::fprintf(stderr, "mivo-accounts: %s\n", line.c_str()); };
  const auto storage = openStorage(database, settings, why, SchemaUpgrade::kRefuseOlder);
  if (!storage) return cannotStart("the database " + withoutPassword(database) + " cannot be used: " + why);
  return runAdmin(command, *storage, secondsNow(), stdout, stderr);
}

// mivo-accounts backup NEW-FILE --database PATH: a consistent copy while the service runs.
int backup(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3 || arguments[1] != "--database") {
    return usage("backup needs NEW-FILE --database PATH");
  }
  const std::string& target = arguments[0];
  const std::string& database = arguments[2];
  if (isPostgres(database)) {
    return cannotStart("backup copies a SQLite database; for PostgreSQL use pg_dump (see the guide)");
  }
  std::string why;
  // Read-only: a backup changes nothing of the database (not its schema), makes none where
  // there is none, and never leaves a part-made copy behind.
  if (!SqliteStorage::backup(database, target, why)) {
    return cannotStart("the backup " + target + " of " + database + " cannot be made: " + why);
  }
  std::printf("backed up %s to %s\n", database.c_str(), target.c_str());
  return 0;
}

// The service itself, until it is stopped.
int serve(const std::vector<std::string>& arguments) {
  Options options;
  if (const auto problem = readOptions(arguments, options)) return usage(*problem);
  if (!options.smtpPasswordFile.empty()) {
    std::string why;
    const auto password = readPrivateFile(options.smtpPasswordFile, why);
    if (!password) return cannotStart("--smtp-password-file: " + why);
    options.smtp.password = *password;
    while (!options.smtp.password.empty() &&
           (options.smtp.password.back() == '\n' || options.smtp.password.back() == '\r')) {
      options.smtp.password.pop_back();
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string why;
  if (!startSecrets(options.secretFile, why)) return cannotStart(why);
  // Shared with the thread that reads the file again, which outlives this function.
  const auto serverKeys = std::make_shared<KeyRing>();
  if (!options.serverKeysFile.empty()) {
    auto keys = ServerKeys::read(options.serverKeysFile, why);
    if (!keys) return cannotStart(why);
    serverKeys->replace(std::move(keys));
    // SIGHUP (blocked in every thread since main began): the file read again, so that a key
    // is added or withdrawn without a restart; a file that cannot be used leaves the keys
    // in force.
    std::thread([serverKeys, file = options.serverKeysFile] {
      const sigset_t hangup = hangupSignal();
      for (int signal = 0;;) {
        if (sigwait(&hangup, &signal) != 0) continue;
        std::string problem;
        if (auto fresh = ServerKeys::read(file, problem)) {
          const std::size_t count = fresh->size();
          serverKeys->replace(std::move(fresh));
          logEvent("event=server-keys-read keys=" + std::to_string(count));
        } else {
          logEvent("event=server-keys-kept reason=" + logValue(problem));
        }
      }
    }).detach();
  }
  PgSettings settings;
  settings.connections = options.databaseConnections;
  settings.deadline = std::chrono::seconds(options.databaseSeconds);
  settings.log = logEvent;
  const auto storage = openStorage(options.database, settings, why);
  if (!storage) {
    return cannotStart("the database " + withoutPassword(options.database) + " cannot be used: " + why);
  }
  logEvent("event=start " + optionsInForce(options).substr(std::string("options: ").size()));
  // The service's clock: the database's, as last measured, when instances share one (so
  // that a challenge one hands out is good on another for as long as it says).
  const auto serviceClock = [&storage] {
    const auto skew = storage->clockSkew();
    return secondsNow() - (skew ? static_cast<std::int64_t>(std::llround(*skew)) : 0);
  };

  SendMail sendMail;
  if (options.smtp.url.empty()) {
    logEvent("event=development-mode message=\"no mail is sent; codes go to standard error\"");
    sendMail = [](const Mail& mail, std::string&) {
      writeLine(mail.kind == Mail::Kind::kCode
                    ? "code for " + mail.to + ": " + mail.code
                    : "notice for " + mail.to + ": someone tried to register with this address");
      return true;
    };
  } else {
    sendMail = [mailer = SmtpMailer(options.smtp)](const Mail& mail, std::string& failure) {
      return mailer.send(mail, failure);
    };
  }
  // Its threads (mail senders, the gates' readers and workers) or none at all.
  std::unique_ptr<MailQueue> mailQueue;
  std::unique_ptr<GuardedServer> server;
  std::unique_ptr<GuardedServer> metricsServer;
  try {
    mailQueue = std::make_unique<MailQueue>(*storage, sendMail, logEvent);
    GateLimits gate;
    gate.connectionsPerClient = static_cast<std::size_t>(options.connectionsPerClient);
    server = std::make_unique<GuardedServer>(gate);
    if (!options.metricsListen.empty()) {
      GateLimits small;
      small.workers = 1;
      metricsServer = std::make_unique<GuardedServer>(small);
    }
  } catch (const std::exception& error) {
    return cannotStart(std::string("cannot start its threads: ") + error.what());
  }
  AccountService service(*storage, *mailQueue, serviceClock, logEvent, options.limits);
  service.watchClock();
  Metrics metrics;

  // Who asks: behind a proxy, the last entry of the last line of the header it writes; the
  // connection's address otherwise.
  const auto addressOf = [header = options.clientHeader](const httplib::Request& request) {
    if (!header.empty()) {
      std::vector<std::string> lines;
      const std::size_t count = request.get_header_value_count(header.c_str());
      for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(request.get_header_value(header.c_str(), i));
      }
      const std::string forwarded = plainAddress(forwardedAddress(lines));
      if (!forwarded.empty()) return forwarded;
    }
    return request.remote_addr;
  };
  // The key the abuse limits and the log count an address by.
  const auto keyOf = [](const std::string& address) {
    const std::string key = clientKey(address);
    return key.empty() ? address : key;
  };
  const auto clientOf = [&](const httplib::Request& request) { return keyOf(addressOf(request)); };

  // Within a deadline of its own, shorter than a request's: a proxy's health check gets
  // its answer before it gives up. With the clock's distance from the database's.
  const auto healthz = [&storage](const httplib::Request&, httplib::Response& response) {
    const bool answers = storage->answers(2);
    response.status = answers ? 200 : 503;
    std::string body = answers ? "{\"ok\":true"
                               : "{\"ok\":false,\"message\":" +
                                     mivo::json::quoteJsonString("Сервис аккаунтов недоступен. Попробуйте позже.");
    if (const auto skew = storage->clockSkew()) {
      body += ",\"clock_skew_seconds\":" + std::to_string(std::llround(*skew));
    }
    response.set_content(body + "}", "application/json; charset=utf-8");
  };
  const auto metricsPage = [&](const httplib::Request&, httplib::Response& response) {
    const GateCounts& gate = server->counts();
    response.set_content(metrics.render({mailQueue->sent(), mailQueue->failed(),
                                         service.storageFailures(), gate.refused.load(),
                                         gate.timedOut.load(), passwordChecksRunning(),
                                         service.joinCounts().given.load(),
                                         service.joinCounts().checked.load(),
                                         service.joinCounts().missed.load(),
                                         service.joinCounts().keyRefused.load()}),
                         "text/plain; version=0.0.4");
  };
  // Each worker handles one request at a time: its start is the thread's.
  static thread_local Clock::time_point started;
  const auto logged = [&](GuardedServer& on) {
    on.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      started = Clock::now();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    on.set_logger([&](const httplib::Request& request, const httplib::Response& response) {
      // A request refused before routing never set its start: 0.
      const double seconds = started == Clock::time_point{}
                                 ? 0.0
                                 : std::chrono::duration<double>(Clock::now() - started).count();
      started = {};
      const std::string name = requestName(request.path);
      metrics.count(name, response.status, seconds);
      writeLine(logLine("request=" + name + " status=" + std::to_string(response.status) +
                        " ms=" + std::to_string(static_cast<long>(seconds * 1000)) +
                        " client=" + logValue(clientOf(request))));
    });
    on.onRefusal([](int status, const std::string& peer) {
      writeLine(logLine("request=refused status=" + std::to_string(status) +
                        " ms=0 client=" + logValue(clientKey(peer).empty() ? peer : clientKey(peer))));
    });
    // Whatever the library answers by itself (an unknown path, a bad request line): JSON too.
    on.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (!response.body.empty()) return;
      response.set_content(refusalBody(response.status == 404 ? "Неизвестный запрос" : "Неверный запрос"),
                           "application/json; charset=utf-8");
    });
  };
  logged(*server);
  // A route that takes JSON only and answers JSON: `answer` gives the service's answer.
  const auto jsonRoute = [](auto answer) {
    return [answer](const httplib::Request& request, httplib::Response& response) {
      const ServiceAnswer given =
          request.get_header_value("Content-Type").starts_with("application/json")
              ? answer(request)
              : ServiceAnswer{400, refusalBody("Нужен JSON (Content-Type: application/json)")};
      response.status = given.status;
      response.set_content(given.body, "application/json; charset=utf-8");
    };
  };
  server->Post(R"(/api/auth/([a-z-]+))", jsonRoute([&](const httplib::Request& request) {
    const std::string address = addressOf(request);
    return service.handle(request.matches[1].str(), request.body, keyOf(address), address);
  }));
  // For the game servers only: their key, then the player's pass.
  server->Post("/api/server/join-check", jsonRoute([&](const httplib::Request& request) {
    return service.checkJoin(request.body, request.get_header_value("Authorization"),
                             *serverKeys->current(), keyOf(addressOf(request)));
  }));
  server->Get("/healthz", healthz);
  GuardedServer& metricsOn = metricsServer ? *metricsServer : *server;
  if (metricsServer) {
    logged(*metricsServer);
    metricsServer->Get("/healthz", healthz);
  }
  metricsOn.Get("/metrics", metricsPage);

  const auto [host, port] = *hostAndPort(options.listen);
  if (!server->bindTo(host, port)) return cannotStart("cannot listen on " + options.listen);
  std::thread metricsThread;
  if (metricsServer) {
    const auto [metricsHost, metricsPort] = *hostAndPort(options.metricsListen);
    if (!metricsServer->bindTo(metricsHost, metricsPort)) {
      return cannotStart("cannot listen on " + options.metricsListen);
    }
    metricsThread = std::thread([&] { metricsServer->listen_after_bind(); });
    logEvent("event=listening address=" + options.metricsListen + " serves=metrics");
  }
  // SIGTERM or SIGINT: no new connections; the requests taken are answered within
  // --stop-seconds, the mails being sent finish, the rest wait in the outbox; exit 0.
  std::atomic<int> stopSignal{0};
  std::thread([&] {
    const sigset_t stops = stopSignals();
    int signal = 0;
    while (sigwait(&stops, &signal) != 0) {
    }
    stopSignal = signal;
    // A signal that came during start waits for the server to listen.
    for (int wait = 0; wait < 500 && !server->is_running(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server->stop();
  }).detach();
  logEvent("event=listening address=" + options.listen + " serves=accounts");
  server->listen_after_bind();
  if (stopSignal.load() == 0) return cannotStart("stopped listening on " + options.listen);
  const auto deadline = Clock::now() + std::chrono::seconds(options.stopSeconds);
  logEvent(std::string("event=stopping signal=") + (stopSignal.load() == SIGINT ? "SIGINT" : "SIGTERM") +
           " seconds=" + std::to_string(options.stopSeconds));
  const std::size_t unanswered = server->drain(deadline);
  const bool mailDone = mailQueue->stop(deadline);
  if (metricsThread.joinable()) {
    metricsServer->stop();
    metricsThread.join();
  }
  logEvent("event=stopped unanswered=" + std::to_string(unanswered) +
           " mail-sending=" + (mailDone ? "0" : "1"));
  // What did not finish in time is not waited for: its threads end with the process.
  if (unanswered > 0 || !mailDone) std::_Exit(0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever it makes (the SQLite file and its companions, the secret, a backup) is its
  // owner's only.
  ::umask(077);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments[0] == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "admin") return admin({arguments.begin() + 1, arguments.end()});
  if (!arguments.empty() && arguments[0] == "backup") return backup({arguments.begin() + 1, arguments.end()});
  // The service's SIGHUP, SIGTERM and SIGINT are taken by threads of their own (the server
  // keys read again; a clean stop), never by a worker: blocked before any thread starts.
  const sigset_t taken = signalSet({SIGHUP, SIGTERM, SIGINT});
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  return serve(arguments);
}
