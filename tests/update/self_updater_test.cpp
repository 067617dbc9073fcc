// The self-updater's download, staging, swap, trial and memory over in-memory files and a
// fake server; the manifest's signature is taken as good here (its checks have tests of
// their own), the hashing is the platform's real one (OpenSSL natively, BCrypt under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "build_names.h"
#include "fake_update_server.h"
#include "fake_update_system.h"
#include "platform_sha256.h"
#include "platform/diagnostic.h"
#include "update/self_updater.h"

namespace mivo::update {
namespace {

// Windows paths serve in both builds, because these files exist only in memory. The data folder
// lies outside the launcher's folder, so the updater's state does not show up in what beside()
// returns.
const std::string kFolder = "C:\\Games\\Mivo";
const std::string kExe = kFolder + "\\mivo-launcher.exe";
const std::string kData = "C:\\Users\\Player\\AppData\\Local\\mivo-launcher";
constexpr ReleaseVersion kRunning{0, 1, 0};

using testing::hexOf;
using testing::kStartSha256;
using testing::sha256Hex;

// Each test gets one in-memory disk and one fake server, shared by the updaters it makes. What one
// updater leaves in system.files is what the next one finds, so a new updater over the same disk
// plays a later start of the launcher. Tests change the server or the disk between the calls and
// then compare the folder, the diagnostics and the scripts sent to the page.
class SelfUpdate : public ::testing::Test {
 protected:
  SelfUpdate() {
    // The sink is global and holds this fixture's address, so the destructor has to take it out
    // again before the members it writes to are gone.
    platform::setDiagnosticSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      // Only the text after the log line's fixed beginning is kept, so tests compare plain
      // messages. The minimum matters because removing more than the line holds is undefined.
      line.remove_prefix(std::min(line.size(), testing::logLine("").size()));
      diagnostics.emplace_back(line);
    });
    system.files[kExe] = "old launcher";
    system.files[kFolder + "\\config.json"] = "{}";
    // The size matters to the progress test: 1000 of these 4500 bytes are 22.2 percent, shown as
    // 22.
    offer("1.2.3", std::string(4500, 'n'));
  }
  // Runs before the members are destroyed, so an updater_ that reports something while it ends no
  // longer reaches diagnostics.
  ~SelfUpdate() override { platform::setDiagnosticSink({}); }

  // Sets the file and the manifest together, so hash and size agree. A test that wants them to
  // disagree changes server.file or server.manifest alone afterwards.
  void offer(const std::string& version, std::string file) {
    server.file = std::move(file);
    server.manifest = testing::signedManifest(version, sha256Hex(server.file), server.file.size());
  }
  // An updater of the launcher at kExe, as a start of it makes one: it reads the state
  // that earlier starts left in the data folder.
  std::unique_ptr<SelfUpdater> start(ReleaseVersion running = kRunning) {
    UpdateSettings settings{{testing::testUpdateKey()},
                            {true, "updates.example", 443, "/launcher/latest.json"},
                            running,
                            kExe,
                            kData};
    // The pause is only added up in paused, not slept, so a test can ask how long the updater
    // would have waited and still finish at once.
    return std::make_unique<SelfUpdater>(
        settings,
        UpdatePorts{server, verifier, kStartSha256, system,
                    [this](std::chrono::milliseconds pause) { paused += pause; }},
        [this](std::string script) { page.push_back(std::move(script)); });
  }
  SelfUpdater& updater() {
    // Made on first use, so a test can still change the disk or the server before the updater
    // exists. Tests about several starts call start() instead, which gives a new updater each
    // time.
    if (!updater_) updater_ = start();
    return *updater_;
  }
  // What is beside the launcher (its data folder aside).
  std::map<std::string, std::string> beside() const {
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : system.files) {
      // The backslash belongs to the prefix: a path that merely begins with the same letters as
      // the folder is not counted, and the keys come out as bare file names.
      if (path.starts_with(kFolder + "\\")) files[path.substr(kFolder.size() + 1)] = bytes;
    }
    return files;
  }
  std::string lastPageState() const { return page.empty() ? "" : page.back(); }

  testing::FakeUpdateSystem system;
  testing::FakeServer server;
  testing::AnySignature verifier;
  std::vector<std::string> page;
  std::vector<std::string> diagnostics;
  std::chrono::milliseconds paused{0};

 private:
  std::mutex mutex_;
  // Declared last and therefore destroyed first, while the fakes it was built with are still
  // there.
  std::unique_ptr<SelfUpdater> updater_;
};

