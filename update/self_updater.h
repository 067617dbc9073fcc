// The launcher's own update: the signed manifest checked, the offered file downloaded
// beside the executable and verified as it streams, staged as "<exe>.new", verified again
// and put in the executable's place on restart or close, the launcher it replaced kept
// until the new one's page has come up, and put back if the new one never gets that far.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/reach.h"
#include "platform/sha256.h"
#include "platform/signature.h"
#include "platform/update_system.h"
#include "update/manifest.h"
#include "update/release_version.h"
#include "update/update_state.h"

namespace mivo::update {

inline constexpr std::chrono::minutes kDownloadTimeLimit{30};
// A version whose download, check or swap failed this often is not tried again.
inline constexpr int kMaxTries = 3;
// Starts of a version on trial that may end without its page coming up; at the next
// start the launcher it replaced is put back.
inline constexpr int kTrialStarts = 2;

// At most this many keys are trusted at once: the everyday one, an offline backup, and
// room for a rotation.
inline constexpr std::size_t kMaxUpdateKeys = 4;

struct UpdateSettings {
  std::vector<std::array<std::uint8_t, platform::kP256PointBytes>> keys;
  platform::HttpTarget manifest;
  ReleaseVersion running;
  std::string executable;  // the running launcher's file, as named when it started
  std::string dataFolder;  // the launcher's data folder: its update state and lock
  std::string platform = std::string(kUpdatePlatform);  // the kind of files it takes
  std::string product = std::string(kProductName);      // the product its manifests name
  // The same manifest elsewhere (another host, a CDN), tried when `manifest` serves none
  // that keeps every rule.
  std::vector<platform::HttpTarget> manifestMirrors = {};
};

// The settings from the build's values (the keys as base64, comma-separated, the
// manifest's address, or several comma-separated: the main one, then mirrors, the
// launcher's version); none when updating is off (no key) or a value is unusable (said in
// a diagnostic).
std::optional<UpdateSettings> updateSettingsFrom(std::string_view keysBase64,
                                                 std::string_view manifestUrl,
                                                 std::string_view version, std::string executable,
                                                 std::string dataFolder);

// What the updater needs of the platform.
struct UpdatePorts {
  platform::HttpsClient& https;
  const platform::SignatureVerifier& verifier;
  std::function<std::unique_ptr<platform::Sha256>()> startSha256;
  platform::UpdateSystem& system;
  // Waits between tries of a move that a scanner may be holding up (a real sleep when
  // none is given).
  std::function<void(std::chrono::milliseconds)> pause = {};
};

// The page's update notice: `script` calls window.mivoUpdate, if the page has it.
using UpdateReport = std::function<void(std::string script)>;
std::string updateStateScript(std::string_view stateJson);

enum class StartOutcome {
  Continue,
  RolledBack,  // the launcher this version replaced is back and started: end this one
};

class SelfUpdater {
 public:
  SelfUpdater(UpdateSettings settings, UpdatePorts ports, UpdateReport report);
  ~SelfUpdater();

  // At the very top of start-up, before any window: counts a start of a version on trial,
  // and when it has had kTrialStarts without its page coming up, puts the launcher it
  // replaced back and starts that one.
  StartOutcome beginStart();
  // Once the page is up (off the window thread): a version on trial has started well and
  // the launcher it replaced goes; then, holding the folder's update lock, what earlier
  // runs left beside the executable goes too.
  void pageUp();
  // One check: the manifest and, for a newer version that is not staged, refused or
  // failed too often, the download. Only while holding the folder's update lock (a second
  // launcher in the folder checks nothing). The page hears of progress and of a staged
  // update; anything else leaves the folder as it was, shows nothing and says one line.
  void check();
  // Puts the staged update in the executable's place once the manifest published now
  // still offers it (fetched again, briefly) and the file is verified again; false when
  // none is staged, it is offered no longer (a halt, a lower version, a rollout that now
  // leaves this launcher out: the staged file goes) or the swap failed (the old executable
  // is then in place). When the web host cannot be reached, or what it serves breaks a
  // rule (a replay, an expired or unsigned manifest), the signed offer stands while it has
  // not expired.
  bool apply();
  // Starts the updated launcher after a successful apply.
  bool startUpdated();
  // Tells the page again of an update that is staged (a page loaded anew has no notice).
  void remindPage();

 private:
  bool holdLock();
  void sweepLeftovers();
  void download(const UpdateOffer& offer);
  void stage(std::unique_ptr<platform::NewFile> file, const std::string& partial,
             const UpdateOffer& offer);
  bool stagedStillVerifies();
  std::optional<std::string> whyNoLongerOffered();
  // The manifest as the web host serves it now: the first address's that keeps every rule
  // against `expected` (a mirror serving an older one is passed over), else the main
  // address's, or none within `timeLimit`.
  std::optional<std::string> fetchManifest(std::chrono::seconds timeLimit,
                                           const ManifestExpectations& expected);
  // What a failed download leaves to do: the next address, or nothing (no other address
  // would do better), counted as a failure of the version or not.
  enum class DownloadStop { kTryNext, kCounted, kUncounted };
  // One download of `offer` from `target` into a new partial file; none when it is staged,
  // else why not.
  std::optional<std::string> downloadFrom(const UpdateOffer& offer, const platform::HttpTarget& target,
                                          const std::string& partial, DownloadStop& stop);
  ManifestExpectations expectations();
  void keepSerial(const ManifestCheck& checked);
  bool swapIntoPlace();
  bool putBack(const std::string& kept);
  bool copyFile(const std::string& from, const std::string& to);
  bool retried(const std::function<bool()>& move);
  std::string nameBeside(std::string_view kind);
  void failed(const ReleaseVersion& version);
  UpdateState loadState();
  void saveState();

  UpdateSettings settings_;
  UpdatePorts ports_;
  std::unique_ptr<platform::Reach> manifestReach_;  // over the manifest's addresses
  std::vector<TrustedKey> keys_;
  UpdateReport report_;
  std::string stagedPath_;
  std::string statePath_;
  std::string lockPath_;

  std::mutex mutex_;  // everything below; the swap
  std::unique_ptr<platform::HeldLock> lock_;
  UpdateState state_;
  std::optional<UpdateOffer> staged_;
  bool applied_ = false;
};

}  // namespace mivo::update
