// The account service's rules that take time to show: a clock of the test's own over a
// real SQLite file, and mail caught as it leaves the queue.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "accounts/account_service.h"
#include "accounts/challenge.h"
#include "accounts/mail_queue.h"
#include "accounts/secrets.h"
#include "accounts/sqlite_storage.h"

namespace mivo::accounts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The mails that left, waited for.
class Outbox {
 public:
  // The function keeps a pointer to this Outbox, so the Outbox must outlive the queue that sends
  // through it. The lock is needed because mails arrive while the test's own thread reads the
  // list.
  SendMail sender() {
    return [this](const Mail& mail, std::string&) {
      std::lock_guard lock(mutex_);
      mails_.push_back(mail);
      arrived_.notify_all();
      return true;
    };
  }
  // Gives the mail with the number `count`, counted from 1, after at most five seconds. On a
  // timeout the test is marked as failed and an empty Mail comes back, so the caller never reads
  // past the end. Mails are not removed, so a number keeps its meaning for the whole test.
  Mail waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(arrived_.wait_for(lock, 5s, [&] { return mails_.size() >= count; }));
    return mails_.size() >= count ? mails_[count - 1] : Mail{};
  }
  // Sleeps before it takes the lock; with the lock held, the sender it waits for could not add its
  // mail.
  std::size_t size() {
    std::this_thread::sleep_for(100ms);  // long enough for a queued mail to leave
    std::lock_guard lock(mutex_);
    return mails_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Mail> mails_;
};

// Runs a real service, mail queue and database in a temporary folder. Time is the member now_,
// read through `this` by both the storage and the service, so adding to it takes effect at once
// and no test has to wait for hours to pass.
class ServiceRules : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's files.
    folder_ = fs::temp_directory_path() / ("mivo-rules-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::string why;
    ASSERT_TRUE(startSecrets((folder_ / "secret").string(), why)) << why;
    storage_ = SqliteStorage::open((folder_ / "accounts.db").string(), why, SchemaUpgrade::kUpgrade,
                                   [this] { return now_; });
    ASSERT_TRUE(storage_) << why;
    mail_ = std::make_unique<MailQueue>(*storage_, outbox_.sender(), [](const std::string&) {});
    // The robot check has cases of its own; the other rules are shown without it.
    restart(0);
  }
  // Replaces only the service: the database, the mail queue and the clock stay, so accounts made
  // earlier in a test are still there under the new limits.
  void restart(int challengeDifficulty, std::int64_t otherAddressSeconds = 0) {
    ServiceLimits limits;
    limits.challengeDifficulty = challengeDifficulty;
    limits.otherAddressSeconds = otherAddressSeconds;
    service_ = std::make_unique<AccountService>(*storage_, *mail_, [this] { return now_; },
                                                [](const std::string&) {}, limits);
  }
  // Takes things down against the order of their building, as the service uses the queue and the
  // storage, and the queue uses the storage. The folder goes last, after the database is closed.
  void TearDown() override {
    service_.reset();
    mail_.reset();
    storage_.reset();
    fs::remove_all(folder_);
  }

  int status(const char* name, const std::string& body, const std::string& client = "192.0.2.1") {
    return service_->handle(name, body, client).status;
  }
  // A confirmed account for the address (its registration's code checked).
  void signUp(const std::string& email) {
    ASSERT_EQ(status("register", R"({"email":")" + email +
                                     R"(","username":"Player","pass":"password1","birth":"2000-01-01","gender":"male"})"),
              200);
    // The counter is raised first, so this waits for the next mail not yet taken. A step that
    // causes a mail without raising it would make a later wait return an old code.
    const Mail code = outbox_.waitFor(++mails_);
    ASSERT_EQ(status("verify-code", R"({"email":")" + email + R"(","code":")" + code.code + "\"}"), 200);
  }
  // Signs in with the right password; the code it mailed (or none).
  std::string signIn(const std::string& email) {
    // EXPECT and not ASSERT, because a GoogleTest ASSERT returns from a void function only and
    // this one returns a string.
    EXPECT_EQ(status("login", R"({"login":")" + email + R"(","pass":"password1"})"), 200);
    // No mail beyond those already taken means that the service sent none. size() pauses first,
    // which gives a queued mail time to show up.
    if (outbox_.size() == mails_) return "";
    return outbox_.waitFor(++mails_).code;
  }
  int check(const std::string& email, const std::string& code) {
    return status("verify-code", R"({"email":")" + email + R"(","code":")" + code + "\"}");
  }
  // Counts through a second connection to the same file, so it sees what the service has
  // committed. The table name is joined into the SQL because SQLite cannot bind a name as a
  // parameter.
  std::int64_t rows(const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open((folder_ / "accounts.db").string().c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &statement,
                       nullptr);
    sqlite3_step(statement);
    const std::int64_t count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
  }

  fs::path folder_;
  // Seconds. The start is fixed so that each run sees the same times, and it moves only when a
  // test adds to it.
  std::int64_t now_ = 1'800'000'000;
  Outbox outbox_;
  std::unique_ptr<SqliteStorage> storage_;
  std::unique_ptr<MailQueue> mail_;
  std::unique_ptr<AccountService> service_;
  // How many mails the tests have taken from the outbox so far.
  std::size_t mails_ = 0;
};