using Files = std::map<std::string, std::string>;
// The folder as the constructor sets it up. Comparing with the whole map also shows that no
// staged, partial or set-aside file was left.
const Files kUntouched = {{"config.json", "{}"}, {"mivo-launcher.exe", "old launcher"}};

TEST_F(SelfUpdate, AVerifiedDownloadIsStagedBesideTheLauncherAndThePageIsTold) {
  updater().check();
  EXPECT_EQ(beside(), (Files{{"config.json", "{}"},
                             {"mivo-launcher.exe", "old launcher"},
                             {"mivo-launcher.exe.new", server.file}}));
  EXPECT_EQ(server.requested,
            (std::vector<std::string>{"updates.example/launcher/latest.json",
                                      "updates.example/launcher/mivo-launcher.exe"}));
  // Progress in whole percent, each once, then the staged version.
  ASSERT_EQ(page.size(), 6u);
  // The script looks for the function first, so a page that has not defined it yet ignores the
  // message instead of raising an error.
  EXPECT_EQ(page.front(),
            "if (typeof window.mivoUpdate === 'function') "
            "window.mivoUpdate({\"state\":\"downloading\",\"percent\":22});");
  EXPECT_NE(page[4].find("\"percent\":100"), std::string::npos);
  EXPECT_EQ(lastPageState(),
            "if (typeof window.mivoUpdate === 'function') "
            "window.mivoUpdate({\"state\":\"ready\",\"version\":\"1.2.3\"});");

  // A later check offering the same version downloads nothing again.
  updater().check();
  // Manifest and file from the first check, then only the manifest again: the staged version is
  // recognised before its file is asked for.
  EXPECT_EQ(server.requested.size(), 3u);
}

TEST_F(SelfUpdate, AFailedOrTamperedDownloadLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeServer&)> spoil;
    const char* diagnostic;
  };
  // The manifest keeps the hash and size of the unspoiled 4500 bytes. One flipped bit leaves the
  // length alone, so only the hash can tell; 4000 and 4504 bytes are told by length; a connection
  // cut after 2000 bytes and a missing file both count as a failed download.
  const Case cases[] = {
      {"tampered", [](testing::FakeServer& s) { s.file[1234] ^= 1; },
       "update: the download's SHA-256 does not match"},
      {"shorter", [](testing::FakeServer& s) { s.file.resize(4000); },
       "update: the download is shorter than signed"},
      {"longer", [](testing::FakeServer& s) { s.file += "tail"; },
       "update: the download is longer than signed"},
      {"cut off", [](testing::FakeServer& s) { s.breaksAfter = 2000; },
       "update: the download failed"},
      {"not found", [](testing::FakeServer& s) { s.fileFound = false; },
       "update: the download failed"},
  };
  const std::string file = server.file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This also wipes the state file in the data folder. Without that the failures of the earlier
    // cases would add up, and the later ones would meet the limit of three tries for version
    // 1.2.3.
    system.files = {{kExe, "old launcher"}, {kFolder + "\\config.json", "{}"}};
    server.file = file;
    server.breaksAfter = std::string::npos;
    server.fileFound = true;
    c.spoil(server);
    page.clear();
    auto updater = start();
    updater->pageUp();
    // What the start itself reports is dropped, so the comparison below holds only the lines of
    // the check.
    diagnostics.clear();
    updater->check();
    EXPECT_EQ(beside(), kUntouched);
    EXPECT_EQ(diagnostics, (std::vector<std::string>{c.diagnostic}));
    // Whatever progress was shown is taken back; nothing is offered.
    for (const std::string& script : page) EXPECT_EQ(script.find("ready"), std::string::npos);
    // The page may have been told nothing, for instance when the file is not found before a first
    // byte arrives. Once progress was shown, the last word must be "none", or the page would go on
    // showing a download.
    if (!page.empty()) {
      EXPECT_NE(page.back().find("{\"state\":\"none\"}"), std::string::npos);
    }
    EXPECT_FALSE(updater->apply());
  }
}

