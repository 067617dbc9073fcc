/*
 * Builds a mail as text and hands it to an SMTP server through libcurl. The settings check tests
 * the URL and the sender's address that sending later relies on. Sending composes the whole
 * message first, then lets curl pull it piece by piece through a read callback, whose position
 * lives in a local object for the length of the transfer. Each send has its own curl handle, so
 * nothing is shared or reused between mails.
 */
#include "accounts/smtp_mailer.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "accounts/account_rules.h"
#include "accounts/utc_text.h"
#include "platform/redirect_target.h"

namespace mivo::accounts {
namespace {

std::string base64(const std::string& bytes) {
  // ENCODED_LEN counts the closing NUL: 3 bytes need 5 characters here, and the resize below cuts
  // the text to the 4 that count.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Where smtp[s]://host[:port][/...] leads, read by the launcher's own authority rules
// (brackets of an IPv6 host taken off, a bad port refused); none for anything else.
std::optional<platform::HttpTarget> serverOf(const std::string& url) {
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return std::nullopt;
  const std::string rest = url.substr(start + 3);
  platform::HttpTarget target;
  // Without a path find gives npos, and substr then takes all that follows "://".
  if (!platform::readAuthority(rest.substr(0, rest.find('/')), false, target)) return std::nullopt;
  return target;
}

// The message and how much of it curl has taken. `at` never passes text.size(), or the subtraction
// in readPiece would wrap around.
struct Reader {
  std::string text;
  std::size_t at = 0;
};

// curl's read callback: copies the next piece and returns its size, with 0 telling curl that the
// message has ended. A 100-byte text read through a 64-byte buffer gives 64, 36, then 0.
std::size_t readPiece(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* reader = static_cast<Reader*>(data);
  const std::size_t length = std::min(size * count, reader->text.size() - reader->at);
  std::memcpy(buffer, reader->text.data() + reader->at, length);
  reader->at += length;
  return length;
}

// A Message-ID no other mail has (RFC 5322 asks every message for one; spam filters score
// mails without one down): 16 random bytes in hex, at the sender's domain.
std::string messageId(const std::string& from) {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  // The substring starts at the "@" itself, so the result reads <32 hex digits@domain>. `from`
  // must contain one: with npos substr throws std::out_of_range.
  return "<" + std::string(hex) + from.substr(from.find('@')) + ">";
}

// "N минута/минуты/минут", as Russian counts them (a code lives whole minutes or more; a
// lifetime under one is said as one).
std::string minutesText(std::int64_t seconds) {
  // Rounds up, so that a started minute counts: 61 seconds give (61 + 59) / 60 = 2, and 0 seconds
  // give 0, raised to 1.
  const std::int64_t minutes = std::max<std::int64_t>(1, (seconds + 59) / 60);
  // The last digit picks the word unless the last two are 11 to 14: 21 takes "минуту" and 22
  // "минуты", but 11 and 12 take "минут".
  const std::int64_t last = minutes % 10, lastTwo = minutes % 100;
  const char* word = last == 1 && lastTwo != 11                               ? "минуту"
                     : last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? "минуты"
                                                                                : "минут";
  return std::to_string(minutes) + " " + word;
}

}  // namespace

// Gives the first problem found, or none when the settings can be used. The scheme has to be
// tested here, since serverOf accepts whatever stands before "://".
std::optional<std::string> smtpSettingsProblem(const SmtpSettings& settings) {
  if (!settings.url.starts_with("smtp://") && !settings.url.starts_with("smtps://")) {
    return "--smtp must be smtp://host:port or smtps://host:port";
  }
  if (!serverOf(settings.url)) return "--smtp names no host (or a bad port)";
  if (!normalisedEmail(settings.from)) return "--mail-from must be an e-mail address";
  return std::nullopt;
}

std::string mailMessage(const SmtpSettings& settings, const Mail& mail) {
  const std::string date = utcText(std::time(nullptr), "%a, %d %b %Y %H:%M:%S +0000");
  // A code mail names the account only when a username is given; the other kind carries no code
  // and tells the address's owner of the sign-up attempt.
  const std::string body =
      mail.kind == Mail::Kind::kCode
          ? "Ваш код " + settings.senderName + ": " + mail.code + "\r\n\r\n" +
                (mail.username.empty()
                     ? std::string()
                     : "Он подтверждает регистрацию аккаунта с именем «" + mail.username +
                           "».\r\n\r\n") +
                "Код действует " + minutesText(mail.lifetimeSeconds) +
                ". Если вы его не запрашивали, ничего не делайте.\r\n"
          : "Кто-то попытался зарегистрироваться в " + settings.senderName +
                " с этим адресом, но у вас уже есть аккаунт. Если это были вы, войдите или "
                "восстановите пароль. Если нет, ничего не делайте: ваш аккаунт не изменился.\r\n";
  const std::string subject = mail.kind == Mail::Kind::kCode
                                  ? settings.subject
                                  : "Попытка регистрации в " + settings.senderName;
  // The sender's name and the subject are base64 encoded words and the body is base64 too, so the
  // Cyrillic text travels as ASCII. The empty line after the last header is what starts the body.
  return "Date: " + date + "\r\nMessage-ID: " + messageId(settings.from) +
         "\r\nFrom: =?UTF-8?B?" + base64(settings.senderName) +
         "?= <" + settings.from + ">\r\nTo: <" + mail.to + ">\r\nSubject: =?UTF-8?B?" +
         base64(subject) +
         "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         base64(body) + "\r\n";
}

// Blocks until the transfer ends or times out. `why` is written only when the result is false.
bool SmtpMailer::send(const Mail& mail, std::string& why) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    why = "curl cannot start";
    return false;
  }
  CURL* handle = curl.get();
  // curl keeps only pointers to this reader and to the recipient list below, so both must live
  // until curl_easy_perform returns.
  Reader reader{mailMessage(settings_, mail)};
  const std::string from = "<" + settings_.from + ">";
  const std::string recipient = "<" + mail.to + ">";
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
      curl_slist_append(nullptr, recipient.c_str()), &curl_slist_free_all);
  curl_easy_setopt(handle, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Never a password or a code in the clear past this machine.
  const auto server = serverOf(settings_.url);
  if (settings_.url.starts_with("smtp://") && !(server && platform::isSecureOrLoopback(*server))) {
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  }
  // An empty user means no login at all; a password set without one is ignored.
  if (!settings_.user.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readPiece);
  curl_easy_setopt(handle, CURLOPT_READDATA, &reader);
  // For SMTP this is what makes curl send a mail; without it curl would issue a mere command such
  // as VRFY.
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  // Seconds for the whole transfer, connecting included, so a stalled server cannot hold the
  // caller longer.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
  // Keeps curl from using signals for its timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) why = curl_easy_strerror(result);
  return result == CURLE_OK;
}

}  // namespace mivo::accounts
