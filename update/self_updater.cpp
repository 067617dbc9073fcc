#include "update/self_updater.h"

#include "json/json_writer.h"
#include "platform/diagnostic.h"

namespace mivo::update {
namespace {

constexpr std::chrono::seconds kManifestTimeLimit{15};
// Names tried for the launcher renamed aside; one may still be held by a launcher that
// has not ended yet, the next one is then taken.
constexpr int kAsideNames = 20;

void say(std::string_view what) {
  platform::diagnose({"update: ", what});
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}
std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

platform::HttpsGet getOf(const platform::HttpTarget& target) {
  platform::HttpsGet get;
  get.secure = target.secure;
  get.host = target.host;
  get.port = target.port;
  get.path = target.path;
  // The manifest and the file come over https however they are redirected.
  get.redirectsStaySecure = true;
  return get;
}

}  // namespace

std::string updateStateScript(std::string_view stateJson) {
  return "if (typeof window.mivoUpdate === 'function') window.mivoUpdate(" +
         std::string(stateJson) + ");";
}

std::optional<UpdateSettings> updateSettingsFrom(std::string_view keyBase64,
                                                 std::string_view manifestUrl,
                                                 std::string_view version, std::string executable) {
  if (keyBase64.empty()) return std::nullopt;  // updating is off
  const auto key = decodeUpdateKey(keyBase64);
  const auto manifest = updateTarget(manifestUrl);
  const auto running = parseReleaseVersion(version);
  if (!key || !manifest || !running || executable.empty()) {
    say("the update settings are unusable; updating is off");
    return std::nullopt;
  }
  return UpdateSettings{*key, *manifest, *running, std::move(executable)};
}

SelfUpdater::SelfUpdater(UpdateSettings settings, UpdatePorts ports, UpdateReport report)
    : settings_(std::move(settings)),
      ports_(std::move(ports)),
      report_(std::move(report)),
      partialPath_(settings_.executable + ".partial"),
      stagedPath_(settings_.executable + ".new") {}

void SelfUpdater::sweepLeftovers() {
  const std::string folder = folderOf(settings_.executable);
  const std::string aside = nameOf(settings_.executable) + ".old-";
  const std::string separator = settings_.executable.substr(folder.size(), 1);
  for (const std::string& name : ports_.system.fileNames(folder)) {
    if (name.starts_with(aside)) ports_.system.remove(folder + separator + name);
  }
  ports_.system.remove(partialPath_);  // when there is one
  ports_.system.remove(stagedPath_);
}

void SelfUpdater::check() {
  {
    std::lock_guard lock(mutex_);
    if (applied_) return;  // the next launcher checks for itself
  }
  platform::HttpsGet request = getOf(settings_.manifest);
  request.timeLimit = kManifestTimeLimit;
  request.maxBodyBytes = kMaxManifestBytes;
  const auto document = ports_.https.get(request);
  if (!document) return say("the manifest could not be fetched");
  const ManifestCheck checked =
      checkManifest(*document, settings_.key, settings_.running, kUpdatePlatform, ports_.verifier);
  if (!checked.offer) return say(checked.refusal);
  const UpdateOffer& offer = *checked.offer;
  {
    std::lock_guard lock(mutex_);
    if (failed_.contains(offer.version)) {
      return say("version " + offer.version.text() + " failed to apply; not downloaded again");
    }
    if (staged_ && *staged_ >= offer.version) return;  // already waiting for a restart
  }
  download(offer);
}

void SelfUpdater::download(const UpdateOffer& offer) {
  // Creating the file is the folder's test: where the player cannot write (Program
  // Files), nothing is downloaded at all.
  std::unique_ptr<platform::NewFile> file = ports_.system.create(partialPath_);
  if (!file) return say("the launcher's folder cannot be written to; no download");
  std::unique_ptr<platform::Sha256> hash = ports_.startSha256();
  if (!hash) return say("no SHA-256 to verify a download with");

  std::uint64_t received = 0;
  int shownPercent = -1;
  const char* failure = nullptr;
  const auto sink = [&](std::string_view piece) {
    if (piece.size() > offer.size - received) {
      failure = "the download is longer than signed";
      return false;
    }
    if (!file->write(piece)) {
      failure = "the download could not be written";
      return false;
    }
    hash->add(piece);
    received += piece.size();
    const int percent = static_cast<int>(received * 100 / offer.size);
    if (percent != shownPercent) {
      shownPercent = percent;
      report_(updateStateScript(
          "{\"state\":\"downloading\",\"percent\":" + std::to_string(percent) + "}"));
    }
    return true;
  };
  platform::HttpsGet request = getOf(offer.target);
  request.timeLimit = kDownloadTimeLimit;
  request.maxBodyBytes = offer.size;
  const bool complete = ports_.https.download(request, sink);
  const auto digest = hash->finish();
  if (!failure && !complete) failure = "the download failed";
  if (!failure && received != offer.size) failure = "the download is shorter than signed";
  if (!failure && digest != offer.sha256) failure = "the download's SHA-256 does not match";
  if (failure) {
    file.reset();  // removed: never finished
    if (shownPercent >= 0) report_(updateStateScript("{\"state\":\"none\"}"));
    return say(failure);
  }
  stage(std::move(file), offer);
}

namespace {
std::string readyScript(const ReleaseVersion& version) {
  return updateStateScript(
      "{\"state\":\"ready\",\"version\":" + json::quoteJsonString(version.text()) + "}");
}
}  // namespace

void SelfUpdater::remindPage() {
  std::lock_guard lock(mutex_);
  if (staged_) report_(readyScript(*staged_));
}

void SelfUpdater::stage(std::unique_ptr<platform::NewFile> file, const UpdateOffer& offer) {
  const bool written = file->finish();
  std::lock_guard lock(mutex_);
  if (!written || applied_ || !ports_.system.replace(partialPath_, stagedPath_)) {
    ports_.system.remove(partialPath_);
    report_(updateStateScript("{\"state\":\"none\"}"));
    if (!applied_) say("the verified download could not be staged");
    return;
  }
  staged_ = offer.version;
  report_(readyScript(offer.version));
  say("version " + offer.version.text() + " is staged");
}

bool SelfUpdater::apply() {
  std::lock_guard lock(mutex_);
  if (!staged_ || applied_) return false;
  if (!swapIntoPlace()) {
    failed_.insert(*staged_);
    ports_.system.remove(stagedPath_);
    say("version " + staged_->text() + " could not be put in place; the launcher is unchanged");
    staged_.reset();
    return false;
  }
  say("version " + staged_->text() + " is in place");
  staged_.reset();
  applied_ = true;
  return true;
}

bool SelfUpdater::swapIntoPlace() {
  platform::UpdateSystem& system = ports_.system;
  const std::string& executable = settings_.executable;
  if (system.replacesRunningExecutable()) return system.replace(stagedPath_, executable);
  // The running file cannot be replaced, only renamed: aside first, then the new one in
  // its place; if that fails, the old one goes back.
  std::string aside;
  for (int n = 1; n <= kAsideNames && aside.empty(); ++n) {
    const std::string name = executable + ".old-" + std::to_string(n);
    if (system.exists(name)) continue;
    if (!system.rename(executable, name)) return false;
    aside = name;
  }
  if (aside.empty()) return false;
  if (system.replace(stagedPath_, executable)) return true;
  if (!system.rename(aside, executable)) {
    say("the launcher could not be put back from " + aside);
  }
  return false;
}

bool SelfUpdater::startUpdated() {
  if (ports_.system.startSuccessor(settings_.executable)) return true;
  say("the updated launcher could not be started; it runs at the next start");
  return false;
}

}  // namespace mivo::update