// Always differs from the given code: "000000" gives "111111", and anything else gives "000000".
std::string wrong(const std::string& code) {
  return code == "000000" ? "111111" : "000000";
}

TEST_F(ServiceRules, AResendWithinAMinuteKeepsTheEarlierCodeAfterThatANewOneReplacesIt) {
  signUp("a@mivo.example");
  const std::string first = signIn("a@mivo.example");
  ASSERT_FALSE(first.empty());
  now_ += 30;
  EXPECT_EQ(signIn("a@mivo.example"), "");  // nothing mailed: the first stands
  // 30 and 31 make 61 seconds since the first code, just past the minute.
  now_ += 31;
  const std::string second = signIn("a@mivo.example");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(check("a@mivo.example", first), second == first ? 200 : 400);
  // The try with the earlier code just before does not use up the newer one.
  EXPECT_EQ(check("a@mivo.example", second), 200);
}

TEST_F(ServiceRules, WrongCodesAreCappedADayWhateverTheNumberOfCodesAndOnlyForTheirPurpose) {
  const ServiceLimits limits;
  signUp("b@mivo.example");
  // Each round spends all the tries of one code, so the rounds together reach the day's cap. With
  // a cap of 20 and 5 tries, for instance, that is 4 rounds. The cap must be a multiple of the
  // tries, or the division rounds down and the loop stops short of it.
  for (int code = 0; code < limits.failedCodesPerDay / limits.codeTries; ++code) {
    // Without this step the sign-in would fall within the resend interval, mail nothing and return
    // an empty code.
    now_ += kCodeInterval;
    const std::string sent = signIn("b@mivo.example");
    for (int i = 0; i < limits.codeTries; ++i) EXPECT_EQ(check("b@mivo.example", wrong(sent)), 400);
    EXPECT_EQ(check("b@mivo.example", sent), 400) << "used up after five tries";
  }
  now_ += kCodeInterval;
  // A fresh code with no failed try of its own, so only the cap for the day can refuse it.
  const std::string capped = signIn("b@mivo.example");
  EXPECT_EQ(check("b@mivo.example", capped), 400) << "over the day's cap";
  // A reset code is another purpose; and the next day sign-in codes work again.
  ASSERT_EQ(status("send-code", R"({"email":"b@mivo.example"})"), 200);
  const std::string reset = outbox_.waitFor(++mails_).code;
  // The new password equals the old one, because signIn sends password1 and is used again below.
  EXPECT_EQ(status("reset-password", R"({"email":"b@mivo.example","code":")" + reset +
                                         R"(","new_password":"password1"})"),
            200);
  now_ += kDay;
  EXPECT_EQ(check("b@mivo.example", signIn("b@mivo.example")), 200);
}

