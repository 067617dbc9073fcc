/*
 * Carries mails from the database outbox to the mail server on a few sender threads. A caller
 * writes the row with queue inside its own transaction and passes the result to send after the
 * commit; a sender then tries it and either removes the row or sets its next time. With nothing of
 * its own to send, a sender looks in the outbox for rows that are due. mutex_ guards the in-memory
 * queue, the busy count and the next look, and is released while a mail is tried.
 */
#include "accounts/mail_queue.h"

#include <algorithm>

#include "accounts/log_line.h"
#include "accounts/secrets.h"

namespace mivo::accounts {
namespace {

constexpr int kSenders = 2;  // one slow mail server answer does not hold up the rest

// Where a mail was going, for the log: the domain only.
std::string domainOf(const std::string& address) {
  const std::size_t at = address.rfind('@');
  return at == std::string::npos ? "?" : address.substr(at + 1);
}

const char* kindName(Mail::Kind kind) {
  return kind == Mail::Kind::kCode ? "code" : "notice";
}

}  // namespace

MailQueue::MailQueue(Storage& storage, SendMail send, LogLine log, MailTimes times)
    : storage_(storage), send_(std::move(send)), log_(std::move(log)), times_(std::move(times)) {
  // retryDelay takes size() - 1 as its last index, which would wrap round on an empty list.
  if (times_.retrySeconds.empty()) times_.retrySeconds.push_back(60);
  // Due at once, so mails left from before a restart are looked for without a first wait.
  nextLook_ = Clock::now();
  for (int i = 0; i < kSenders; ++i) senders_.emplace_back([this] { run(); });
}

MailQueue::~MailQueue() {
  if (!stopped_) stop(Clock::now() + std::chrono::seconds(30));
  for (std::thread& sender : senders_) {
    if (sender.joinable()) sender.detach();
  }
}

bool MailQueue::full() const {
  return waiting_.load() >= kMostWaiting;
}

QueuedMail MailQueue::queue(Transaction& transaction, const Mail& mail) {
  const std::int64_t now = transaction.now();
  const bool code = mail.kind == Mail::Kind::kCode;
  OutboxMail row{0,
                 kindName(mail.kind),
                 mail.to,
                 code ? sealForOutbox(mail.code) : std::string(),
                 mail.username,
                 mail.lifetimeSeconds,
                 now + (code ? mail.lifetimeSeconds : times_.noticeSeconds),
                 0};
  // The hold covers the time between commit and send; should this process die there, the row comes
  // due by itself.
  row.id = transaction.addMail(row, now + times_.holdSeconds);
  return QueuedMail{row.id, mail, row.givesUp, 0};
}

void MailQueue::send(QueuedMail mail) {
  {
    std::lock_guard lock(mutex_);
    // Stopping: left in the outbox, where another instance (or the next start) takes it
    // once its hold ends.
    if (stopping_) return;
    mine_.push_back(std::move(mail));
  }
  changed_.notify_one();
}

bool MailQueue::stop(Clock::time_point deadline) {
  std::deque<QueuedMail> left;
  bool finished = false;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    finished = idle_.wait_until(lock, deadline, [&] { return busy_ == 0; });
    // With stopping_ set, send adds nothing and run takes nothing more, so these are all the mails
    // never tried here.
    left.swap(mine_);
    stopped_ = true;
  }
  // Back to the outbox at once, for whichever instance looks next.
  if (!left.empty()) {
    try {
      storage_.transact([&](Transaction& transaction) {
        // The count of tries is passed on unchanged, as going back to the outbox is not a failed
        // try.
        for (const QueuedMail& mail : left) transaction.retryMail(mail.id, mail.tries, transaction.now());
      });
    } catch (const StorageFailure& failure) {
      log_("event=storage-failure during=outbox reason=" + logValue(failure.what()));
    }
  }
  if (finished) {
    // Joined only after the lock is released: a sender needs mutex_ to see stopping_ and leave
    // run.
    for (std::thread& sender : senders_) sender.join();
  }
  return finished;
}

