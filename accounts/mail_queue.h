// Mail leaves from a queue: a request that mails a code answers at once, in the same time
// whether a mail went out or not (so the time tells nobody which addresses have accounts).
// A mail that cannot go is tried again after each delay, then given up and logged.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// True once the mail server took the mail; otherwise `why` says what went wrong.
using SendMail = std::function<bool(const Mail&, std::string& why)>;
using LogLine = std::function<void(const std::string&)>;

class MailQueue {
 public:
  static constexpr std::size_t kMostWaiting = 10000;

  MailQueue(SendMail send, LogLine log,
            std::vector<std::chrono::milliseconds> retryDelays = {std::chrono::seconds(10),
                                                                  std::chrono::minutes(1)});
  ~MailQueue();  // mails still waiting are dropped
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Whether the queue is full: the request is then answered 503 before anything is written.
  bool full() const;
  void push(Mail mail);

  std::uint64_t sent() const { return sent_; }
  std::uint64_t failed() const { return failed_; }  // given up

 private:
  struct Waiting {
    Mail mail;
    std::size_t tries = 0;
  };
  using Clock = std::chrono::steady_clock;
  void run();

  SendMail send_;
  LogLine log_;
  std::vector<std::chrono::milliseconds> retryDelays_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, Waiting> due_;
  bool stopping_ = false;
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> failed_{0};
  std::vector<std::thread> senders_;
};

}  // namespace mivo::accounts