TEST_F(SelfUpdate, AFileThatFailsAtItsAddressIsTakenFromTheSignedMirrorsInTurnHeldToTheSameHash) {
  const std::string file = server.file;
  // The text begins with a comma because it is spliced in after the manifest's other members. The
  // mirrors are thus part of the manifest, in the order in which they are tried.
  const std::string mirrors =
      R"(,"serial":1,"expires":"2099-01-01T00:00:00Z","mirrors":["https://cdn.example/launcher/mivo-launcher.exe",)"
      R"("https://backup.example/launcher/mivo-launcher.exe"])";
  server.manifest = testing::signedManifest("1.2.3", sha256Hex(file), file.size(), kUpdatePlatform, mirrors);
  // The main address serves a changed file, the first mirror a shorter one, the second the
  // signed one.
  server.file[100] ^= 1;
  server.fileOf["cdn.example"] = file.substr(0, 100);
  server.fileOf["backup.example"] = file;
  auto first = start();
  first->check();
  EXPECT_EQ(beside()["mivo-launcher.exe.new"], file);
  // Each failure names the address it came from and the one tried next, in the manifest's order;
  // the last line shows that a good mirror makes the version count as staged.
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{
                "update: the download's SHA-256 does not match (from https://updates.example/launcher/mivo-launcher.exe); "
                "trying https://cdn.example/launcher/mivo-launcher.exe",
                "update: the download is shorter than signed (from https://cdn.example/launcher/mivo-launcher.exe); "
                "trying https://backup.example/launcher/mivo-launcher.exe",
                "update: version 1.2.3 is staged"}));

  // None that serves the signed file: nothing staged, one failure of the version.
  first.reset();  // its folder lock with it
  // Takes away the staged file and the remembered state, so the next check has to download again.
  system.files = {{kExe, "old launcher"}, {kFolder + "\\config.json", "{}"}};
  server.fileOf["backup.example"] = file + "x";
  auto fresh = start();
  diagnostics.clear();
  fresh->check();
  EXPECT_EQ(beside(), kUntouched);
  // The last address has no next one to name, so its failure is reported alone, without "trying".
  EXPECT_EQ(diagnostics.back(), "update: the download is longer than signed");
}

TEST_F(SelfUpdate, TheManifestIsTakenFromAMirrorWhenTheMainAddressServesNoneThatKeepsTheRules) {
  // The same settings as in start(), with manifest mirrors added, which start() does not offer.
  auto settings = [](std::vector<platform::HttpTarget> mirrors) {
    UpdateSettings made{{testing::testUpdateKey()},
                        {true, "updates.example", 443, "/launcher/latest.json"},
                        kRunning,
                        kExe,
                        kData};
    made.manifestMirrors = std::move(mirrors);
    return made;
  };
  const std::string good = server.manifest;
  // A provider's page at the main address; the mirror serves the signed manifest.
  server.manifest = "<html>502 Bad Gateway</html>";
  server.manifestOf["cdn.example"] = good;
  auto mirrored = std::make_unique<SelfUpdater>(
      settings({{true, "cdn.example", 443, "/launcher/latest.json"}}),
      UpdatePorts{server, verifier, kStartSha256, system, [](std::chrono::milliseconds) {}},
      [this](std::string script) { page.push_back(std::move(script)); });
  mirrored->check();
  EXPECT_EQ(beside()["mivo-launcher.exe.new"], server.file);
  // Looks for a part of any line, so this test does not fix the other lines or their order.
  const auto said = [&](std::string_view text) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(said("update: https://updates.example/launcher/latest.json: not a manifest that keeps every rule"));
  EXPECT_TRUE(said("update: https://cdn.example/launcher/latest.json answered (200)"));
  // Without a mirror the main address's refusal is said, as before.
  mirrored.reset();
  system.files = {{kExe, "old launcher"}, {kFolder + "\\config.json", "{}"}};
  diagnostics.clear();
  auto alone = start();
  alone->check();
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"update: the update manifest is not a JSON object"}));
}