TEST_F(ServiceRules, TheSweepLeavesOnlyWhatIsLive) {
  const ServiceLimits limits;
  // These steps leave a confirmed account, an unused sign-in code, an unconfirmed registration and
  // a failed login, so the sweep has something of each sort to deal with.
  signUp("c@mivo.example");
  signIn("c@mivo.example");
  ASSERT_EQ(status("register", R"({"email":"d@mivo.example","username":"Other","pass":"password1","birth":"2000-01-01","gender":"male"})"), 200);
  ASSERT_EQ(status("login", R"({"login":"c@mivo.example","pass":"wrong-one"})"), 401);
  // Makes sure that the zeros below are not those of tables that were empty from the start.
  EXPECT_GT(rows("sessions") + rows("codes") + rows("registrations") + rows("counters"), 4);
  // One second past the life of a session, which is also long enough for the codes, registrations
  // and counters made above to run out.
  now_ += limits.sessionSeconds + 1;
  ASSERT_EQ(status("session", R"({"token":"none"})"), 401);  // any request sweeps, once a minute
  EXPECT_EQ(rows("sessions"), 0);
  EXPECT_EQ(rows("codes"), 0);
  EXPECT_EQ(rows("registrations"), 0);
  EXPECT_EQ(rows("counters"), 0);
  EXPECT_EQ(rows("accounts"), 1);
}

// The challenge's text and a nonce that solves it.
struct Solved {
  std::string challenge;
  std::string nonce;
};
// Tries 0, 1, 2 and so on until the challenge, a colon and the number together pass the test for
// leading zero bits. Each further bit doubles the expected work: 8 bits take about 256 tries on
// average. The difficulty comes from the reply, so this works for whatever the service asks.
Solved solve(const std::string& answer) {
  const auto reply = nlohmann::json::parse(answer);
  Solved solved{reply.at("challenge").get<std::string>(), ""};
  const int difficulty = reply.at("difficulty").get<int>();
  for (int nonce = 0; solved.nonce.empty(); ++nonce) {
    if (hasLeadingZeroBits(solved.challenge + ":" + std::to_string(nonce), difficulty)) {
      solved.nonce = std::to_string(nonce);
    }
  }
  return solved;
}

// A nonce that does not solve it.
std::string unsolved(const std::string& challenge, int difficulty) {
  // At difficulty 8 only about one number in 256 solves the challenge, so this nearly always ends
  // at 0. With difficulty 0 there would be no number to find.
  for (int nonce = 0;; ++nonce) {
    if (!hasLeadingZeroBits(challenge + ":" + std::to_string(nonce), difficulty)) {
      return std::to_string(nonce);
    }
  }
}

