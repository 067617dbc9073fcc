// Mails a sign-in code over SMTP with libcurl: STARTTLS required (smtp://) or TLS from the
// start (smtps://); plain SMTP only to this machine (a local relay, the tests' sink).
#pragma once

#include <optional>
#include <string>

#include "accounts/mail_queue.h"

namespace mivo::accounts {

struct SmtpSettings {
  std::string url;   // smtp://host:port or smtps://host:port
  std::string user;  // empty: no sign-in at the server
  std::string password;
  std::string from;  // the sender's address
  // The mails' subject for a code, and the sender's name (the operator profile's; these
  // are Mivo DM's).
  std::string subject = "Код Mivo DM";
  std::string senderName = "Mivo DM";
};

// The settings' problem, or none: a URL of another scheme or without a host, a sender
// that is not an address.
std::optional<std::string> smtpSettingsProblem(const SmtpSettings& settings);

// The message mailed (UTF-8 subject and body, base64), without the envelope: a code, or
// the notice to an account's owner that someone tried to register with the address.
std::string mailMessage(const SmtpSettings& settings, const Mail& mail);

class SmtpMailer {
 public:
  explicit SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {}
  // True once the server took the message; otherwise `why` is curl's reason.
  bool send(const Mail& mail, std::string& why) const;

 private:
  SmtpSettings settings_;
};

}  // namespace mivo::accounts