TEST_F(SelfUpdate, NothingIsDownloadedIntoAFolderThePlayerCannotWriteTo) {
  system.readOnlyFolders.insert(kFolder);
  updater().check();
  EXPECT_EQ(beside(), kUntouched);
  // The manifest is read first, and the folder is tried only once there is an offer to store. The
  // file is not even asked for when it could not be kept.
  EXPECT_EQ(server.requested.size(), 1u);  // the manifest only
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: the launcher's folder cannot be written to; no download"}));
}

TEST_F(SelfUpdate, NoDownloadWithoutANewerOfferForThisPlatform) {
  // One updater makes all the checks of this test, so a refusal must not keep it from asking
  // again.
  for (const char* version : {"0.1.0", "0.0.9"}) {
    server.manifest = testing::signedManifest(version, sha256Hex(server.file), server.file.size());
    updater().check();
  }
  server.manifest = "<html>Not found</html>";
  updater().check();
  // Picks whichever platform this build is not, so the case means the same natively and under
  // Wine.
  const std::string otherPlatform = kUpdatePlatform == "linux-x64" ? "windows-x64" : "linux-x64";
  server.manifest =
      testing::signedManifest("1.2.3", sha256Hex(server.file), server.file.size(), otherPlatform);
  updater().check();
  EXPECT_EQ(beside(), kUntouched);
  // Four checks, four manifests, no file.
  EXPECT_EQ(server.requested.size(), 4u);
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"update: no newer version (offered 0.1.0, running 0.1.0)",
                                      "update: no newer version (offered 0.0.9, running 0.1.0)",
                                      "update: the update manifest is not a JSON object",
                                      "update: the update manifest is for another platform"}));
}

TEST_F(SelfUpdate, TheSwapKeepsTheRunningLauncherAsideAndPutsTheNewOneInItsPlace) {
  updater().pageUp();
  updater().check();
  ASSERT_TRUE(updater().apply());
  // The old file is renamed and not overwritten: Windows lets a running program's file be renamed
  // but not replaced or deleted. The player's config.json is left alone.
  EXPECT_EQ(beside(), (Files{{"config.json", "{}"},
                             {"mivo-launcher.exe", server.file},
                             {"mivo-launcher.exe.old-2", "old launcher"}}));
  EXPECT_TRUE(updater().startUpdated());
  // The path is the same as before; by now the new launcher is behind it.
  EXPECT_EQ(system.started, (std::vector<std::string>{kExe}));
  system.startFails = true;
  diagnostics.clear();
  // A failed start does not undo the swap; the caller only learns that nothing was started.
  EXPECT_FALSE(updater().startUpdated());
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: the updated launcher could not be started; it runs at "
                             "the next start"}));
  // Applied once (the manifest asked for again right before); a later check or apply does
  // nothing more.
  EXPECT_FALSE(updater().apply());
  updater().check();
  // The manifest and the file at the check, and the manifest again at the swap. The second apply
  // and the later check add none.
  EXPECT_EQ(server.requested.size(), 3u);
}

