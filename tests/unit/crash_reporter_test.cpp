// Crash reports and the player's consent, on portable fakes: a receiver that records each
// upload, a clock the test moves, the dumps in a folder in memory.
#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "host/crash_reporter.h"
#include "json/json_value.h"
#include "memory_session_store.h"

namespace mivo::host {
namespace {

// Stands in for the network. Posts are answered according to online and status, while get and
// download simply report failure.
class Receiver final : public platform::HttpsClient {
 public:
  std::optional<std::string> get(const platform::HttpsGet&) override { return std::nullopt; }
  std::optional<platform::HttpAnswer> post(const platform::HttpPost& request) override {
    // An offline attempt is not recorded, so uploads counts only the requests that reached the
    // receiver.
    if (!online) return std::nullopt;
    uploads.push_back(request);
    // Runs before the answer is returned, so whatever it calls finds the reporter still in the
    // middle of this upload.
    if (during) during();
    return platform::HttpAnswer{status, "CrashID=bp-1"};
  }
  bool download(const platform::HttpsGet&, const BodySink&) override { return false; }
  bool online = true;
  int status = 200;
  std::function<void()> during;  // runs while an upload is under way
  std::vector<platform::HttpPost> uploads;
};

// A share of 100 keeps sampling out of the way, and 3 is the daily limit. Tests that need another
// share change a copy.
const CrashReceiver kReceiver{{true, "crash.example", 443, "/api/1/minidump/?sentry_key=k"}, 100, 3};
const std::string kFolder = "C:\\Data\\crashes";

// Files, answer store and clock belong to the rig and not to the reporter, so calling reporter() a
// second time acts as a restart of the launcher with everything on disk kept.
struct Rig {
  testing::FakeWindowsFileSystem files;
  testing::MemorySessionStore store;
  Receiver receiver;
  std::int64_t clock = 1'800'000'000;
  std::uint64_t nextRandom = 0;