// With the default delays 5, 15, 30 and 60, the first failure waits 5 seconds, the fourth and
// later ones 60.
std::int64_t MailQueue::retryDelay(int tries) const {
  const auto at = static_cast<std::size_t>(std::max(tries, 1) - 1);
  return times_.retrySeconds[std::min(at, times_.retrySeconds.size() - 1)];
}

void MailQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!mine_.empty()) {
      const QueuedMail mail = std::move(mine_.front());
      mine_.pop_front();
      // Raised before the lock is released, so that stop cannot see zero while this mail is on its
      // way.
      ++busy_;
      lock.unlock();
      attempt(mail);
      lock.lock();
      --busy_;
      idle_.notify_all();
      continue;
    }
    if (Clock::now() >= nextLook_) {
      // Moved on before unlocking, or the other sender would look right behind this one.
      nextLook_ = Clock::now() + times_.look;
      ++busy_;
      lock.unlock();
      const bool found = lookInOutbox();
      lock.lock();
      --busy_;
      idle_.notify_all();
      if (found) nextLook_ = Clock::now();  // more may be due
      continue;
    }
    changed_.wait_until(lock, nextLook_);
  }
}

// Takes at most one mail and tries it after the transaction has ended, so a slow mail server keeps
// no transaction open. The count that full() reads is refreshed here too.
bool MailQueue::lookInOutbox() {
  std::optional<OutboxMail> taken;
  try {
    storage_.transact([&](Transaction& transaction) {
      waiting_ = transaction.mailsWaiting();
      taken = transaction.takeMail(transaction.now(), transaction.now() + times_.holdSeconds);
    });
  } catch (const StorageFailure&) {
    return false;  // the requests say so; the next look tries again
  }
  if (!taken) return false;
  const bool code = taken->kind == "code";
  const auto opened = code ? openFromOutbox(taken->sealed) : std::optional<std::string>("");
  if (!opened) {
    // Sealed with another secret: no instance of this one can send it.
    try {
      storage_.transact([&](Transaction& transaction) { transaction.removeMail(taken->id); });
    } catch (const StorageFailure&) {
    }
    ++failed_;
    log_("event=mail-failed kind=code domain=" + logValue(domainOf(taken->to)) +
         " tries=0 reason=\"sealed with another secret file than this instance's\"");
    return true;
  }
  attempt(QueuedMail{taken->id,
                     Mail{code ? Mail::Kind::kCode : Mail::Kind::kNotice, taken->to, *opened,
                          taken->username, taken->lifetime},
                     taken->givesUp, taken->tries});
  return true;
}

// Sends first and records after: if the process dies in between, the row is still there and the
// mail may go twice, but is not lost.
void MailQueue::attempt(const QueuedMail& mail) {
  std::string why;
  const bool went = send_(mail.mail, why);
  const int tries = mail.tries + 1;
  bool givenUp = false;
  std::int64_t delay = 0;
  try {
    storage_.transact([&](Transaction& transaction) {
      if (went) {
        transaction.removeMail(mail.id);
        return;
      }
      delay = retryDelay(tries);
      // Given up now if the next try would come too late: with givesUp at 1300, a failure at 1250
      // and a delay of 60 give 1310, so the row is removed.
      givenUp = transaction.now() + delay >= mail.givesUp;
      if (givenUp) {
        transaction.removeMail(mail.id);
      } else {
        transaction.retryMail(mail.id, tries, transaction.now() + delay);
      }
    });
  } catch (const StorageFailure& failure) {
    // Unrecorded: the mail stays held until its hold ends, then goes (again) from whichever
    // instance takes it.
    log_("event=storage-failure during=outbox reason=" + logValue(failure.what()));
  }
  const std::string about = std::string("kind=") + kindName(mail.mail.kind) +
                            " domain=" + logValue(domainOf(mail.mail.to)) +
                            " tries=" + std::to_string(tries);
  if (went) {
    ++sent_;
  } else if (givenUp) {
    ++failed_;
    log_("event=mail-failed " + about + " reason=" + logValue(why));
  } else {
    log_("event=mail-retry " + about + " next=" + std::to_string(delay) + " reason=" + logValue(why));
  }
}

}  // namespace mivo::accounts