TEST_F(SelfUpdate, RightBeforeTheSwapTheManifestIsAskedAgainAndAWithdrawnOfferIsDropped) {
  // A null diagnostic stands for a swap that goes through; otherwise it is the one line expected
  // when the staged version is dropped.
  struct Case {
    const char* name;
    const char* manifestVersion;  // what the web host offers at the swap
    const char* more;             // its serial, expiry, rollout
    bool reachable;
    const char* diagnostic;  // none: swapped
  };
  const char* kStaged = R"(,"serial":5,"expires":"2099-01-01T00:00:00Z")";
  // Only a manifest that is believed can withdraw the version. Serial 6 is newer than the 5 seen
  // at staging, so its halt, its older version or its 1.2.4 each drop it. A halt with serial 4
  // lies below 5 and is ignored, and an unreachable host says nothing, so in both of these the
  // swap goes on.
  const Case cases[] = {
      {"still offered", "1.2.3", kStaged, true, nullptr},
      {"halted", "1.2.3", R"(,"serial":6,"expires":"2099-01-01T00:00:00Z","rollout":0)", true,
       "update: the staged version 1.2.3 is no longer offered (version 1.2.3 is not offered to "
       "this launcher yet (rollout 0%)); it is dropped and the launcher is unchanged"},
      {"the version before offered again", "0.1.0", R"(,"serial":6,"expires":"2099-01-01T00:00:00Z")",
       true,
       "update: the staged version 1.2.3 is no longer offered (no newer version (offered 0.1.0, "
       "running 0.1.0)); it is dropped and the launcher is unchanged"},
      {"a newer one offered", "1.2.4", R"(,"serial":6,"expires":"2099-01-01T00:00:00Z")", true,
       "update: the staged version 1.2.3 is no longer offered (the manifest offers 1.2.4 now); "
       "it is dropped and the launcher is unchanged"},
      {"the web host unreachable", "1.2.3", kStaged, false, nullptr},
      {"an older halt replayed", "1.2.3", R"(,"serial":4,"expires":"2099-01-01T00:00:00Z","rollout":0)",
       true, nullptr},
  };
  const std::string file = server.file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state goes as well: a serial 6 remembered from one case would make the next case's
    // serial 5 look like an old manifest, and nothing would be staged.
    system.files = {{kExe, "old launcher"}, {kFolder + "\\config.json", "{}"}};
    server.manifest = testing::signedManifest("1.2.3", sha256Hex(file), file.size(),
                                              kUpdatePlatform, kStaged);
    server.reachable = true;
    auto updater = start();
    updater->check();
    ASSERT_TRUE(system.files.contains(kExe + ".new"));
    server.manifest = testing::signedManifest(c.manifestVersion, sha256Hex(file), file.size(),
                                              kUpdatePlatform, c.more);
    server.reachable = c.reachable;
    diagnostics.clear();
    // Counted here so that the check below sees only what apply() asks for: one manifest, with no
    // second download.
    const std::size_t asked = server.requested.size();
    EXPECT_EQ(updater->apply(), c.diagnostic == nullptr);
    EXPECT_EQ(server.requested.size(), asked + 1) << "the manifest is asked for again";
    if (c.diagnostic) {
      EXPECT_EQ(beside(), kUntouched);
      EXPECT_EQ(diagnostics, (std::vector<std::string>{c.diagnostic}));
    } else {
      // at() throws when the launcher is missing, where the index operator would quietly add an
      // empty entry.
      EXPECT_EQ(beside().at("mivo-launcher.exe"), file);
    }
  }
}

TEST_F(SelfUpdate, TheStagedFileIsVerifiedAgainRightBeforeTheSwap) {
  updater().check();
  ASSERT_TRUE(system.files.contains(kExe + ".new"));
  // Hours on the disk: another program changed it (or the disk did).
  system.files[kExe + ".new"][100] ^= 1;
  diagnostics.clear();
  // The check comes before either rename: the launcher stays at its own path, nothing is set
  // aside, and the changed file is gone from the folder.
  EXPECT_FALSE(updater().apply());
  EXPECT_EQ(beside(), kUntouched);
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"update: the staged version 1.2.3 no longer matches what was "
                                      "verified; the launcher is unchanged"}));
}

TEST_F(SelfUpdate, AFailedSwapPutsTheOldLauncherBack) {
  // Only the second move is refused. The running launcher can still be moved aside, so at that
  // moment its place is empty and the old file has to come back.
  system.refuseMovesFrom.insert(kExe + ".new");  // held open: it cannot take the place
  updater().check();
  diagnostics.clear();
  EXPECT_FALSE(updater().apply());
  EXPECT_EQ(beside(), kUntouched);
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"update: version 1.2.3 could not be put in place"}));
  // A scanner often lets go of a new file after a moment, so the updater tries for at least three
  // seconds before it gives up. The time is the sum of the pauses asked for, not time spent.
  EXPECT_GE(paused, std::chrono::seconds(3)) << "a held file was not waited for";
  EXPECT_FALSE(updater().apply());  // nothing staged any more: a close changes nothing
  EXPECT_TRUE(system.started.empty());
}

