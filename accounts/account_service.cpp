#include "accounts/account_service.h"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "accounts/account_rules.h"
#include "accounts/challenge.h"
#include "accounts/client_address.h"
#include "accounts/log_line.h"
#include "accounts/utc_text.h"
#include "accounts/secrets.h"
#include "json/json_writer.h"

namespace mivo::accounts {
namespace {

using Json = nlohmann::json;

ServiceAnswer refuse(int status, std::string_view message) {
  return {status, refusalBody(message)};
}
ServiceAnswer accepted(std::string extra = "") {
  return {200, "{\"ok\":true" + extra + "}"};
}

const char kSignInRefused[] = "Неверный email или пароль";
const char kBadRequest[] = "Неверный запрос";
const char kBadAddress[] = "Неверный адрес электронной почты";
const char kShortPassword[] = "Пароль должен быть не короче 8 символов";
const char kNameTaken[] = "Это имя пользователя уже занято";
// One answer for a wrong code, no code, a used or an expired one: none tells whether the
// address has an account.
const char kWrongCode[] = "Неверный код";
const char kTooMany[] = "Слишком много попыток. Попробуйте позже.";
const char kUnavailable[] = "Сервис аккаунтов недоступен. Попробуйте позже.";
const char kBusy[] = "Сервис перегружен. Попробуйте позже.";
const char kDisabled[] = "Аккаунт заблокирован";

// What the owner of a disabled account is told (once they proved it is theirs: the right
// password, the code from their mail, their session): the operator's reason with it.
std::string disabledMessage(const std::optional<std::string>& reason) {
  return reason && !reason->empty() ? std::string(kDisabled) + ": " + *reason : kDisabled;
}
const char kRobotCheck[] = "Проверка «Я не робот» не пройдена. Попробуйте ещё раз.";

// The request's string members.
struct Members {
  Json json;
  std::optional<std::string> get(const char* name) const {
    const auto member = json.find(name);
    if (member == json.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
  }
};

std::string today(std::int64_t now) {
  return utcText(now, "%Y-%m-%d");
}

// What became of a request for a mail, decided inside its transaction (which puts it in
// the outbox); this instance sends it once the transaction is committed.
struct MailDecision {
  bool limited = false;       // the client has caused too many mails
  std::optional<Mail> toSend;  // none: the earlier one stands (or nobody gets it)
  std::optional<QueuedMail> queued;
};

// A mail of `purpose` to `email` unless one went out less than kCodeInterval ago (then the
// earlier code stands and stays valid), by this request or one beside it on any instance.
// `kind` kNotice records the notice like a code without a hash, so that it too goes at most
// once a minute.
MailDecision decideMail(Transaction& transaction, const std::string& email,
                        const std::string& purpose, Mail::Kind kind, const std::string& client,
                        const ServiceLimits& limits, const std::string& username = "") {
  const std::int64_t now = transaction.now();
  MailDecision decision;
  const auto earlier = transaction.code(email, purpose, now);
  if (earlier && now - earlier->sent < kCodeInterval) return decision;
  // Per client, and per recipient a day: nobody can flood an address, one mail a minute
  // for ever, from however many clients. Reserved before the code is put, so that parallel
  // requests never mail more than the limits.
  if (transaction.addToCount("mail", client, now, limits.window) > limits.mailsPerClient ||
      transaction.addToCount("mail-to", email, now, kDay) > limits.mailsPerAddressPerDay) {
    decision.limited = true;
    return decision;
  }
  const std::string code = kind == Mail::Kind::kCode ? newCode() : std::string();
  const std::int64_t expires = now + (kind == Mail::Kind::kCode ? limits.codeSeconds : kCodeInterval);
  // Two requests that got here together (a double click, two instances): the second
  // finds the first's code put, and mails nothing, so the code mailed is the one that works;
  // the mails it reserved are given back.
  if (!transaction.putCode(email, Code{purpose, kind == Mail::Kind::kCode ? codeHash(email, code) : "",
                                       expires, now},
                           kCodeInterval)) {
    transaction.takeFromCount("mail", client, now, limits.window);
    transaction.takeFromCount("mail-to", email, now, kDay);
    return decision;
  }
  decision.toSend = Mail{kind, email, code, username, limits.codeSeconds};
  return decision;
}

std::string usernameAnswer(const std::string& username) {
  return ",\"username\":" + json::quoteJsonString(username);
}

}  // namespace

std::string refusalBody(std::string_view message) {
  return "{\"ok\":false,\"message\":" + json::quoteJsonString(message) + "}";
}

AccountService::AccountService(Storage& storage, MailQueue& mail,
                               std::function<std::int64_t()> now, LogLine log,
                               ServiceLimits limits)
    : storage_(storage),
      mail_(mail),
      now_(std::move(now)),
      log_(std::move(log)),
      limits_(limits) {}

ServiceAnswer AccountService::handle(std::string_view name, std::string_view body,
                                     const std::string& client, const std::string& from) {
  Members request{Json::parse(body, nullptr, false)};
  if (request.json.is_discarded() || !request.json.is_object()) return refuse(400, kBadRequest);
  // The service's clock, for what is judged before the database is asked (a challenge's
  // lifetime, a birth date); each transaction's own times are the database's.
  const std::int64_t serviceNow = now_();
  if (name == "challenge") {
    // Stateless: signed, and remembered only once used.
    const Challenge challenge = newChallenge(limits_.challengeDifficulty, serviceNow, limits_.challengeSeconds);
    return accepted(",\"challenge\":" + json::quoteJsonString(challenge.text) +
                    ",\"difficulty\":" + std::to_string(challenge.difficulty) +
                    ",\"seconds\":" + std::to_string(limits_.challengeSeconds));
  }
  sweepIfDue(serviceNow);
  try {
    // Requests that cost are counted per client: in the request's first transaction, or in
    // one of their own before an argon2id hash is made.
    const auto overRequestLimit = [&] {
      bool limited = false;
      storage_.transact([&](Transaction& transaction) {
        limited = countRequest(transaction, client);
      });
      return limited;
    };
    if (name == "login") {
      const auto login = request.get("login");
      const auto pass = request.get("pass");
      if (!login || !pass) return refuse(400, kBadRequest);
      return this->login(*login, *pass, client);
    }
    if (name == "register") {
      const auto email = request.get("email");
      const auto username = request.get("username");
      const auto pass = request.get("pass");
      const auto birth = request.get("birth");
      const auto gender = request.get("gender");
      if (!email || !username || !pass || !birth || !gender) return refuse(400, kBadRequest);
      const auto address = normalisedEmail(*email);
      if (!address) return refuse(400, kBadAddress);
      if (!isValidUsername(*username)) {
        return refuse(400, "Имя пользователя: от 3 до 24 букв, цифр, знаков _ - .");
      }
      if (!isValidPassword(*pass)) return refuse(400, kShortPassword);
      if (!isValidBirthDate(*birth, today(serviceNow))) return refuse(400, "Неверная дата рождения");
      if (*gender != "male" && *gender != "female") return refuse(400, "Укажите пол");
      if (auto refusal = refuseWithoutProof(request.get("challenge"), request.get("nonce"), serviceNow)) {
        return *refusal;
      }
      if (overRequestLimit()) return refuse(429, kTooMany);
      return registration(*address, *username, *pass, *birth, *gender, client);
    }
    if (name == "verify-code" || name == "reset-password") {
      const auto email = request.get("email");
      const auto code = request.get("code");
      const auto newPassword = name == "reset-password" ? request.get("new_password") : std::nullopt;
      if (!email || !code || (name == "reset-password" && !newPassword)) {
        return refuse(400, kBadRequest);
      }
      if (newPassword && overRequestLimit()) return refuse(429, kTooMany);
      return checkCode(*email, *code, newPassword ? &*newPassword : nullptr, client);
    }
    if (name == "send-code") {
      const auto email = request.get("email");
      if (!email) return refuse(400, kBadRequest);
      const auto address = normalisedEmail(*email);
      if (!address) return refuse(400, kBadAddress);
      if (auto refusal = refuseWithoutProof(request.get("challenge"), request.get("nonce"), serviceNow)) {
        return *refusal;
      }
      return sendCode(*address, client);
    }
    if (name == "join") {
      const auto token = request.get("token");
      const auto player = request.get("name");
      if (!token || !player) return refuse(400, kBadRequest);
      if (!isPlayerName(*player)) return refuse(400, "Неверное имя игрока");
      return giveJoinPass(*token, *player, from, client);
    }
    if (name == "session" || name == "logout") {
      const auto token = request.get("token");
      if (!token) return refuse(400, kBadRequest);
      const std::string hash = secretHash(*token);
      std::optional<Account> account;
      storage_.transact([&](Transaction& transaction) {
        const std::int64_t now = transaction.now();
        if (name == "logout") {
          // Signed out: the pass given for Play goes too (nobody plays on it after).
          if (const auto id = transaction.sessionAccount(hash, now)) transaction.removeJoinPassOf(*id);
          transaction.removeSession(hash);
          return;
        }
        const auto id = transaction.sessionAccount(hash, now);
        account = id ? transaction.accountById(*id) : std::nullopt;
      });
      if (name == "logout") return accepted();
      if (!account || account->disabled) return refuse(401, "Сессия истекла. Войдите снова.");
      return accepted(usernameAnswer(account->username));
    }
  } catch (const StorageFailure& failure) {
    return storageFailed(failure);
  }
  return refuse(404, "Неизвестный запрос");
}

ServiceAnswer AccountService::login(const std::string& login, const std::string& pass,
                                    const std::string& client) {
  const auto email = normalisedEmail(login);
  // Wrong passwords are counted for the address as typed (known or not, alike): per client,
  // and for all clients together under a much higher ceiling. A try is reserved before the
  // password is checked, in the statement that counts it, so that parallel guesses on
  // however many instances check no more than the limits; a try that turns out not to be a
  // wrong password is given back.
  const std::string perClient = email ? *email + " " + client : "";
  std::optional<Account> account;
  bool limited = false;
  storage_.transact([&](Transaction& transaction) {
    const std::int64_t now = transaction.now();
    account = std::nullopt;
    limited = countRequest(transaction, client);
    if (limited || !email) return;
    limited = transaction.addToCount("sign-in", perClient, now, limits_.window) > limits_.signInsPerClient;
    if (!limited &&
        transaction.addToCount("sign-in", *email, now, limits_.window) > limits_.signInsPerAddress) {
      limited = true;
      transaction.takeFromCount("sign-in", perClient, now, limits_.window);
    }
    if (!limited) account = transaction.accountByEmail(*email);
  });
  if (limited) return refuse(429, kTooMany);
  const auto giveBackTry = [&](Transaction& transaction) {
    if (!email) return;
    transaction.takeFromCount("sign-in", perClient, transaction.now(), limits_.window);
    transaction.takeFromCount("sign-in", *email, transaction.now(), limits_.window);
  };
  // An unknown address costs what a wrong password costs, and is refused alike.
  const PasswordCheck check =
      account ? checkPassword(account->passwordHash, pass) : checkAgainstNothing(pass);
  if (check == PasswordCheck::kCannotRun) {  // nothing counted
    storage_.transact(giveBackTry);
    return refuse(503, kBusy);
  }
  if (check == PasswordCheck::kDiffers) return refuse(401, kSignInRefused);
  // The right password of an account the operator disabled: said so, nothing mailed.
  if (account->disabled) {
    storage_.transact(giveBackTry);
    return refuse(403, disabledMessage(account->disabled));
  }
  // The right password: a code goes out, or the one sent a moment ago stands.
  if (mail_.full()) {
    storage_.transact(giveBackTry);
    return refuse(503, kUnavailable);
  }
  MailDecision decision;
  storage_.transact([&](Transaction& transaction) {
    giveBackTry(transaction);
    decision = decideMail(transaction, account->email, "login", Mail::Kind::kCode, client, limits_);
    if (decision.toSend) decision.queued = mail_.queue(transaction, *decision.toSend);
  });
  if (decision.limited) return refuse(429, kTooMany);
  if (decision.queued) mail_.send(std::move(*decision.queued));
  return accepted();
}

ServiceAnswer AccountService::registration(const std::string& address, const std::string& username,
                                           const std::string& pass, const std::string& birth,
                                           const std::string& gender, const std::string& client) {
  // Hashed whether or not the address has an account: both answers take the same time.
  const auto hash = hashPassword(pass);
  if (!hash) return refuse(503, kBusy);
  if (mail_.full()) return refuse(503, kUnavailable);
  bool nameTaken = false;
  MailDecision decision;
  storage_.transact([&](Transaction& transaction) {
    const std::int64_t now = transaction.now();
    decision = {};
    nameTaken = transaction.usernameTaken(username);
    if (nameTaken) return;
    if (transaction.accountByEmail(address)) {
      // Answered as a new address is; the owner is told by mail.
      decision = decideMail(transaction, address, "notice", Mail::Kind::kNotice, client, limits_);
      if (decision.toSend) decision.queued = mail_.queue(transaction, *decision.toSend);
      return;
    }
    decision = decideMail(transaction, address, "register", Mail::Kind::kCode, client, limits_, username);
    // The details go with the code mailed for them, and with no other: asked again while
    // that code stands, the first details stay (the mail names the user name it confirms);
    // a later registration replaces them with a new code. Until its code comes back it
    // reserves nothing.
    if (!decision.toSend) return;
    transaction.putRegistration(
        Registration{address, username, *hash, birth, gender, now + limits_.codeSeconds});
    decision.queued = mail_.queue(transaction, *decision.toSend);
  });
  if (nameTaken) return refuse(409, kNameTaken);
  if (decision.limited) return refuse(429, kTooMany);
  if (decision.queued) mail_.send(std::move(*decision.queued));
  return accepted();
}

ServiceAnswer AccountService::checkCode(const std::string& email, const std::string& code,
                                        const std::string* newPassword, const std::string& client) {
  const auto address = normalisedEmail(email);
  if (!address) {
    // Counted all the same (a reset was counted before it got here).
    if (!newPassword) {
      bool limited = false;
      storage_.transact([&](Transaction& transaction) { limited = countRequest(transaction, client); });
      if (limited) return refuse(429, kTooMany);
    }
    return refuse(400, kWrongCode);
  }
  std::optional<std::string> passwordHash;
  if (newPassword) {
    if (!isValidPassword(*newPassword)) return refuse(400, kShortPassword);
    passwordHash = hashPassword(*newPassword);
    if (!passwordHash) return refuse(503, kBusy);
  }
  const std::vector<std::string> purposes =
      newPassword ? std::vector<std::string>{"reset"} : std::vector<std::string>{"login", "register"};
  const std::string failures = *address + " " + purposes.front();
  const std::string expected = codeHash(*address, code);
  std::optional<std::string> disabledReason;
  enum class Outcome { kLimited, kWrong, kNameTaken, kDisabled, kDone } outcome = Outcome::kWrong;
  std::string token;
  std::string username;
  storage_.transact([&](Transaction& transaction) {
    const std::int64_t now = transaction.now();
    outcome = Outcome::kLimited;
    if (!newPassword && countRequest(transaction, client)) return;
    outcome = Outcome::kWrong;
    if (transaction.count("code-failures", failures, now, kDay) >= limits_.failedCodesPerDay) return;
    // The try is counted in the statement that hands out the code to compare: parallel
    // guesses get no more than limits_.codeTries between them.
    const auto counted = transaction.countTry(*address, purposes, now, limits_.codeTries);
    const CountedCode* match = nullptr;
    for (const CountedCode& candidate : counted) {
      if (sameHash(candidate.hash, expected)) match = &candidate;
    }
    if (!match) {
      if (!counted.empty()) transaction.addToCount("code-failures", failures, now, kDay);
      return;
    }
    transaction.removeCode(*address, match->purpose);
    std::optional<Account> account;
    if (match->purpose == "register") {
      const auto registration = transaction.registration(*address, now);
      if (!registration) return;
      transaction.removeRegistration(*address);
      Account made{0,
                   *address,
                   registration->username,
                   registration->passwordHash,
                   registration->birth,
                   registration->gender,
                   true,
                   now,
                   std::nullopt};
      if (!transaction.addAccount(made) || !transaction.holdName(made.id, made.username, now)) {
        outcome = Outcome::kNameTaken;  // taken while the code was on its way
        return;
      }
      account = made;
    } else {
      account = transaction.accountByEmail(*address);
      if (!account) return;
      if (account->disabled) {
        outcome = Outcome::kDisabled;
        disabledReason = account->disabled;
        return;
      }
    }
    if (passwordHash) {
      // A new password ends whatever the old one opened: every session, the pass for Play,
      // and a sign-in code still waiting.
      transaction.setPassword(account->id, *passwordHash);
      transaction.removeSessionsOf(account->id);
      transaction.removeJoinPassOf(account->id);
      transaction.removeCode(*address, "login");
    } else {
      if (!account->confirmed) transaction.confirmAccount(account->id);
      token = newToken();
      transaction.addSession(secretHash(token), account->id, now + limits_.sessionSeconds);
      username = account->username;
    }
    outcome = Outcome::kDone;
  });
  if (outcome == Outcome::kLimited) return refuse(429, kTooMany);
  if (outcome == Outcome::kNameTaken) return refuse(409, kNameTaken);
  if (outcome == Outcome::kDisabled) return refuse(403, disabledMessage(disabledReason));
  if (outcome == Outcome::kWrong) return refuse(400, kWrongCode);
  if (passwordHash) return accepted();
  return accepted(",\"token\":" + json::quoteJsonString(token) + usernameAnswer(username));
}

ServiceAnswer AccountService::sendCode(const std::string& address, const std::string& client) {
  if (mail_.full()) return refuse(503, kUnavailable);
  // Every address goes through the same steps, and the same limits; only an account's
  // owner is mailed. Nobody learns which addresses have accounts.
  MailDecision decision;
  bool owner = false;
  bool limited = false;
  storage_.transact([&](Transaction& transaction) {
    decision = {};
    limited = countRequest(transaction, client);
    if (limited) return;
    const auto account = transaction.accountByEmail(address);
    owner = account && account->confirmed;
    decision = decideMail(transaction, address, "reset", Mail::Kind::kCode, client, limits_);
    if (decision.toSend && owner) decision.queued = mail_.queue(transaction, *decision.toSend);
  });
  if (limited || decision.limited) return refuse(429, kTooMany);
  if (decision.queued) mail_.send(std::move(*decision.queued));
  return accepted();
}

ServiceAnswer AccountService::giveJoinPass(const std::string& token, const std::string& player,
                                          const std::string& address, const std::string& client) {
  std::optional<Account> account;
  bool limited = false;
  std::int64_t expires = 0;
  enum class Name { kOwn, kOthers, kTooMany } name = Name::kOwn;
  storage_.transact([&](Transaction& transaction) {
    const std::int64_t now = transaction.now();
    name = Name::kOwn;
    account = std::nullopt;
    // Counted with the client's other requests, in the transaction that gives the pass.
    limited = countRequest(transaction, client);
    if (limited) return;
    const auto id = transaction.sessionAccount(secretHash(token), now);
    account = id ? transaction.accountById(*id) : std::nullopt;
    if (!account || account->disabled) return;
    // A player name belongs to one account: the first that plays under a free one holds it.
    const auto holder = transaction.nameHolder(player);
    if (holder && *holder != account->id) {
      name = Name::kOthers;
      return;
    }
    if (!holder) {
      if (transaction.namesOf(account->id).size() >= static_cast<std::size_t>(limits_.namesPerAccount)) {
        name = Name::kTooMany;
        return;
      }
      if (!transaction.holdName(account->id, player, now)) {  // taken a moment ago
        name = Name::kOthers;
        return;
      }
    }
    expires = now + limits_.joinSeconds;
    transaction.putJoinPass(JoinPass{account->id, player, plainAddress(address), now, expires});
  });
  if (limited) return refuse(429, kTooMany);
  if (!account) return refuse(401, "Сессия истекла. Войдите снова.");
  if (account->disabled) return refuse(403, disabledMessage(account->disabled));
  if (name == Name::kOthers) {
    return refuse(409, "Имя «" + player + "» принадлежит другому аккаунту. Укажите своё имя в настройках.");
  }
  if (name == Name::kTooMany) {
    return refuse(409, "У аккаунта уже " + std::to_string(limits_.namesPerAccount) +
                           " имени (наибольшее число): играйте под одним из них или попросите "
                           "поддержку освободить имя.");
  }
  ++joinCounts_.given;
  return accepted(",\"expires\":" + std::to_string(expires));
}

ServiceAnswer AccountService::checkJoin(std::string_view body, std::string_view authorization,
                                        const ServerKeys& keys, const std::string& client) {
  const auto refuseCheck = [](int status, const char* reason, std::string_view message) {
    return ServiceAnswer{status, "{\"ok\":false,\"reason\":\"" + std::string(reason) +
                                     "\",\"message\":" + json::quoteJsonString(message) + "}"};
  };
  if (!keys.accepts(authorization)) {
    ++joinCounts_.keyRefused;
    log_(authorization.empty() ? "event=join-check-refused reason=no-key"
                               : "event=join-check-refused reason=wrong-key");
    return refuseCheck(401, "key", "Неверный ключ сервера");
  }
  const Members request{Json::parse(body, nullptr, false)};
  const auto address = request.get("address");  // none unless the body is an object
  const auto player = request.get("name");
  if (!address || !player) return refuseCheck(400, "request", kBadRequest);
  sweepIfDue(now_());
  const std::string from = plainAddress(*address);
  bool limited = false;
  std::optional<Account> account;
  const char* missed = nullptr;
  std::string passName;
  bool sameAddress = false;
  try {
    storage_.transact([&](Transaction& transaction) {
      const std::int64_t now = transaction.now();
      account = std::nullopt;
      missed = nullptr;
      // The game server's checks have a limit of their own, counted in the same transaction.
      limited = transaction.addToCount("join-check", client, now, limits_.window) >
                limits_.joinChecksPerClient;
      if (limited) return;
      const auto pass = transaction.joinPassFor(*player);
      passName = pass ? pass->name : std::string();
      if (!pass) {
        missed = "no-pass";
        return;
      }
      sameAddress = !pass->address.empty() && pass->address == from;
      if (usernameKey(pass->name) != usernameKey(*player)) {
        missed = "no-pass";  // its holder's pass is for another of its names
      } else if (pass->expires <= now) {
        missed = "expired";
      } else if (!sameAddress && (limits_.otherAddressSeconds == 0 ||
                                  now - pass->given > limits_.otherAddressSeconds)) {
        missed = "address";
      } else if (account = transaction.accountById(pass->account); !account || account->disabled) {
        missed = "disabled";
      } else if (!transaction.useJoinPass(pass->account, pass->given)) {
        missed = "no-pass";  // another check took it first
      }
    });
  } catch (const StorageFailure& failure) {
    return storageFailed(failure);
  }
  if (limited) return refuseCheck(429, "limit", kTooMany);
  if (missed) {
    ++joinCounts_.missed;
    const std::string_view reason = missed;
    if (reason == "no-pass") return refuseCheck(404, missed, "Нет пропуска: игрок не входил через лаунчер");
    if (reason == "expired") return refuseCheck(410, missed, "Пропуск истёк");
    if (reason == "address") return refuseCheck(403, missed, "Пропуск выдан для другого адреса");
    return refuseCheck(403, missed, kDisabled);
  }
  ++joinCounts_.checked;
  return accepted(",\"account\":" + std::to_string(account->id) + usernameAnswer(account->username) +
                  ",\"name\":" + json::quoteJsonString(passName) + ",\"address\":\"" +
                  (sameAddress ? "same" : "other") + "\"");
}

std::optional<ServiceAnswer> AccountService::refuseWithoutProof(
    const std::optional<std::string>& challenge, const std::optional<std::string>& nonce,
    std::int64_t now) {
  if (limits_.challengeDifficulty == 0) return std::nullopt;
  if (!challenge || !nonce) return refuse(403, kRobotCheck);
  const Proof proof = checkProof(*challenge, *nonce, limits_.challengeDifficulty, now);
  if (proof.check != ProofCheck::kSolved) return refuse(403, kRobotCheck);
  bool fresh = false;
  storage_.transact([&](Transaction& transaction) {
    fresh = transaction.useChallenge(proof.salt, proof.expires);
  });
  if (!fresh) return refuse(403, kRobotCheck);
  return std::nullopt;
}

ServiceAnswer AccountService::storageFailed(const StorageFailure& failure) {
  ++storageFailures_;
  log_("event=storage-failure reason=" + logValue(failure.what()));
  return refuse(503, kUnavailable);
}

bool AccountService::countRequest(Transaction& transaction, const std::string& client) {
  return transaction.addToCount("request", client, transaction.now(), limits_.window) >
         limits_.requestsPerClient;
}

void AccountService::sweepIfDue(std::int64_t now) {
  // Whichever request wins the exchange sweeps, once a minute.
  std::int64_t swept = lastSweep_.load();
  if (now - swept < 60 || !lastSweep_.compare_exchange_strong(swept, now)) return;
  watchClock();
  try {
    // By the database's clock: an instance whose own clock is ahead removes nothing live.
    storage_.transact([&](Transaction& transaction) { transaction.sweep(transaction.now(), kDay, kDay); });
  } catch (const StorageFailure& failure) {
    ++storageFailures_;
    log_("event=storage-failure during=sweep reason=" + logValue(failure.what()));
  }
}

void AccountService::watchClock() {
  const auto skew = storage_.clockSkew();
  if (!skew) return;
  const bool off = std::abs(*skew) >= kClockSkewToTell;
  // Said when it starts and when it stops; nothing shared depends on it.
  if (off == clockOff_.exchange(off)) return;
  log_(off ? "event=clock-skew seconds=" + std::to_string(std::llround(*skew)) +
                 " message=\"this machine's clock is off the database's; the service goes by the "
                 "database's, but fix the clock (NTP)\""
           : "event=clock-agrees seconds=" + std::to_string(std::llround(*skew)));
}

}  // namespace mivo::accounts