TEST_F(ServiceRules, TheRobotCheckTakesASignedUnexpiredSolvedChallengeOnce) {
  restart(8);
  struct Case {
    const char* name;
    // Changes the solved challenge (or the clock, or the service) before it is sent.
    std::function<void(Solved&)> spoil;
    int status;
  };
  // Each change is made after solving, so it spoils a challenge that was good until then. The
  // challenge text holds its difficulty between two dots with the salt right after, which is what
  // the two replacing cases edit. An emptied challenge makes the loop below leave out both
  // members. The expired case moves the clock by exactly the lifetime, so a challenge of that age
  // is already refused.
  const Case cases[] = {
      {"solved", [](Solved&) {}, 200},
      {"without a solution", [](Solved& s) { s.challenge.clear(); }, 403},
      {"a nonce that does not solve it", [](Solved& s) { s.nonce = unsolved(s.challenge, 8); }, 403},
      {"a nonce with a sign", [](Solved& s) { s.nonce = "+" + s.nonce; }, 403},
      {"its difficulty lowered", [](Solved& s) { s.challenge.replace(s.challenge.find(".8."), 3, ".1."); }, 403},
      {"its salt changed", [](Solved& s) { char& c = s.challenge[s.challenge.find(".8.") + 3]; c = c == '0' ? '1' : '0'; }, 403},
      {"expired", [this](Solved&) { now_ += kChallengeSeconds; }, 403},
      {"made before the service asked for more", [this](Solved&) { restart(9); }, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a service at difficulty 8 again, whatever an earlier case did to it.
    restart(8);
    Solved solved = solve(service_->handle("challenge", "{}", "192.0.2.1").body);
    c.spoil(solved);
    nlohmann::json body = {{"email", "robot@mivo.example"}, {"purpose", "сброса"}};
    if (!solved.challenge.empty()) {
      body["challenge"] = solved.challenge;
      body["nonce"] = solved.nonce;
    }
    // No account exists for this address, so the 200 shows that the robot check was passed and
    // nothing about an account.
    EXPECT_EQ(status("send-code", body.dump()), c.status);
    if (c.status == 200) {
      // The very same body again: its nonce still solves the challenge, so only the record of its
      // use can refuse it.
      EXPECT_EQ(status("send-code", body.dump()), 403) << "used twice";
    }
  }
  // A used challenge is kept only until it expires.
  const Solved last = solve(service_->handle("challenge", "{}", "192.0.2.1").body);
  // The last case left the service at difficulty 9; solve reads that from the reply, so the
  // challenge is met all the same.
  ASSERT_EQ(status("send-code", nlohmann::json{{"email", "robot@mivo.example"},
                                               {"challenge", last.challenge},
                                               {"nonce", last.nonce}}.dump()),
            200);
  EXPECT_EQ(rows("used_challenges"), 1);  // the earlier ones had expired: swept
  // The extra 60 seconds take the clock past the once-a-minute limit on sweeps as well as past the
  // expiry.
  now_ += kChallengeSeconds + 60;
  status("session", R"({"token":"none"})");  // any request sweeps, once a minute
  EXPECT_EQ(rows("used_challenges"), 0);
}

// A signed-up account's session token.
std::string tokenFrom(const ServiceAnswer& answer) {
  return nlohmann::json::parse(answer.body).value("token", "");
}

TEST_F(ServiceRules, AJoinPassIsCheckedOnceByAServerWithAKeyByTheAddressRule) {
  const std::string key = "a-game-server-key-of-forty-characters-00";
  const fs::path keysFile = folder_ / "server.keys";
  {
    // The stream is a temporary that closes at the end of this statement, so the key is in the
    // file before it is loaded.
    std::ofstream(keysFile) << "# the game servers\n" << key << "\n";
    fs::permissions(keysFile, fs::perms::owner_read | fs::perms::owner_write);
  }
  ServerKeys keys;
  std::string why;
  ASSERT_TRUE(keys.load(keysFile.string(), why)) << why;
  const std::string bearer = "Bearer " + key;

  // Done by hand and not with signUp, which drops the answer to verify-code; the session token is
  // in that answer.
  ASSERT_EQ(status("register", R"({"email":"j@mivo.example","username":"Joiner","pass":"password1","birth":"2000-01-01","gender":"male"})"), 200);
  const Mail code = outbox_.waitFor(++mails_);
  const std::string token = tokenFrom(service_->handle(
      "verify-code", R"({"email":"j@mivo.example","code":")" + code.code + "\"}", "192.0.2.1"));
  ASSERT_FALSE(token.empty());
  const auto join = [&](const std::string& player, const std::string& from = "192.0.2.7") {
    return service_->handle("join", nlohmann::json{{"token", token}, {"name", player}}.dump(),
                            "192.0.2.7", from).status;
  };
  // Folds an answer into one line, so that a table row can compare it whole. A pass that holds
  // gives "200 same Joiner Тестер": status, address verdict, user name, player name. A refusal
  // gives its status and reason, as in "410 expired". A missing member shows as a question mark.
  const auto checked = [&](const std::string& from, const std::string& player,
                           const std::string& authorization) {
    const ServiceAnswer answer = service_->checkJoin(
        nlohmann::json{{"address", from}, {"name", player}}.dump(), authorization, keys);
    const auto body = nlohmann::json::parse(answer.body);
    return std::to_string(answer.status) + " " +
           (body.value("ok", false) ? body.value("address", "?") + " " + body.value("username", "?") +
                                          " " + body.value("name", "?")
                                    : body.value("reason", "?"));
  };
  struct Case {
    const char* name;
    std::int64_t otherSeconds;  // the service's --join-other-address-seconds
    std::int64_t after;         // seconds from the pass to the check
    const char* address;        // the game server's view of the player
    const char* player;
    bool withKey;
    const char* answer;
  };
  // Several rows sit on a limit. With 60 seconds allowed for another address, a check at 60 passes
  // and one at 61 fails. A pass still holds at 170 seconds and has expired at 180. Letter case is
  // ignored for Cyrillic too, and the answer carries the name as it was written when the pass was
  // asked for.
  const Case cases[] = {
      {"the same address and name", 0, 5, "192.0.2.7", "Тестер", true, "200 same Joiner Тестер"},
      {"the name as the game writes it", 0, 5, "192.0.2.7", "тЕСТЕР", true, "200 same Joiner Тестер"},
      {"IPv4 written as IPv6", 0, 5, "::ffff:192.0.2.7", "Тестер", true, "200 same Joiner Тестер"},
      {"another address at once", 0, 1, "198.51.100.9", "Тестер", true, "403 address"},
      {"another address, allowed for a minute", 60, 60, "198.51.100.9", "Тестер", true, "200 other Joiner Тестер"},
      {"another address, after that minute", 60, 61, "198.51.100.9", "Тестер", true, "403 address"},
      {"the same address later", 0, 170, "192.0.2.7", "Тестер", true, "200 same Joiner Тестер"},
      {"expired", 0, 180, "192.0.2.7", "Тестер", true, "410 expired"},
      {"another name", 0, 5, "192.0.2.7", "Другой", true, "404 no-pass"},
      {"the account's other name", 0, 5, "192.0.2.7", "Joiner", true, "404 no-pass"},
      {"without the key", 0, 5, "192.0.2.7", "Тестер", false, "401 key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(0, c.otherSeconds);
    // Each case gets a pass of its own. One left unused by a refused case does not add to it:
    // after a success the second check below finds none.
    ASSERT_EQ(join("Тестер"), 200);
    now_ += c.after;
    // The wrong key has 40 characters like the right one, so it is refused for its content and not
    // for its length.
    EXPECT_EQ(checked(c.address, c.player, c.withKey ? bearer : "Bearer " + std::string(40, 'x')), c.answer);
    if (std::string(c.answer).starts_with("200")) {
      EXPECT_EQ(checked(c.address, c.player, bearer), "404 no-pass") << "used once";
    }
  }
  EXPECT_EQ(checked("192.0.2.7", "Тестер", ""), "401 key");
  // A disabled account gets no pass, and one given before fails its check.
  ASSERT_EQ(join("Тестер"), 200);
  // Disables the account directly in the storage, between the giving of the pass and its check;
  // the lookup relies on the registration made above.
  storage_->transact([](Transaction& transaction) {
    transaction.setDisabled(transaction.accountByEmail("j@mivo.example")->id, "cheating");
  });
  EXPECT_EQ(checked("192.0.2.7", "Тестер", bearer), "403 disabled");
  EXPECT_EQ(join("Тестер"), 403);
  // Bad requests: an unknown token, a name that is none.
  EXPECT_EQ(service_->handle("join", R"({"token":"nobody","name":"Тестер"})", "192.0.2.7").status, 401);
  EXPECT_EQ(service_->handle("join", nlohmann::json{{"token", token}, {"name", "a\nb"}}.dump(), "192.0.2.7").status, 400);
}

// A player name belongs to one account: its user name from registration, and the names it
// plays under first, a few at most; another account asking for a pass under one is refused.
TEST_F(ServiceRules, APlayerNameBelongsToOneAccount) {
  // Registers and confirms an account and returns its session token, since the cases below act as
  // two accounts in turn.
  const auto tokenOf = [&](const std::string& email, const std::string& username) {
    EXPECT_EQ(status("register", nlohmann::json{{"email", email}, {"username", username}, {"pass", "password1"},
                                                {"birth", "2000-01-01"}, {"gender", "male"}}.dump()),
              200);
    const Mail code = outbox_.waitFor(++mails_);
    return tokenFrom(service_->handle(
        "verify-code", nlohmann::json{{"email", email}, {"code", code.code}}.dump(), "192.0.2.1"));
  };
  const std::string owner = tokenOf("owner@mivo.example", "Owner");
  const std::string other = tokenOf("other@mivo.example", "Other");
  // A success gives the bare status, "200"; a refusal adds the service's message, so the table
  // also fixes the wording that players read.
  const auto join = [&](const std::string& token, const std::string& player) {
    const ServiceAnswer answer = service_->handle(
        "join", nlohmann::json{{"token", token}, {"name", player}}.dump(), "192.0.2.7", "192.0.2.7");
    const auto body = nlohmann::json::parse(answer.body);
    return std::to_string(answer.status) + (body.value("ok", false) ? "" : " " + body.value("message", "?"));
  };
  const std::string taken = " принадлежит другому аккаунту. Укажите своё имя в настройках.";
  struct Case {
    const std::string* token;
    const char* player;
    std::string answer;
  };
  // The rows build on each other and must keep their order. "Pilot" is free until the third row
  // gives it to the owner, which is why the fourth is refused. Owner, Pilot and Third are the
  // three names allowed, the registered one included, so Fourth is one too many.
  const Case cases[] = {
      {&other, "owner", "409 Имя «owner»" + taken},  // another's user name, in any letter case
      {&owner, "Owner", "200"},
      {&owner, "Pilot", "200"},                      // free: now the owner's
      {&other, "PILOT", "409 Имя «PILOT»" + taken},
      {&owner, "Third", "200"},                      // a third name
      {&owner, "Fourth", "409 У аккаунта уже 3 имени (наибольшее число): играйте под одним из "
                         "них или попросите поддержку освободить имя."},
      {&other, "Other", "200"},
  };
  for (const Case& c : cases) EXPECT_EQ(join(*c.token, c.player), c.answer) << c.player;
  // Nobody registers a name another account plays under.
  EXPECT_EQ(status("register", R"({"email":"late@mivo.example","username":"pilot","pass":"password1","birth":"2000-01-01","gender":"male"})"), 409);
}

// The outbox on a SQLite file and a clock of the test's own: retries after their delays,
// given up once the code has expired, and a mail left by a stopped queue sent by the next.
class Outboxes : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("mivo-outbox-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::string why;
    ASSERT_TRUE(startSecrets((folder_ / "secret").string(), why)) << why;
    storage_ = SqliteStorage::open((folder_ / "accounts.db").string(), why, SchemaUpgrade::kUpgrade,
                                   [this] { return now_.load(); });
    ASSERT_TRUE(storage_) << why;
  }
  // The queues are local to each test and are gone by the time this runs, so nothing uses the
  // storage any more when it closes.
  void TearDown() override {
    storage_.reset();
    fs::remove_all(folder_);
  }
  // The retry delays run on the storage's clock, which stands still until a test moves it. `look`
  // is real time, kept short so that a test need not wait long after moving the clock.
  std::unique_ptr<MailQueue> queue(std::function<bool(const Mail&)> sends) {
    MailTimes times;
    times.retrySeconds = {5, 10};
    times.look = 5ms;
    return std::make_unique<MailQueue>(
        *storage_,
        [this, sends](const Mail& mail, std::string& why) {
          // The lock is held while `sends` runs, so a function given here must not take mutex_
          // itself. The try is noted before its outcome is known, so refused mails count as well.
          std::lock_guard lock(mutex_);
          tries_.push_back(mail.to + " " + mail.code);
          why = "refused by the test";
          return sends(mail);
        },
        [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          log_.push_back(line);
        },
        times);
  }
  // Works in two steps: the mail is stored inside a transaction, and handed over for sending only
  // after transact has returned. `lifetime` is the number of seconds for which the code is good.
  void queueOne(MailQueue& queue, const std::string& to, const std::string& code, std::int64_t lifetime) {
    std::optional<QueuedMail> queued;
    storage_->transact([&](Transaction& transaction) {
      queued = queue.queue(transaction, Mail{Mail::Kind::kCode, to, code, "", lifetime});
    });
    queue.send(std::move(*queued));
  }
  std::size_t tries() {
    std::lock_guard lock(mutex_);
    return tries_.size();
  }
  // Waits for the tries to reach `count`.
  void waitForTries(std::size_t count) {
    // Waits at most 400 times 5 ms, which is two seconds. The comparison after it is exact, so one
    // try too many fails the test as well.
    for (int wait = 0; wait < 400 && tries() < count; ++wait) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(tries(), count);
  }
  std::int64_t waiting() {
    std::int64_t count = 0;
    storage_->transact([&](Transaction& transaction) { count = transaction.mailsWaiting(); });
    return count;
  }

  fs::path folder_;
  // Atomic because the storage may read it for the queue's work while the test's thread adds to
  // it.
  std::atomic<std::int64_t> now_{1'800'000'000};
  std::unique_ptr<SqliteStorage> storage_;
  // Guards tries_ and log_, which the functions given to the queue write while the test reads
  // them.
  std::mutex mutex_;
  std::vector<std::string> tries_, log_;
};

TEST_F(Outboxes, AMailThatCannotGoIsTriedAfterEachDelayThenGivenUpAndLoggedWhenItsCodeHasExpired) {
  const auto mail = queue([](const Mail&) { return false; });
  // On the test's clock the tries fall at 0, 5 and 15 seconds, and the code runs out at 20.
  queueOne(*mail, "never@mivo.example", "654321", 20);
  waitForTries(1);
  // Not before its delay (5 s), then at once.
  now_ += 4;
  // Real time for about ten looks of 5 ms, in which a try made too early would show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(tries(), 1u);
  now_ += 1;
  waitForTries(2);
  now_ += 10;
  waitForTries(3);  // the next would be after the code's 20 s: given up
  // A try is counted before the sender has returned, so the queue may record the failure a little
  // later; this allows it half a second.
  for (int wait = 0; wait < 100 && mail->failed() == 0; ++wait) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(mail->failed(), 1u);
  EXPECT_EQ(waiting(), 0);
  // The queue is still alive, so the log is read under the lock. tries() must not be called from
  // here on, because it takes the same mutex, which is not recursive.
  std::lock_guard lock(mutex_);
  // One line for each try: two that announce a retry and one that gives up.
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_NE(log_[0].find("event=mail-retry kind=code domain=mivo.example tries=1 next=5"), std::string::npos) << log_[0];
  EXPECT_NE(log_[2].find("event=mail-failed kind=code domain=mivo.example tries=3"), std::string::npos) << log_[2];
  for (const std::string& line : log_) {
    EXPECT_EQ(line.find("never@"), std::string::npos) << "the address itself stays out of the log";
    EXPECT_EQ(line.find("654321"), std::string::npos);
  }
}

TEST_F(Outboxes, AMailLeftByAStoppedQueueGoesOnceFromTheNextAndItsCodeIsSealedMeanwhile) {
  auto first = queue([](const Mail&) { return false; });
  queueOne(*first, "later@mivo.example", "112233", 300);
  waitForTries(1);
  EXPECT_TRUE(first->stop(std::chrono::steady_clock::now() + 1s));
  // Gone before the next queue is made, so the second try can only come from that one.
  first.reset();
  // Kept for the next sender, and not in the clear.
  sqlite3* db = nullptr;
  sqlite3_open((folder_ / "accounts.db").string().c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT sealed FROM outbox", -1, &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  // Copied into a string of its own, because SQLite frees the column's text when the statement is
  // finalized.
  const std::string sealed = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  EXPECT_EQ(sealed.find("112233"), std::string::npos);
  // Proves that the stored text is the code in sealed form and not just something else: opened
  // again, it gives back 112233.
  EXPECT_EQ(openFromOutbox(sealed), std::optional<std::string>("112233"));

  const auto next = queue([](const Mail&) { return true; });
  // The refused first try set a delay of 5 seconds that outlives its queue, so the clock has to
  // pass it before the new one sends.
  now_ += 5;
  // The list of tries belongs to the fixture and spans both queues: one refused by the first, one
  // accepted by the next.
  waitForTries(2);
  for (int wait = 0; wait < 100 && next->sent() == 0; ++wait) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(next->sent(), 1u);
  // Leaves time for a mistaken second sending to show before the count is checked again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(tries(), 2u) << "sent once";
  EXPECT_EQ(waiting(), 0);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(tries_.back(), "later@mivo.example 112233");
}

}  // namespace
}  // namespace mivo::accounts