TEST_F(SelfUpdate, WhenNeitherMoveWorksTheKeptLauncherIsCopiedBackAndNeverRemoved) {
  // A scanner holds the new file and, once it is renamed aside, the old one.
  system.refuseMovesFrom = {kExe + ".new", kExe + ".old-2"};
  auto first = start();
  first->check();
  diagnostics.clear();
  EXPECT_FALSE(first->apply());
  first.reset();  // that launcher ends
  const Files files = beside();
  // Both names hold the old launcher now: the copy is what the player starts next, and the file it
  // was made from stays until a later start.
  EXPECT_EQ(files.at("mivo-launcher.exe"), "old launcher") << "nothing runnable left";
  EXPECT_EQ(files.at("mivo-launcher.exe.old-2"), "old launcher");
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: the launcher was put back as a copy of " + kExe + ".old-2",
                             "update: version 1.2.3 could not be put in place"}));
  // The copy aside is the updater's own: a later start sweeps it.
  system.refuseMovesFrom.clear();
  // The name set aside was remembered in the state, so a new updater knows it and removes it once
  // its page is up.
  auto next = start();
  next->pageUp();
  EXPECT_EQ(beside(), kUntouched);
}

// The launcher at kExe updated to 1.2.3 by a start that has ended since.
void updateOnce(std::unique_ptr<SelfUpdater> updater) {
  // The updater is owned by this function and ends with it, which lets go of the folder. What
  // remains for the next start is on the fake disk: the new launcher, the old one beside it and
  // the state of the trial. The ASSERT leaves only this function, not the calling test.
  updater->pageUp();
  updater->check();
  ASSERT_TRUE(updater->apply());
}

TEST_F(SelfUpdate, AVersionThatNeverComesUpIsPutBackAndNotTakenAgain) {
  updateOnce(start());
  const std::string newLauncher = server.file;
  // The new version starts twice and never has its page come up.
  for (int startNumber = 1; startNumber <= kTrialStarts; ++startNumber) {
    // The updater is a temporary that ends without pageUp(), just like a launcher that dies before
    // its page shows. beginStart() counts the start, and that count is what the state carries on
    // to the next one.
    EXPECT_EQ(start({1, 2, 3})->beginStart(), StartOutcome::Continue) << startNumber;
  }
  EXPECT_EQ(system.files[kExe], newLauncher);
  system.started.clear();
  diagnostics.clear();
  // One start more than the trial allows: the rollback happens at the beginning of this third
  // start, before the failing version gets another chance.
  EXPECT_EQ(start({1, 2, 3})->beginStart(), StartOutcome::RolledBack);
  EXPECT_EQ(system.files[kExe], "old launcher");
  // The old launcher is started in place of this one; RolledBack tells the caller not to go on.
  EXPECT_EQ(system.started, (std::vector<std::string>{kExe}));
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: version 1.2.3 never came up in 2 starts; the launcher "
                             "before it is back"}));

  // The launcher put back starts well, sweeps the version that failed, and never takes it
  // again; a newer one it does take.
  auto back = start();
  EXPECT_EQ(back->beginStart(), StartOutcome::Continue);
  back->pageUp();
  EXPECT_EQ(beside(), kUntouched);
  diagnostics.clear();
  back->check();
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"update: version 1.2.3 was rolled back; not taken again"}));
  // The refusal is tied to the version, so a repaired release needs a new number to be taken.
  offer("1.2.4", "a fixed launcher");
  back->check();
  EXPECT_EQ(system.files[kExe + ".new"], "a fixed launcher");
}

TEST_F(SelfUpdate, AVersionWhosePageComesUpStaysAndTheLauncherBeforeItGoes) {
  updateOnce(start());
  const std::string newLauncher = server.file;
  auto first = start({1, 2, 3});
  EXPECT_EQ(first->beginStart(), StartOutcome::Continue);
  // Until the page is up the old launcher is the only way back, so beginStart() must not sweep it.
  EXPECT_TRUE(system.files.contains(kExe + ".old-2")) << "the way back went before the page was up";
  // This call ends the trial: it records that the version came up and removes the launcher kept
  // aside.
  first->pageUp();
  EXPECT_EQ(beside(), (Files{{"config.json", "{}"}, {"mivo-launcher.exe", newLauncher}}));
  // Its trial is over: later starts that end early change nothing.
  for (int startNumber = 0; startNumber < 4; ++startNumber) {
    // Four starts without a page, twice what a trial allows. If they were still counted, one of
    // them would try to roll back to a launcher that no longer exists.
    EXPECT_EQ(start({1, 2, 3})->beginStart(), StartOutcome::Continue);
  }
  EXPECT_EQ(system.files[kExe], newLauncher);
}

