/*
 * Decides which proxy the HTTPS client uses and keeps the player's choice as JSON in the store. At
 * start applyAtStart() reads the store, lets a valid command-line address override it and hands
 * the result to the client. Later save() checks the page's request, writes the store and only then
 * changes current_ and the client, so a refused or failed save leaves the running proxy alone.
 * These two and forPage() share current_ under one mutex.
 */
#include "host/proxy_choice.h"

#include "json/json_value.h"

#include "json/json_writer.h"
#include "platform/diagnostic.h"

namespace mivo::host {
namespace {

constexpr std::size_t kMostSignInBytes = 256;

// A user name or password the proxy's Basic sign-in can carry: no control characters (the
// user name no colon either), not too long.
bool isSignInText(const std::string& text, bool user) {
  // Counts bytes, not characters: in UTF-8 a Cyrillic letter takes two, so 128 of them fill the
  // limit.
  if (text.size() > kMostSignInBytes) return false;
  for (const char c : text) {
    // The cast matters where char is signed: the bytes of non-ASCII letters would be negative and
    // pass for control characters. Basic sign-in joins user and password with a colon and splits
    // at the first one, so a colon in the user name would shift part of it into the password.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || (user && c == ':')) return false;
  }
  return true;
}

std::string refusal(const char* message) {
  return "{\"ok\":false,\"message\":" + json::quoteJsonString(message) + "}";
}

}  // namespace

std::string encodeProxySetting(const platform::ProxySetting& proxy) {
  // Whatever is written here has to be text that parseProxyAddress() accepts, since
  // decodeProxySetting() reads it back that way; a word it does not know would lose the setting at
  // the next start.
  std::string text = "{\"proxy\":" +
                     json::quoteJsonString(proxy.mode == platform::ProxySetting::Mode::kNamed ? platform::proxyAddress(proxy)
                                                                                    : platform::describeProxy(proxy));
  if (!proxy.user.empty()) text += ",\"user\":" + json::quoteJsonString(proxy.user);
  if (!proxy.password.empty()) text += ",\"password\":" + json::quoteJsonString(proxy.password);
  return text + "}";
}

std::optional<platform::ProxySetting> decodeProxySetting(std::string_view text) {
  const auto document = json::parseJson(text);
  const auto address = document && document->isObject() ? document->stringAt("proxy") : std::nullopt;
  auto proxy = address ? platform::parseProxyAddress(*address) : std::nullopt;
  if (!proxy) return std::nullopt;
  // A missing member leaves its field as parsed; one that is not a text makes the whole setting
  // invalid.
  for (const auto& [name, into] : {std::pair<const char*, std::string*>{"user", &proxy->user},
                                   std::pair<const char*, std::string*>{"password", &proxy->password}}) {
    const json::Value* member = document->find(name);
    if (!member) continue;
    if (!member->isString()) return std::nullopt;
    *into = member->text();
  }
  // A user or password makes sense only with a named proxy, so together with the other modes the
  // text is refused.
  if (proxy->mode != platform::ProxySetting::Mode::kNamed && (!proxy->user.empty() || !proxy->password.empty())) {
    return std::nullopt;
  }
  return proxy;
}

std::optional<std::string> proxyArgument(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The first match wins. A last "--proxy" with nothing after it is passed over, while
    // "--proxy=" gives an empty text, not none.
    if (arguments[i] == "--proxy" && i + 1 < arguments.size()) return arguments[i + 1];
    if (arguments[i].starts_with("--proxy=")) return arguments[i].substr(8);
  }
  return std::nullopt;
}

ProxyChoice::ProxyChoice(platform::HttpsClient& client, platform::SessionStore* store,
                         std::optional<std::string> forThisRun)
    : client_(client), store_(store), forThisRun_(std::move(forThisRun)) {}

void ProxyChoice::applyAtStart() {
  std::lock_guard lock(mutex_);
  const auto kept = store_ ? store_->load() : std::nullopt;
  const auto keptSetting = kept ? decodeProxySetting(*kept) : std::nullopt;
  // Only text that was there but could not be decoded is reported; no store or nothing kept leads
  // to the default setting silently.
  if (kept && !keptSetting) platform::diagnose({"start: the kept proxy setting cannot be read; the system's is used"});
  current_ = keptSetting.value_or(platform::ProxySetting{});
  if (forThisRun_) {
    if (const auto named = platform::parseProxyAddress(*forThisRun_)) {
      // Changes this run only: the store is not written, so the next start without the argument
      // returns to the kept setting.
      current_ = *named;
      fromCommandLine_ = true;
    } else {
      // The text itself stays out of the log: a player may have typed a password into it.
      platform::diagnose({"start: --proxy is not a proxy address (http://host:port, socks5://host:port, "
                          "system or none); the kept setting stands"});
    }
  }
  client_.setProxy(current_);
  platform::diagnose({"start: proxy ", platform::describeProxy(current_),
                      fromCommandLine_ ? " (for this run, from the command line)" : ""});
}

std::string ProxyChoice::forPage() const {
  std::lock_guard lock(mutex_);
  const bool named = current_.mode == platform::ProxySetting::Mode::kNamed;
  return "{\"proxy\":" +
         json::quoteJsonString(named ? platform::proxyAddress(current_) : platform::describeProxy(current_)) +
         ",\"user\":" + json::quoteJsonString(current_.user) +
         ",\"hasPassword\":" + (current_.password.empty() ? "false" : "true") +
         ",\"forThisRun\":" + (fromCommandLine_ ? "true" : "false") + "}";
}

std::string ProxyChoice::save(const std::string& text) {
  const auto document = json::parseJson(text);
  const auto address = document && document->isObject() ? document->stringAt("proxy") : std::nullopt;
  if (!address) return refusal("Неверный запрос");
  auto chosen = platform::parseProxyAddress(*address);
  if (!chosen) return refusal("Адрес прокси: http://адрес:порт или socks5://адрес:порт");
  const auto member = [&](const char* name) { return document->stringAt(name); };
  std::lock_guard lock(mutex_);
  if (chosen->mode == platform::ProxySetting::Mode::kNamed) {
    chosen->user = member("user").value_or("");
    // A missing password and an empty one differ: the first may take over the current password,
    // the second clears it.
    const auto password = member("password");
    // No password given: the kept one stays, for the same proxy and user.
    if (password) {
      chosen->password = *password;
    } else if (current_.mode == chosen->mode && current_.scheme == chosen->scheme &&
               current_.host == chosen->host && current_.port == chosen->port &&
               current_.user == chosen->user) {
      // All four have to match, or a password meant for one proxy would be sent to another that
      // the page named.
      chosen->password = current_.password;
    }
    // Checked after the password is settled, so one taken over from the current setting has to
    // pass as well.
    if (!isSignInText(chosen->user, true) || !isSignInText(chosen->password, false)) {
      return refusal("Имя пользователя или пароль прокси не подходят");
    }
    if (chosen->user.empty()) chosen->password.clear();
  }
  // Without a store the choice still takes effect and the answer is ok, but it lasts only for this
  // run.
  if (store_ && !store_->save(encodeProxySetting(*chosen))) {
    return refusal("Не удалось сохранить настройки прокси");
  }
  current_ = *chosen;
  // The saved choice now replaces the command line's, so forPage() stops reporting it as being for
  // this run.
  fromCommandLine_ = false;
  client_.setProxy(current_);
  platform::diagnose({"settings: proxy ", platform::describeProxy(current_)});
  return "{\"ok\":true}";
}

}  // namespace mivo::host
