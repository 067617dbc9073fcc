// Mail leaves from an outbox in the database. A request that mails a code writes the mail
// in the transaction that makes the code and answers at once, in the same time whether a
// mail went out or not (so the time tells nobody which addresses have accounts). This
// instance sends what it queued as soon as that transaction is committed; every instance
// also looks in the outbox for mails waiting for a retry and mails an instance left behind
// (stopped, or dead), so that a restart loses no mail. One sender holds a mail at a time;
// a mail that cannot go is tried again after each delay, and given up and logged once it
// is of no use (its code has expired).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/storage.h"

namespace mivo::accounts {

struct Mail {
  enum class Kind {
    kCode,    // a six-digit code for sign-in, registration or a new password
    kNotice,  // to an account's owner: someone tried to register with this address
  };
  Kind kind = Kind::kCode;
  std::string to;
  std::string code;
  std::string username;  // a registration's code: the user name it confirms
  std::int64_t lifetimeSeconds = 300;  // how long the code is good for
};

// A mail in the outbox that this instance holds, to send once its transaction is committed.
struct QueuedMail {
  std::int64_t id = 0;
  Mail mail;
  std::int64_t givesUp = 0;  // by the database's clock
  int tries = 0;
};

// True once the mail server took the mail; otherwise `why` says what went wrong.
using SendMail = std::function<bool(const Mail&, std::string& why)>;
using LogLine = std::function<void(const std::string&)>;

struct MailTimes {
  // Seconds to the next try after each failed one; the last repeats.
  std::vector<std::int64_t> retrySeconds{5, 15, 30, 60};
  // How long a sender holds a mail: longer than the mail server is waited for (20 s), so
  // that a mail another instance is sending is not sent twice.
  std::int64_t holdSeconds = 60;
  std::int64_t noticeSeconds = 3600;  // how long a notice is tried for (a code: its lifetime)
  std::chrono::milliseconds look{1000};  // how often the outbox is looked in
};

class MailQueue {
 public:
  static constexpr std::int64_t kMostWaiting = 10000;

  MailQueue(Storage& storage, SendMail send, LogLine log, MailTimes times = {});
  ~MailQueue();  // stops, if stop was not called
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Whether the outbox is full (as last counted): the request is then answered 503 before
  // anything is written.
  bool full() const;
  // Inside the transaction that decided the mail: it is in the outbox, held by this
  // instance; `send` it once the transaction is committed.
  QueuedMail queue(Transaction& transaction, const Mail& mail);
  void send(QueuedMail mail);

  // Takes nothing more; a mail being sent is waited for until `deadline`; mails held here
  // and not sent go back to the outbox for any instance at once. False when a send was
  // still under way at the deadline (its sender is left to the process's end).
  bool stop(std::chrono::steady_clock::time_point deadline);

  std::uint64_t sent() const { return sent_; }
  std::uint64_t failed() const { return failed_; }  // given up

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  // Takes the mail due longest from the outbox and tries it; false when there was none.
  bool lookInOutbox();
  // One try of `mail`, and what the outbox keeps of it after.
  void attempt(const QueuedMail& mail);
  std::int64_t retryDelay(int tries) const;

  Storage& storage_;
  SendMail send_;
  LogLine log_;
  MailTimes times_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable idle_;
  std::deque<QueuedMail> mine_;  // queued here, not yet tried
  Clock::time_point nextLook_;
  int busy_ = 0;  // senders trying a mail now
  bool stopping_ = false;
  bool stopped_ = false;
  std::atomic<std::int64_t> waiting_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> failed_{0};
  std::vector<std::thread> senders_;
};

}  // namespace mivo::accounts