TEST_F(SelfUpdate, AFailingVersionIsTriedThreeTimesOverLaterStartsAndNoMore) {
  // Each download is cut after 2000 of its 4500 bytes, so the version fails at every try.
  server.breaksAfter = 2000;
  for (int startNumber = 1; startNumber <= kMaxTries + 1; ++startNumber) {
    // A new updater each round: the number of failures has to come from the state file and not
    // from memory.
    auto updater = start();
    updater->pageUp();
    updater->check();
  }
  // The manifest at each start; the file only at the first three.
  EXPECT_EQ(server.requested.size(), 2u * kMaxTries + 1);
  EXPECT_EQ(diagnostics.back(), "update: version 1.2.3 failed 3 times; not tried again");
  EXPECT_EQ(beside(), kUntouched);
  // A newer version gets its own tries.
  server.breaksAfter = std::string::npos;
  // Failures are counted by version, so 1.2.4 starts from nothing although 1.2.3 is used up.
  offer("1.2.4", "a fixed launcher");
  start()->check();
  EXPECT_EQ(system.files[kExe + ".new"], "a fixed launcher");
}

TEST_F(SelfUpdate, ADamagedStateIsSetAsideAndNeverTrusted) {
  updateOnce(start());
  // The name is derived from the launcher's path, so the state is found by where the launcher
  // lies.
  const std::string state = kData + "\\update-" + locationKey(kExe) + ".json";
  ASSERT_TRUE(system.files.contains(state));
  // Three kinds of damage: JSON that breaks off, bytes that are no text, and well-formed JSON in
  // which a refused version is not a version. The length 3 is given because a string made from a
  // plain literal would end at its first zero byte.
  for (const std::string& damaged : {std::string("{\"trial\":"), std::string("\0\0\0", 3),
                                     std::string(R"({"trial":null,"refused":["x"],)"
                                                 R"("failures":{},"kept":[],"nextName":1})")}) {
    system.files[state] = damaged;
    diagnostics.clear();
    // The launcher goes on as if it had no state: the trial that updateOnce() left is forgotten,
    // and a damaged file can cause no rollback.
    EXPECT_EQ(start({1, 2, 3})->beginStart(), StartOutcome::Continue);
    // The damaged bytes are kept as they were. A later round replaces the file set aside by an
    // earlier one.
    EXPECT_EQ(system.files[state + ".damaged"], damaged);
    EXPECT_EQ(diagnostics, (std::vector<std::string>{"update: the update state was damaged; set "
                                                     "aside as " +
                                                     state + ".damaged"}));
  }
}

TEST_F(SelfUpdate, TheHighestSerialAndTheRolloutNumberAreKeptAcrossStarts) {
  const auto manifest = [this](const std::string& version, int serial, int rollout) {
    // The hash and size are those of server.file at the time of the call; only version, serial and
    // rollout vary here.
    server.manifest = testing::signedManifest(
        version, sha256Hex(server.file), server.file.size(), kUpdatePlatform,
        ",\"serial\":" + std::to_string(serial) +
            ",\"expires\":\"2099-01-01T00:00:00Z\",\"rollout\":" + std::to_string(rollout));
  };
  // A halt: the operator publishes serial 7 offering the version players already have.
  manifest("0.1.0", 7, 100);
  // The offer is not newer, yet its serial 7 is stored: this is how a halt reaches launchers that
  // have nothing to install.
  start()->check();
  // Whoever serves the old manifest again (serial 6, the bad release) is not believed.
  manifest("1.2.3", 6, 100);
  diagnostics.clear();
  start()->check();
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: the update manifest's serial 6 is below the 7 already seen "
                             "(an old manifest served again)"}));
  // The launcher's own number, drawn once, decides each stage of a rollout.
  const std::string statePath = kData + "\\update-" + locationKey(kExe) + ".json";
  // Read back from the fake disk, because the number is drawn by the updater and the test cannot
  // know it beforehand.
  const auto state = decodeUpdateState(system.files[statePath]);
  ASSERT_TRUE(state && state->rolloutNumber);
  const int number = *state->rolloutNumber;
  EXPECT_EQ(state->highestSerial, 7u);
  // A launcher is in when its number is below the rollout. A rollout equal to the number leaves it
  // just outside; one more lets it in. With number 41, a rollout of 41 is refused and 42 is
  // offered.
  manifest("1.2.4", 8, number);
  diagnostics.clear();
  start()->check();
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: version 1.2.4 is not offered to this launcher yet (rollout " +
                             std::to_string(number) + "%)"}));
  // Still the same number after another start. If it were drawn anew each time, a launcher could
  // slip into a rollout early or fall out of it again.
  EXPECT_EQ(decodeUpdateState(system.files[statePath])->rolloutNumber, number);
  manifest("1.2.4", 9, number + 1);
  start()->check();
  EXPECT_EQ(system.files[kExe + ".new"], server.file);
}

