#include "accounts/account_service.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "accounts/account_rules.h"
#include "accounts/secrets.h"
#include "json/json_writer.h"

namespace mivo::accounts {
namespace {

using Json = nlohmann::json;

ServiceAnswer refuse(int status, std::string_view message) {
  return {status, "{\"ok\":false,\"message\":" + json::quoteJsonString(message) + "}"};
}
ServiceAnswer accepted(std::string extra = "") {
  return {200, "{\"ok\":true" + extra + "}"};
}

const char kSignInRefused[] = "Неверный email или пароль";
const char kBadRequest[] = "Неверный запрос";

// The request's string members, or a 400 naming what is missing.
struct Members {
  Json json;
  std::optional<std::string> get(const char* name) const {
    const auto member = json.find(name);
    if (member == json.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
  }
};

std::string today(std::int64_t now) {
  const std::time_t time = static_cast<std::time_t>(now);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::string codeHash(const std::string& email, const std::string& code) {
  return secretHash(email + ":" + code);
}

}  // namespace

AccountService::AccountService(Storage& storage, SendCode sendCode,
                               std::function<std::int64_t()> now)
    : storage_(storage), sendCode_(std::move(sendCode)), now_(std::move(now)) {}

ServiceAnswer AccountService::handle(std::string_view name, std::string_view body,
                                     const std::string& client) {
  Members request{Json::parse(body, nullptr, false)};
  if (request.json.is_discarded() || !request.json.is_object()) return refuse(400, kBadRequest);
  const std::int64_t now = now_();
  // Unconfirmed accounts go a day after they were made, within a minute of it: the sweep
  // scans the table, so one request a minute runs it (whichever wins the exchange).
  std::int64_t swept = lastSweep_.load();
  if (now - swept >= 60 && lastSweep_.compare_exchange_strong(swept, now)) {
    storage_.removeUnconfirmedBefore(now - kUnconfirmedSeconds);
  }
  const auto overLimit = [&](const char* kind, const std::string& key, int limit) {
    return storage_.recordAttempt(kind, key, now, now - kLimitWindow) > limit;
  };
  const ServiceAnswer tooMany = refuse(429, "Слишком много попыток. Попробуйте позже.");
  if (name != "session" && name != "logout" && overLimit("request", client, kRequestsPerClient)) {
    return tooMany;
  }

  // A new code for `email`, unless one went out less than a minute ago.
  const auto mailCode = [&](const std::string& email,
                            const char* purpose) -> std::optional<ServiceAnswer> {
    const auto last = storage_.code(email);
    if (last && now - last->sent < kCodeInterval) {
      return refuse(429, "Код уже отправлен. Новый можно запросить через минуту.");
    }
    if (overLimit("mail", client, kMailsPerClient)) return tooMany;
    const std::string code = newCode();
    storage_.putCode(email, Code{purpose, codeHash(email, code), now + kCodeSeconds, 0, now});
    if (!sendCode_(email, code))
      return refuse(503, "Не удалось отправить письмо. Попробуйте позже.");
    return std::nullopt;
  };

  if (name == "login") {
    const auto login = request.get("login");
    const auto pass = request.get("pass");
    if (!login || !pass) return refuse(400, kBadRequest);
    const auto email = normalisedEmail(*login);
    if (email && overLimit("login", *email, kSignInsPerAddress)) return tooMany;
    const auto account = email ? storage_.accountByEmail(*email) : std::nullopt;
    // An unknown address costs what a wrong password costs, and is refused alike.
    if (!account) {
      checkAgainstNothing(*pass);
      return refuse(401, kSignInRefused);
    }
    if (!passwordMatches(account->passwordHash, *pass)) return refuse(401, kSignInRefused);
    if (auto refused = mailCode(account->email, "login")) return *refused;
    return accepted();
  }

  if (name == "register") {
    const auto email = request.get("email");
    const auto username = request.get("username");
    const auto pass = request.get("pass");
    const auto birth = request.get("birth");
    const auto gender = request.get("gender");
    if (!email || !username || !pass || !birth || !gender) return refuse(400, kBadRequest);
    const auto address = normalisedEmail(*email);
    if (!address) return refuse(400, "Неверный адрес электронной почты");
    if (!isValidUsername(*username)) {
      return refuse(400, "Имя пользователя: от 3 до 24 букв, цифр, знаков _ - .");
    }
    if (!isValidPassword(*pass)) return refuse(400, "Пароль должен быть не короче 8 символов");
    if (!isValidBirthDate(*birth, today(now))) return refuse(400, "Неверная дата рождения");
    if (*gender != "male" && *gender != "female") return refuse(400, "Укажите пол");
    if (storage_.accountByEmail(*address)) return refuse(409, "Этот email уже зарегистрирован");
    if (storage_.usernameTaken(*username)) return refuse(409, "Это имя пользователя уже занято");
    const auto hash = hashPassword(*pass);
    if (!hash) return refuse(503, "Сервис перегружен. Попробуйте позже.");
    Account account{0, *address, *username, *hash, *birth, *gender, false, now};
    if (!storage_.addAccount(account)) return refuse(409, "Этот email уже зарегистрирован");
    if (auto refused = mailCode(account.email, "register")) return *refused;
    return accepted();
  }

  if (name == "verify-code" || name == "reset-password") {
    const auto email = request.get("email");
    const auto code = request.get("code");
    const auto newPassword = name == "reset-password" ? request.get("new_password") : std::nullopt;
    if (!email || !code || (name == "reset-password" && !newPassword))
      return refuse(400, kBadRequest);
    const auto address = normalisedEmail(*email);
    const auto kept = address ? storage_.code(*address) : std::nullopt;
    const bool forReset = kept && kept->purpose == "reset";
    if (!kept || now >= kept->expires || kept->tries >= kCodeTries ||
        forReset != (name == "reset-password")) {
      return refuse(400, "Код недействителен. Запросите новый.");
    }
    if (!sameHash(kept->hash, codeHash(*address, *code))) {
      storage_.countTry(*address);
      return refuse(400, "Неверный код");
    }
    const auto account = storage_.accountByEmail(*address);
    if (!account) return refuse(400, "Код недействителен. Запросите новый.");
    if (name == "reset-password") {
      if (!isValidPassword(*newPassword))
        return refuse(400, "Пароль должен быть не короче 8 символов");
      const auto hash = hashPassword(*newPassword);
      if (!hash) return refuse(503, "Сервис перегружен. Попробуйте позже.");
      storage_.removeCode(*address);
      storage_.setPassword(account->id, *hash);
      storage_.removeSessionsOf(account->id);
      return accepted();
    }
    storage_.removeCode(*address);
    if (!account->confirmed) storage_.confirmAccount(account->id);
    const std::string token = newToken();
    storage_.addSession(secretHash(token), account->id, now + kSessionSeconds);
    return accepted(",\"token\":" + json::quoteJsonString(token) +
                    ",\"username\":" + json::quoteJsonString(account->username));
  }

  if (name == "send-code") {
    const auto email = request.get("email");
    if (!email) return refuse(400, kBadRequest);
    const auto address = normalisedEmail(*email);
    if (!address) return refuse(400, "Неверный адрес электронной почты");
    // Accepted whether or not the address has an account, and whether or not a code went
    // out just now: nobody learns which addresses have accounts.
    const auto account = storage_.accountByEmail(*address);
    if (account && account->confirmed) mailCode(*address, "reset");
    return accepted();
  }

  if (name == "session" || name == "logout") {
    const auto token = request.get("token");
    if (!token) return refuse(400, kBadRequest);
    const std::string hash = secretHash(*token);
    if (name == "logout") {
      storage_.removeSession(hash);
      return accepted();
    }
    const auto id = storage_.sessionAccount(hash, now);
    const auto account = id ? storage_.accountById(*id) : std::nullopt;
    if (!account) return refuse(401, "Сессия истекла. Войдите снова.");
    return accepted(",\"username\":" + json::quoteJsonString(account->username));
  }

  return refuse(404, "Неизвестный запрос");
}

}  // namespace mivo::accounts
