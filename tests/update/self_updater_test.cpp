// The self-updater's download, staging and swap over in-memory files and a fake server;
// the manifest's signature is taken as good here (its checks have tests of their own),
// the hashing is the platform's real one (OpenSSL natively, BCrypt under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "fake_update_server.h"
#include "fake_update_system.h"
#include "platform_sha256.h"
#include "platform/diagnostic.h"
#include "update/self_updater.h"

namespace mivo::update {
namespace {

const std::string kExe = "C:\\Games\\Mivo\\mivo-launcher.exe";
constexpr ReleaseVersion kRunning{0, 1, 0};

using testing::hexOf;
using testing::kStartSha256;
using testing::sha256Hex;

class SelfUpdate : public ::testing::Test {
 protected:
  SelfUpdate() {
    platform::setDiagnosticSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      line.remove_prefix(std::min(line.size(), std::string_view("mivo-launcher: ").size()));
      diagnostics.emplace_back(line);
    });
    system.files[kExe] = "old launcher";
    system.files["C:\\Games\\Mivo\\config.json"] = "{}";
    server.file = std::string(4500, 'n');
    server.manifest = testing::signedManifest("1.2.3", sha256Hex(server.file), server.file.size());
  }
  ~SelfUpdate() override { platform::setDiagnosticSink({}); }

  SelfUpdater& updater() {
    if (!updater_) {
      UpdateSettings settings{
          {}, {true, "updates.example", 443, "/launcher/latest.json"}, kRunning, kExe};
      updater_ = std::make_unique<SelfUpdater>(
          settings, UpdatePorts{server, verifier, kStartSha256, system},
          [this](std::string script) { page.push_back(std::move(script)); });
    }
    return *updater_;
  }
  std::vector<std::string> fileNames() {
    std::vector<std::string> names;
    for (const auto& [path, bytes] : system.files) names.push_back(path);
    return names;
  }
  std::string lastPageState() const { return page.empty() ? "" : page.back(); }

  testing::FakeUpdateSystem system;
  testing::FakeServer server;
  testing::AnySignature verifier;
  std::vector<std::string> page;
  std::vector<std::string> diagnostics;

 private:
  std::mutex mutex_;
  std::unique_ptr<SelfUpdater> updater_;
};

const std::vector<std::string> kUntouched = {"C:\\Games\\Mivo\\config.json", kExe};

TEST_F(SelfUpdate, AVerifiedDownloadIsStagedBesideTheLauncherAndThePageIsTold) {
  updater().check();
  EXPECT_EQ(system.files[kExe + ".new"], server.file);
  EXPECT_FALSE(system.files.contains(kExe + ".partial"));
  EXPECT_EQ(system.files[kExe], "old launcher");
  EXPECT_EQ(server.requested,
            (std::vector<std::string>{"updates.example/launcher/latest.json",
                                      "updates.example/launcher/mivo-launcher.exe"}));
  // Progress in whole percent, each once, then the staged version.
  ASSERT_EQ(page.size(), 6u);
  EXPECT_EQ(page.front(),
            "if (typeof window.mivoUpdate === 'function') "
            "window.mivoUpdate({\"state\":\"downloading\",\"percent\":22});");
  EXPECT_NE(page[4].find("\"percent\":100"), std::string::npos);
  EXPECT_EQ(lastPageState(),
            "if (typeof window.mivoUpdate === 'function') "
            "window.mivoUpdate({\"state\":\"ready\",\"version\":\"1.2.3\"});");

  // A later check offering the same version downloads nothing again.
  updater().check();
  EXPECT_EQ(server.requested.size(), 3u);
}

TEST_F(SelfUpdate, AFailedOrTamperedDownloadLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeServer&)> spoil;
    const char* diagnostic;
  };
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeServer spoilt;
    spoilt.file = server.file;
    spoilt.manifest = server.manifest;
    c.spoil(spoilt);
    testing::FakeUpdateSystem folder;
    folder.files = {{kExe, "old launcher"}};
    std::vector<std::string> told;
    diagnostics.clear();
    SelfUpdater updater({{}, {true, "updates.example", 443, "/latest.json"}, kRunning, kExe},
                        UpdatePorts{spoilt, verifier, kStartSha256, folder},
                        [&told](std::string script) { told.push_back(std::move(script)); });
    updater.check();
    EXPECT_EQ(folder.files, (std::map<std::string, std::string>{{kExe, "old launcher"}}));
    EXPECT_EQ(diagnostics, (std::vector<std::string>{c.diagnostic}));
    // Whatever progress was shown is taken back; nothing is offered.
    for (const std::string& script : told) EXPECT_EQ(script.find("ready"), std::string::npos);
    if (!told.empty()) {
      EXPECT_NE(told.back().find("{\"state\":\"none\"}"), std::string::npos);
    }
    EXPECT_FALSE(updater.apply());
  }
}