TEST_F(SelfUpdate, TheSweepRemovesOnlyWhatTheUpdaterMade) {
  // The player's own copies, however they are named, stay.
  system.files[kExe + ".old-1"] = "the player's";
  system.files[kExe + ".partial"] = "the player's";
  system.files[kExe + ".bak"] = "the player's";
  // An update whose kept launcher cannot be removed (a read-only file): it stays, recorded,
  // and blocks nothing later, however often it happens.
  for (int round = 0; round < 25; ++round) {
    // Round 0 offers 1.1.0 to a launcher at 1.0.0, round 24 offers 1.25.0 to one at 1.24.0. Each
    // round thus runs the version that the round before put in place.
    offer("1." + std::to_string(round + 1) + ".0", "launcher " + std::to_string(round));
    auto updater = start({1, static_cast<unsigned>(round), 0});
    // The two calls end the trial of the round before, as a launcher that comes up well does, so
    // that the next offer can be taken.
    updater->beginStart();
    updater->pageUp();
    updater->check();
    ASSERT_TRUE(updater->apply()) << round;
    // Each launcher set aside is marked as one that cannot be removed, and they pile up over the
    // rounds. The player's own .old-1 is told apart by its content and left out.
    for (const auto& [path, bytes] : system.files) {
      if (path.find(".old-") != std::string::npos && bytes != "the player's")
        system.held.insert(path);
    }
  }
  // Now they can be removed again. Every kept name must have stayed on record, or the last start
  // would leave some of the 25 behind.
  system.held.clear();
  auto last = start({1, 25, 0});
  last->beginStart();
  last->pageUp();
  EXPECT_EQ(beside(), (Files{{"config.json", "{}"},
                             {"mivo-launcher.exe", "launcher 24"},
                             {"mivo-launcher.exe.bak", "the player's"},
                             {"mivo-launcher.exe.old-1", "the player's"},
                             {"mivo-launcher.exe.partial", "the player's"}}));
}

TEST_F(SelfUpdate, ASecondLauncherInTheFolderChecksNothingWhileTheFirstHoldsTheLock) {
  // Made before the other updater, and still the one that is turned away: the folder is claimed by
  // the first pageUp(), not by being constructed.
  auto second = start();
  updater().pageUp();
  second->pageUp();
  diagnostics.clear();
  second->check();
  // Not even the manifest is asked for, so two launchers in one folder cannot both stage or swap.
  EXPECT_TRUE(server.requested.empty());
  EXPECT_EQ(diagnostics, (std::vector<std::string>{"update: another launcher in this folder is "
                                                   "updating it; this one checks nothing"}));
}

TEST(PlatformSha256, MatchesTheStandardsValuesWhateverThePieces) {
  struct Case {
    std::vector<std::string> pieces;
    const char* hex;
  };
  // No piece at all gives the hash of the empty text, and "abc" gives the same hash whole or in
  // three pieces. The 56-byte text is too long for its padding and length to fit into one 64-byte
  // block, so a second is needed. A million bytes are exactly 15625 blocks, which leaves the
  // padding a block of its own.
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "b", "c"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"abcdbcdecdefdefgefghfghighijhijk", "ijkljklmklmnlmnomnopnopq"},
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {{std::string(1000000, 'a')},
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // A new hash for each case: finish() ends the one before it.
    auto hash = kStartSha256();
    ASSERT_TRUE(hash);
    for (const std::string& piece : c.pieces) hash->add(piece);
    const auto digest = hash->finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(hexOf(*digest), c.hex);
  }
}

}  // namespace
}  // namespace mivo::update
