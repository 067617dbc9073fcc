// The launcher's own update: the signed manifest checked, the offered file downloaded
// beside the executable and verified as it streams, staged as "<exe>.new", and put in the
// executable's place on restart or close.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/https_client.h"
#include "platform/sha256.h"
#include "platform/signature.h"
#include "platform/update_system.h"
#include "update/manifest.h"
#include "update/release_version.h"

namespace mivo::update {

inline constexpr std::chrono::minutes kDownloadTimeLimit{30};

struct UpdateSettings {
  std::array<std::uint8_t, platform::kP256PointBytes> key{};
  platform::HttpTarget manifest;
  ReleaseVersion running;
  std::string executable;  // the running launcher's file, as named when it started
};

// The settings from the build's values (the key as base64, the manifest's address, the
// launcher's version); none when updating is off (no key) or a value is unusable (said
// in a diagnostic).
std::optional<UpdateSettings> updateSettingsFrom(std::string_view keyBase64,
                                                 std::string_view manifestUrl,
                                                 std::string_view version, std::string executable);

// What the updater needs of the platform.
struct UpdatePorts {
  platform::HttpsClient& https;
  const platform::SignatureVerifier& verifier;
  std::function<std::unique_ptr<platform::Sha256>()> startSha256;
  platform::UpdateSystem& system;
};

// The page's update notice: `script` calls window.mivoUpdate, if the page has it.
using UpdateReport = std::function<void(std::string script)>;
std::string updateStateScript(std::string_view stateJson);

class SelfUpdater {
 public:
  SelfUpdater(UpdateSettings settings, UpdatePorts ports, UpdateReport report);

  // Removes what earlier runs left beside the executable: launchers renamed aside (those
  // still running stay until a later start), a download cut short, a staged file that
  // was never applied (it is downloaded and verified again rather than trusted).
  void sweepLeftovers();
  // One check: the manifest and, for a newer version that has neither been staged nor
  // failed to apply in this run, the download. The page hears of progress and of a staged
  // update; anything else (no update, a refusal, a failed or tampered download) leaves
  // the folder as it was, shows nothing and says one diagnostic line.
  void check();
  // Puts the staged update in the executable's place; false when none is staged or the
  // swap failed (the old executable is then back in place, the staged file removed and
  // its version never downloaded again in this run).
  bool apply();
  // Starts the updated launcher after a successful apply.
  bool startUpdated();
  // Tells the page again of an update that is staged (a page loaded anew has no notice).
  void remindPage();

 private:
  void download(const UpdateOffer& offer);
  void stage(std::unique_ptr<platform::NewFile> file, const UpdateOffer& offer);
  bool swapIntoPlace();

  UpdateSettings settings_;
  UpdatePorts ports_;
  UpdateReport report_;
  std::string partialPath_;
  std::string stagedPath_;

  std::mutex mutex_;  // the staged state; the swap
  std::optional<ReleaseVersion> staged_;
  std::set<ReleaseVersion> failed_;
  bool applied_ = false;
};

}  // namespace mivo::update