TEST_F(SelfUpdate, NothingIsDownloadedIntoAFolderThePlayerCannotWriteTo) {
  system.writable = false;
  updater().check();
  EXPECT_EQ(fileNames(), kUntouched);
  EXPECT_EQ(server.requested.size(), 1u);  // the manifest only
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: the launcher's folder cannot be written to; no download"}));
}

TEST_F(SelfUpdate, NoDownloadWithoutANewerOffer) {
  for (const char* version : {"0.1.0", "0.0.9"}) {
    server.manifest = testing::signedManifest(version, sha256Hex(server.file), server.file.size());
    updater().check();
  }
  server.manifest = "<html>Not found</html>";
  updater().check();
  EXPECT_EQ(fileNames(), kUntouched);
  EXPECT_EQ(server.requested.size(), 3u);
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"update: no newer version (offered 0.1.0, running 0.1.0)",
                                      "update: no newer version (offered 0.0.9, running 0.1.0)",
                                      "update: the update manifest is not a JSON object"}));
}

TEST_F(SelfUpdate, TheSwapRenamesTheRunningLauncherAsideAndPutsTheNewOneInItsPlace) {
  // A launcher renamed aside by an earlier update may still be running: the next name.
  system.files[kExe + ".old-1"] = "older launcher";
  system.held.insert(kExe + ".old-1");
  updater().check();
  ASSERT_TRUE(updater().apply());
  EXPECT_EQ(system.files[kExe], server.file);
  EXPECT_EQ(system.files[kExe + ".old-2"], "old launcher");
  EXPECT_FALSE(system.files.contains(kExe + ".new"));
  EXPECT_TRUE(updater().startUpdated());
  EXPECT_EQ(system.started, (std::vector<std::string>{kExe}));
  system.startFails = true;
  diagnostics.clear();
  EXPECT_FALSE(updater().startUpdated());
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: the updated launcher could not be started; it runs at "
                             "the next start"}));
  // Applied once; a later check or apply does nothing more.
  EXPECT_FALSE(updater().apply());
  updater().check();
  EXPECT_EQ(server.requested.size(), 2u);
}

TEST_F(SelfUpdate, WhereTheRunningFileCanBeReplacedTheNewOneGoesStraightOverIt) {
  system.replacesRunning = true;
  updater().check();
  ASSERT_TRUE(updater().apply());
  EXPECT_EQ(fileNames(), kUntouched);
  EXPECT_EQ(system.files[kExe], server.file);
}

TEST_F(SelfUpdate, AFailedSwapPutsTheOldLauncherBackAndThatVersionIsNotFetchedAgain) {
  system.refuseMovesFrom.insert(kExe + ".new");  // held open: it cannot take the place
  updater().check();
  diagnostics.clear();
  EXPECT_FALSE(updater().apply());
  EXPECT_EQ(fileNames(), kUntouched);
  EXPECT_EQ(system.files[kExe], "old launcher");
  EXPECT_EQ(diagnostics, (std::vector<std::string>{
                             "update: version 1.2.3 could not be put in place; the launcher is "
                             "unchanged"}));
  EXPECT_FALSE(updater().apply());  // nothing staged any more: a close changes nothing
  updater().check();
  EXPECT_EQ(server.requested.size(), 3u);  // the manifest, but no second download
  EXPECT_EQ(diagnostics.back(), "update: version 1.2.3 failed to apply; not downloaded again");
  EXPECT_TRUE(system.started.empty());
}

TEST_F(SelfUpdate, LeftoversOfEarlierRunsAreSweptAndNothingElse) {
  system.files[kExe + ".old-1"] = "a";
  system.files[kExe + ".old-7"] = "b";
  system.files[kExe + ".old-3"] = "still running";
  system.held.insert(kExe + ".old-3");
  system.files[kExe + ".partial"] = "cut short";
  system.files[kExe + ".new"] = "never verified in this run";
  system.files["C:\\Games\\Mivo\\mivo-launcher.exe.older"] = "the player's";
  updater().sweepLeftovers();
  EXPECT_EQ(fileNames(), (std::vector<std::string>{"C:\\Games\\Mivo\\config.json", kExe,
                                                   "C:\\Games\\Mivo\\mivo-launcher.exe.old-3",
                                                   "C:\\Games\\Mivo\\mivo-launcher.exe.older"}));
}

TEST(PlatformSha256, MatchesTheStandardsValuesWhateverThePieces) {
  struct Case {
    std::vector<std::string> pieces;
    const char* hex;
  };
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
