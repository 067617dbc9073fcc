#include "accounts/mail_queue.h"

#include "accounts/log_line.h"

namespace mivo::accounts {
namespace {

constexpr int kSenders = 2;  // one slow mail server answer does not hold up the rest

// Where a mail was going, for the log: the domain only.
std::string domainOf(const std::string& address) {
  const std::size_t at = address.rfind('@');
  return at == std::string::npos ? "?" : address.substr(at + 1);
}

}  // namespace

MailQueue::MailQueue(SendMail send, LogLine log, std::vector<std::chrono::milliseconds> retryDelays)
    : send_(std::move(send)), log_(std::move(log)), retryDelays_(std::move(retryDelays)) {
  for (int i = 0; i < kSenders; ++i) senders_.emplace_back([this] { run(); });
}

MailQueue::~MailQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& sender : senders_) sender.join();
}

bool MailQueue::full() const {
  std::lock_guard lock(mutex_);
  return due_.size() >= kMostWaiting;
}

void MailQueue::push(Mail mail) {
  {
    std::lock_guard lock(mutex_);
    due_.emplace(Clock::now(), Waiting{std::move(mail), 0});
  }
  changed_.notify_one();
}

void MailQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto first = due_.begin();
    if (first->first > Clock::now()) {
      changed_.wait_until(lock, first->first);
      continue;
    }
    Waiting waiting = std::move(first->second);
    due_.erase(first);
    lock.unlock();
    std::string why;
    const bool went = send_(waiting.mail, why);
    lock.lock();
    if (went) {
      ++sent_;
    } else if (waiting.tries < retryDelays_.size()) {
      const auto delay = retryDelays_[waiting.tries++];
      due_.emplace(Clock::now() + delay, std::move(waiting));
    } else {
      ++failed_;
      log_(std::string("event=mail-failed kind=") +
           (waiting.mail.kind == Mail::Kind::kCode ? "code" : "notice") +
           " domain=" + logValue(domainOf(waiting.mail.to)) +
           " tries=" + std::to_string(waiting.tries + 1) + " reason=" + logValue(why));
    }
  }
}

}  // namespace mivo::accounts