  // The reporter keeps callbacks that capture this rig, so the rig must outlive it and stay where
  // it is. Changes to nextRandom and clock take effect at the next call.
  CrashReporter reporter(std::optional<CrashReceiver> receiving = kReceiver) {
    return CrashReporter(receiving, files, kFolder, &store, receiver, {"Launcher", "1.2.3", "windows-x64", {}, 0},
                         [this] { return nextRandom; }, [this] { return clock; });
  }
  // The digit completes the date in the name, so a higher n is a newer dump and n must stay a
  // single digit. The content repeats it: crash(1) holds "MDMP1", which lets a test recognise the
  // dump in an upload body.
  void crash(int n) { files.addFile(kFolder + "\\crash-2026121" + std::to_string(n) + "-100000-1.dmp", "MDMP" + std::to_string(n)); }
  std::size_t dumps() const {
    std::size_t count = 0;
    for (const auto& [path, content] : files.files) count += path.ends_with(".dmp");
    return count;
  }
};

// Keeps three outcomes apart: "?" for a page that does not parse or has no answer member,
// "unasked" for null, otherwise the stored answer.
std::string answerOf(CrashReporter& reporter) {
  const auto page = json::parseJson(reporter.forPage());
  const json::Value* answer = page ? page->find("answer") : nullptr;
  return !answer ? "?" : answer->isNull() ? "unasked" : answer->text();
}

TEST(CrashReports, NothingGoesWithoutAYesAndTheAnswerIsKeptAndChangeable) {
  Rig rig;
  rig.crash(1);
  {
    // The inner scope ends this reporter, so the next one can learn the "no" only from the store.
    CrashReporter reporter = rig.reporter();
    EXPECT_EQ(reporter.forPage(), R"({"available":true,"answer":null,"pending":1})");  // the page asks
    EXPECT_EQ(reporter.sendPending(), 0);
    // Only the known answers are taken; another word is refused.
    EXPECT_FALSE(reporter.answer("maybe"));
    EXPECT_TRUE(reporter.answer("no"));
    EXPECT_EQ(reporter.sendPending(), 0);
  }
  EXPECT_TRUE(rig.receiver.uploads.empty());
  // The next start remembers the no; changed in the settings, the dump goes.
  CrashReporter again = rig.reporter();
  EXPECT_EQ(answerOf(again), "no");
  EXPECT_TRUE(again.answer("yes"));
  // The dump outlasted the "no": refusing stops the upload but does not delete the file.
  EXPECT_EQ(again.sendPending(), 1);
  ASSERT_EQ(rig.receiver.uploads.size(), 1u);
  EXPECT_EQ(rig.receiver.uploads[0].path, "/api/1/minidump/?sentry_key=k");
  EXPECT_NE(rig.receiver.uploads[0].body.find("MDMP1"), std::string::npos);
  EXPECT_EQ(rig.dumps(), 0u);  // deleted once sent
  EXPECT_EQ(answerOf(again), "yes");
}

// Without a receiver the page is told of 0 pending reports although one dump exists, and even a
// "yes" is refused. The dump stays in the folder.
TEST(CrashReports, ABuildWithoutAReceiverAsksNothingAndSendsNothing) {
  Rig rig;
  rig.crash(1);
  CrashReporter reporter = rig.reporter(std::nullopt);
  EXPECT_EQ(reporter.forPage(), R"({"available":false,"answer":null,"pending":0})");
  EXPECT_FALSE(reporter.answer("yes"));
  EXPECT_EQ(reporter.sendPending(), 0);
  EXPECT_EQ(rig.dumps(), 1u);
}

// Failed uploads do not use up the daily limit: after the offline try and the 503, three dumps
// still go at once.
TEST(CrashReports, OfflineThenOnlineAndAtMostTheDailyLimit) {
  Rig rig;
  for (int n = 1; n <= 5; ++n) rig.crash(n);
  CrashReporter reporter = rig.reporter();
  reporter.answer("yes");
  rig.receiver.online = false;
  EXPECT_EQ(reporter.sendPending(), 0);
  EXPECT_EQ(rig.dumps(), 5u);  // kept for later
  rig.receiver.online = true;
  rig.receiver.status = 503;
  EXPECT_EQ(reporter.sendPending(), 0);
  EXPECT_EQ(rig.dumps(), 5u);
  EXPECT_EQ(rig.receiver.uploads.size(), 1u);  // refused: the rest were not tried
  // Drops the refused request, so the final count of five covers accepted uploads only.
  rig.receiver.uploads.clear();
  rig.receiver.status = 200;
  EXPECT_EQ(reporter.sendPending(), 3);  // the limit: 3 a day, the oldest first
  EXPECT_EQ(rig.dumps(), 2u);
  rig.clock += 23 * 3600;
  EXPECT_EQ(reporter.sendPending(), 0);
  // Now 24 hours and one second after the three uploads, so the limit allows more and the two
  // remaining dumps go.
  rig.clock += 3600 + 1;
  EXPECT_EQ(reporter.sendPending(), 2);
  ASSERT_EQ(rig.receiver.uploads.size(), 5u);
  // Index n must hold dump n + 1, which checks oldest first across both days.
  for (int n = 0; n < 5; ++n) {
    EXPECT_NE(rig.receiver.uploads[static_cast<std::size_t>(n)].body.find("crash-2026121" + std::to_string(n + 1)),
              std::string::npos);
  }
}

TEST(CrashReports, ASecondSenderWhileOneSendsSendsNothing) {
  Rig rig;
  rig.crash(1);
  rig.crash(2);
  CrashReporter reporter = rig.reporter();
  reporter.answer("yes");
  // Starts at -1 so that a hook that never ran cannot pass for a nested call that sent 0.
  int alsoSent = -1;
  rig.receiver.during = [&] {
    // Only the first upload calls back into the reporter. The nested call is on the same thread,
    // so it has to return at once; waiting for the outer one would hang.
    if (alsoSent < 0) alsoSent = reporter.sendPending();
  };
  EXPECT_EQ(reporter.sendPending(), 2);
  EXPECT_EQ(alsoSent, 0);
  EXPECT_EQ(rig.receiver.uploads.size(), 2u);  // each dump once
}

// The draw is made once per dump and remembered. At 70 both dumps are out for a share of 50, and a
// later 10 does not bring them back; only the new third dump is judged with 10 and sent.
TEST(CrashReports, ASampledOutReportIsNeverSentAndStays) {
  Rig rig;
  rig.crash(1);
  rig.crash(2);
  CrashReceiver half = kReceiver;
  half.sharePercent = 50;
  CrashReporter reporter = rig.reporter(half);
  reporter.answer("yes");
  rig.nextRandom = 70;  // at or above 50: sampled out
  EXPECT_EQ(reporter.sendPending(), 0);
  rig.nextRandom = 10;
  EXPECT_EQ(reporter.sendPending(), 0);  // both were judged already
  EXPECT_EQ(rig.dumps(), 2u);
  rig.crash(3);
  EXPECT_EQ(reporter.sendPending(), 1);
  ASSERT_EQ(rig.receiver.uploads.size(), 1u);
  EXPECT_NE(rig.receiver.uploads[0].body.find("name=\"sampling\"\r\n\r\n50\r\n"), std::string::npos);
}

// The dump contains a NUL, a line break and two dashes, so it must be copied by length and not as
// text. Length 11 is the ten bytes written plus the literal's closing NUL. The release field is
// product and version joined by @.
TEST(CrashReports, TheUploadIsTheDocumentedMultipartForm) {
  const MultipartForm form = minidumpUpload({"Fort Launcher", "2.0.1", "windows-x64", "crash-20261218-100000-7", 25},
                                            "crash-20261218-100000-7.dmp", std::string("MDMP\0\r\n--x", 11), "b0undary");
  EXPECT_EQ(form.contentType, "multipart/form-data; boundary=b0undary");
  EXPECT_EQ(form.body,
            "--b0undary\r\nContent-Disposition: form-data; name=\"product\"\r\n\r\nFort Launcher\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n2.0.1\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"platform\"\r\n\r\nwindows-x64\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"report_id\"\r\n\r\ncrash-20261218-100000-7\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"sampling\"\r\n\r\n25\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"sentry[release]\"\r\n\r\nFort Launcher@2.0.1\r\n"
            "--b0undary\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; "
            "filename=\"crash-20261218-100000-7.dmp\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                std::string("MDMP\0\r\n--x", 11) + "\r\n--b0undary--\r\n");
}

}  // namespace
}  // namespace mivo::host
