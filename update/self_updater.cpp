#include "update/self_updater.h"

#include <algorithm>
#include <random>
#include <thread>

#include "json/json_writer.h"
#include "platform/diagnostic.h"

namespace mivo::update {
namespace {

constexpr std::chrono::seconds kManifestTimeLimit{15};
// Right before a swap the manifest is asked for again: a closing launcher waits this long
// at most.
constexpr std::chrono::seconds kRecheckTimeLimit{5};

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// A move a scanner holds up is tried again after these pauses (about three seconds in all)
// before the launcher gives up on it.
constexpr std::chrono::milliseconds kMovePauses[] = {
    std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400),
    std::chrono::milliseconds(800), std::chrono::milliseconds(1600)};

void say(std::string_view what) {
  platform::diagnose({"update: ", what});
}

// `folder` joined with `name` by the separator the folder's path already uses.
std::string inFolder(const std::string& folder, std::string_view name) {
  const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
  std::string path = folder;
  if (!path.empty() && path.back() != separator) path += separator;
  return path + std::string(name);
}

std::string readyScript(const ReleaseVersion& version) {
  return updateStateScript(
      "{\"state\":\"ready\",\"version\":" + json::quoteJsonString(version.text()) + "}");
}

// An address as the log names it.
std::string targetUrl(const platform::HttpTarget& target) {
  const bool usualPort = target.port == (target.secure ? 443 : 80);
  return std::string(target.secure ? "https://" : "http://") + target.host +
         (usualPort ? std::string() : ":" + std::to_string(target.port)) + target.path;
}

bool contains(const std::vector<ReleaseVersion>& versions, const ReleaseVersion& version) {
  return std::find(versions.begin(), versions.end(), version) != versions.end();
}

}  // namespace

std::string updateStateScript(std::string_view stateJson) {
  return "if (typeof window.mivoUpdate === 'function') window.mivoUpdate(" +
         std::string(stateJson) + ");";
}

std::optional<UpdateSettings> updateSettingsFrom(std::string_view keysBase64,
                                                 std::string_view manifestUrl,
                                                 std::string_view version, std::string executable,
                                                 std::string dataFolder) {
  if (keysBase64.empty()) return std::nullopt;  // updating is off
  std::vector<std::array<std::uint8_t, platform::kP256PointBytes>> keys;
  bool keysGood = true;
  for (std::size_t start = 0; start <= keysBase64.size();) {
    const std::size_t comma = std::min(keysBase64.find(',', start), keysBase64.size());
    const auto key = decodeUpdateKey(keysBase64.substr(start, comma - start));
    keysGood = keysGood && key.has_value();
    if (key) keys.push_back(*key);
    start = comma + 1;
  }
  std::vector<platform::HttpTarget> manifests;
  bool manifestsGood = true;
  for (std::size_t start = 0; start <= manifestUrl.size();) {
    const std::size_t comma = std::min(manifestUrl.find(',', start), manifestUrl.size());
    const auto target = updateTarget(manifestUrl.substr(start, comma - start));
    manifestsGood = manifestsGood && target.has_value();
    if (target) manifests.push_back(*target);
    start = comma + 1;
  }
  const auto running = parseReleaseVersion(version);
  if (!keysGood || keys.size() > kMaxUpdateKeys || !manifestsGood || manifests.empty() || !running ||
      executable.empty() || dataFolder.empty()) {
    say("the update settings are unusable; updating is off");
    return std::nullopt;
  }
  UpdateSettings settings{std::move(keys), manifests.front(), *running, std::move(executable),
                          std::move(dataFolder)};
  settings.manifestMirrors.assign(manifests.begin() + 1, manifests.end());
  return settings;
}

SelfUpdater::SelfUpdater(UpdateSettings settings, UpdatePorts ports, UpdateReport report)
    : settings_(std::move(settings)),
      ports_(std::move(ports)),
      report_(std::move(report)),
      stagedPath_(settings_.executable + ".new") {
  std::vector<std::string> labels{targetUrl(settings_.manifest)};
  for (const platform::HttpTarget& mirror : settings_.manifestMirrors) labels.push_back(targetUrl(mirror));
  manifestReach_ = std::make_unique<platform::Reach>("update", std::move(labels));
  const std::string key = locationKey(settings_.executable);
  statePath_ = inFolder(settings_.dataFolder, "update-" + key + ".json");
  lockPath_ = inFolder(settings_.dataFolder, "update-" + key + ".lock");
  if (!ports_.pause) {
    ports_.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  }
  for (const auto& point : settings_.keys) {
    std::unique_ptr<platform::Sha256> hash = ports_.startSha256();
    if (!hash) continue;
    hash->add(std::string_view(reinterpret_cast<const char*>(point.data()), point.size()));
    if (const auto digest = hash->finish()) keys_.push_back(TrustedKey{point, keyIdOf(*digest)});
  }
  state_ = loadState();
  if (!state_.rolloutNumber) {
    // Drawn once for this launcher and kept: it decides which stage of a rollout reaches it.
    state_.rolloutNumber = static_cast<int>(std::random_device()() % 100);
    saveState();
  }
}

SelfUpdater::~SelfUpdater() = default;

// ---- The state file ---------------------------------------------------------------------

UpdateState SelfUpdater::loadState() {
  std::string text;
  const bool read = ports_.system.read(statePath_, [&text](std::string_view piece) {
    text.append(piece);
    return text.size() <= 64 * 1024;
  });
  if (!read) return {};  // none yet (or unreadable: nothing to go on)
  if (auto state = decodeUpdateState(text)) return *state;
  // Never trusted, never lost: set aside for whoever looks into it.
  ports_.system.replace(statePath_, statePath_ + ".damaged");
  say("the update state was damaged; set aside as " + statePath_ + ".damaged");
  return {};
}

void SelfUpdater::saveState() {
  ports_.system.makeFolder(settings_.dataFolder);
  const std::string temporary = statePath_ + ".tmp";
  std::unique_ptr<platform::NewFile> file = ports_.system.create(temporary);
  if (file && file->write(encodeUpdateState(state_)) && file->finish() &&
      ports_.system.replace(temporary, statePath_)) {
    return;
  }
  say("the update state could not be written");
}

void SelfUpdater::failed(const ReleaseVersion& version) {
  ++state_.failures[version];
  saveState();
}

// A name beside the executable that is not taken, for a file the updater makes; recorded
// before the file exists, so that a launcher ended at any moment leaves nothing unknown.
std::string SelfUpdater::nameBeside(std::string_view kind) {
  std::string name;
  do {
    name = settings_.executable + "." + std::string(kind) + "-" + std::to_string(state_.nextName++);
  } while (ports_.system.exists(name));
  state_.kept.push_back(name);
  saveState();
  return name;
}

// ---- Start-up: the trial of a version just put in place -----------------------------------

StartOutcome SelfUpdater::beginStart() {
  std::lock_guard lock(mutex_);
  if (!state_.trial) return StartOutcome::Continue;
  UpdateTrial& trial = *state_.trial;
  if (trial.starts < kTrialStarts) {
    ++trial.starts;
    saveState();
    return StartOutcome::Continue;
  }
  const ReleaseVersion version = trial.version;
  const std::string previous = trial.previous;
  if (!ports_.system.exists(previous)) {
    say("version " + version.text() +
        " never came up, and the launcher before it is gone; "
        "keeping this one");
    state_.trial.reset();
    saveState();
    return StartOutcome::Continue;
  }
  // This version goes aside, the one before it back in its place.
  const std::string aside = nameBeside("old");
  if (!retried([&] { return ports_.system.rename(settings_.executable, aside); }) ||
      !putBack(previous)) {
    say("version " + version.text() + " never came up, and could not be rolled back");
    return StartOutcome::Continue;
  }
  std::erase(state_.kept, previous);
  state_.trial.reset();
  if (!contains(state_.refused, version)) state_.refused.push_back(version);
  saveState();
  say("version " + version.text() + " never came up in " + std::to_string(kTrialStarts) +
      " starts; the launcher before it is back");
  if (!ports_.system.startSuccessor(settings_.executable)) {
    say("the launcher put back could not be started; it runs at the next start");
  }
  return StartOutcome::RolledBack;
}

void SelfUpdater::pageUp() {
  {
    std::lock_guard lock(mutex_);
    if (state_.trial) {
      say("version " + settings_.running.text() + " came up; the launcher before it goes");
      state_.trial.reset();
      saveState();
    }
  }
  if (holdLock()) sweepLeftovers();
}

bool SelfUpdater::holdLock() {
  std::lock_guard lock(mutex_);
  if (lock_) return true;
  ports_.system.makeFolder(settings_.dataFolder);
  lock_ = ports_.system.tryLock(lockPath_);
  if (!lock_) say("another launcher in this folder is updating it; this one checks nothing");
  return lock_ != nullptr;
}

// Removes the files the updater recorded (never any other): launchers renamed aside
// (those still running stay until a later start), downloads cut short, and a staged file
// of an earlier run (downloaded and verified again rather than trusted).
void SelfUpdater::sweepLeftovers() {
  std::lock_guard lock(mutex_);
  ports_.system.remove(stagedPath_);
  std::vector<std::string> left;
  for (const std::string& path : state_.kept) {
    const bool trialsPrevious = state_.trial && state_.trial->previous == path;
    if (trialsPrevious || (!ports_.system.remove(path) && ports_.system.exists(path))) {
      left.push_back(path);
    }
  }
  if (left != state_.kept) {
    state_.kept = std::move(left);
    saveState();
  }
}

// ---- The check and the download -------------------------------------------------------------

void SelfUpdater::check() {
  {
    std::lock_guard lock(mutex_);
    if (applied_) return;  // the next launcher checks for itself
  }
  if (!holdLock()) return;
  ManifestExpectations expected;
  {
    std::lock_guard lock(mutex_);
    expected = expectations();
  }
  const auto document = fetchManifest(kManifestTimeLimit, expected);
  if (!document) return say("the manifest could not be fetched");
  const ManifestCheck checked = checkManifest(*document, expected, ports_.verifier);
  {
    std::lock_guard lock(mutex_);
    keepSerial(checked);
  }
  if (!checked.offer) return say(checked.refusal);
  const UpdateOffer& offer = *checked.offer;
  {
    std::lock_guard lock(mutex_);
    if (contains(state_.refused, offer.version)) {
      return say("version " + offer.version.text() + " was rolled back; not taken again");
    }
    const auto failures = state_.failures.find(offer.version);
    if (failures != state_.failures.end() && failures->second >= kMaxTries) {
      return say("version " + offer.version.text() + " failed " + std::to_string(failures->second) +
                 " times; not tried again");
    }
    if (staged_ && staged_->version >= offer.version) return;  // waiting for a restart
  }
  download(offer);
}

std::optional<std::string> SelfUpdater::fetchManifest(std::chrono::seconds timeLimit,
                                                      const ManifestExpectations& expected) {
  std::vector<platform::HttpTarget> targets{settings_.manifest};
  targets.insert(targets.end(), settings_.manifestMirrors.begin(), settings_.manifestMirrors.end());
  // The main address's document, whatever it is: its refusal is the one said.
  struct Main {
    std::mutex mutex;
    std::optional<std::string> document;
  };
  const auto main = std::make_shared<Main>();
  const auto reached = manifestReach_->reach(
      [this, targets, timeLimit, expected, main](std::size_t index, const platform::CancelSignal& cancel) {
        platform::HttpsGet request = secureGetOf(targets[index]);
        request.timeLimit = timeLimit;
        request.maxBodyBytes = kMaxManifestBytes;
        request.cancel = &cancel;
        std::string failure;
        request.failure = &failure;
        platform::Tried tried;
        auto document = ports_.https.get(request);
        if (!document) {
          tried.failure = failure.empty() ? "no answer" : failure;
        } else if (!checkManifest(*document, expected, ports_.verifier).acceptedSerial) {
          tried.failure = "not a manifest that keeps every rule";
          if (index == 0) {
            std::lock_guard lock(main->mutex);
            main->document = std::move(document);
          }
        } else {
          tried.answer = platform::HttpAnswer{200, std::move(*document)};
        }
        return tried;
      });
  if (reached.answer) return std::move(reached.answer->body);
  std::lock_guard lock(main->mutex);
  return main->document;
}

// What this launcher holds a manifest against now (the lock held).
ManifestExpectations SelfUpdater::expectations() {
  return ManifestExpectations{keys_,
                              settings_.running,
                              settings_.platform,
                              secondsNow(),
                              state_.highestSerial,
                              state_.rolloutNumber.value_or(0),
                              settings_.product};
}

// A manifest kept to every rule raises the serial below which none is taken again (the
// lock held).
void SelfUpdater::keepSerial(const ManifestCheck& checked) {
  if (checked.acceptedSerial && *checked.acceptedSerial > state_.highestSerial) {
    state_.highestSerial = *checked.acceptedSerial;
    saveState();
  }
}

void SelfUpdater::download(const UpdateOffer& offer) {
  std::string partial;
  {
    std::lock_guard lock(mutex_);
    partial = nameBeside("partial");
  }
  // The signed address, then its mirrors in turn: each download held to the signed size
  // and SHA-256.
  std::vector<std::string> sources{offer.url};
  sources.insert(sources.end(), offer.mirrors.begin(), offer.mirrors.end());
  for (std::size_t source = 0; source < sources.size(); ++source) {
    DownloadStop stop = DownloadStop::kTryNext;
    const auto failure = downloadFrom(offer, *updateTarget(sources[source]), partial, stop);
    if (!failure) return;
    const bool last = stop != DownloadStop::kTryNext || source + 1 == sources.size();
    {
      std::lock_guard lock(mutex_);
      std::erase(state_.kept, partial);
      if (last && stop != DownloadStop::kUncounted) failed(offer.version);
    }
    if (last) return say(*failure);
    say(*failure + " (from " + sources[source] + "); trying " + sources[source + 1]);
  }
}

std::optional<std::string> SelfUpdater::downloadFrom(const UpdateOffer& offer,
                                                     const platform::HttpTarget& target,
                                                     const std::string& partial, DownloadStop& stop) {
  // Creating the file is the folder's test: where the player cannot write (Program
  // Files), nothing is downloaded at all.
  std::unique_ptr<platform::NewFile> file = ports_.system.create(partial);
  if (!file) {
    stop = DownloadStop::kCounted;
    return "the launcher's folder cannot be written to; no download";
  }
  std::unique_ptr<platform::Sha256> hash = ports_.startSha256();
  if (!hash) {
    stop = DownloadStop::kUncounted;
    return "no SHA-256 to verify a download with";
  }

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
  platform::HttpsGet request = secureGetOf(target);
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
    return std::string(failure);
  }
  stage(std::move(file), partial, offer);
  return std::nullopt;
}

void SelfUpdater::stage(std::unique_ptr<platform::NewFile> file, const std::string& partial,
                        const UpdateOffer& offer) {
  const bool written = file->finish();
  std::lock_guard lock(mutex_);
  const bool staged = written && !applied_ && ports_.system.replace(partial, stagedPath_);
  if (!staged) ports_.system.remove(partial);
  std::erase(state_.kept, partial);
  if (!staged) {
    report_(updateStateScript("{\"state\":\"none\"}"));
    if (!applied_) {
      failed(offer.version);
      say("the verified download could not be staged");
    }
    return;
  }
  saveState();
  staged_ = offer;
  report_(readyScript(offer.version));
  say("version " + offer.version.text() + " is staged");
}

void SelfUpdater::remindPage() {
  std::lock_guard lock(mutex_);
  if (staged_) report_(readyScript(staged_->version));
}

// ---- The swap ---------------------------------------------------------------------------------

bool SelfUpdater::apply() {
  std::lock_guard lock(mutex_);
  if (!staged_ || applied_) return false;
  const ReleaseVersion version = staged_->version;
  if (const auto why = whyNoLongerOffered()) {
    ports_.system.remove(stagedPath_);
    staged_.reset();
    say("the staged version " + version.text() + " is no longer offered (" + *why +
        "); it is dropped and the launcher is unchanged");
    return false;
  }
  if (!stagedStillVerifies()) {
    ports_.system.remove(stagedPath_);
    staged_.reset();
    failed(version);
    say("the staged version " + version.text() +
        " no longer matches what was verified; the launcher is unchanged");
    return false;
  }
  if (!swapIntoPlace()) {
    staged_.reset();
    failed(version);
    say("version " + version.text() + " could not be put in place");
    return false;
  }
  say("version " + version.text() + " is in place");
  staged_.reset();
  applied_ = true;
  return true;
}

// A halt published after the download must reach this launcher too: the manifest is asked
// for again right before the swap (the lock held). Why the staged offer no longer stands,
// or none when it does.
std::optional<std::string> SelfUpdater::whyNoLongerOffered() {
  const ManifestExpectations expected = expectations();
  const auto document = fetchManifest(kRecheckTimeLimit, expected);
  const bool expired = staged_->expires <= expected.now;
  // Unreachable: the signed offer stands while it has not expired.
  if (!document) {
    if (expired) return "its manifest has expired, and the web host cannot be reached";
    return std::nullopt;
  }
  const ManifestCheck checked = checkManifest(*document, expected, ports_.verifier);
  keepSerial(checked);
  // Not a manifest kept to every rule (a replay, unsigned, expired): it withdraws nothing.
  if (!checked.acceptedSerial) {
    if (expired) return "its manifest has expired";
    return std::nullopt;
  }
  if (!checked.offer) return checked.refusal;
  const UpdateOffer& now = *checked.offer;
  if (now.version != staged_->version || now.size != staged_->size ||
      now.sha256 != staged_->sha256) {
    return "the manifest offers " + now.version.text() + " now";
  }
  return std::nullopt;
}

// The staged file may have rested on the disk for hours: it is hashed again, against the
// signed size and SHA-256, right before it takes the launcher's place.
bool SelfUpdater::stagedStillVerifies() {
  std::unique_ptr<platform::Sha256> hash = ports_.startSha256();
  if (!hash) return false;
  std::uint64_t size = 0;
  const bool read = ports_.system.read(stagedPath_, [&](std::string_view piece) {
    size += piece.size();
    if (size > staged_->size) return false;
    hash->add(piece);
    return true;
  });
  const auto digest = hash->finish();
  return read && size == staged_->size && digest == staged_->sha256;
}

// The running launcher is renamed aside and kept (it is the way back should the new one
// never come up), and the new one takes its place. The launcher's path is never left
// without a runnable launcher: on failure the kept one goes back, by a rename or else by
// a copy, and the last good copy is never removed.
bool SelfUpdater::swapIntoPlace() {
  platform::UpdateSystem& system = ports_.system;
  const std::string& executable = settings_.executable;
  const std::string aside = nameBeside("old");
  if (!retried([&] { return system.rename(executable, aside); })) {
    std::erase(state_.kept, aside);
    saveState();
    return false;
  }
  if (retried([&] { return system.replace(stagedPath_, executable); })) {
    state_.trial = UpdateTrial{staged_->version, aside, 0};
    saveState();
    return true;
  }
  if (putBack(aside)) {
    if (!system.exists(aside)) std::erase(state_.kept, aside);
    system.remove(stagedPath_);
    saveState();
    return false;
  }
  say("no launcher could be put back at " + executable + "; the previous one is " + aside +
      " and the new one " + stagedPath_);
  return false;
}

// Puts the launcher kept at `kept` back at the executable's path: renamed, or, when a
// scanner holds it, copied (the kept file then stays, recorded, for a later sweep).
bool SelfUpdater::putBack(const std::string& kept) {
  platform::UpdateSystem& system = ports_.system;
  const std::string& executable = settings_.executable;
  if (retried([&] { return system.replace(kept, executable); })) return true;
  if (copyFile(kept, executable)) {
    say("the launcher was put back as a copy of " + kept);
    return true;
  }
  return false;
}

bool SelfUpdater::copyFile(const std::string& from, const std::string& to) {
  std::unique_ptr<platform::NewFile> file = ports_.system.create(to);
  if (!file) return false;
  const bool read =
      ports_.system.read(from, [&file](std::string_view piece) { return file->write(piece); });
  return read && file->finish();
}

bool SelfUpdater::retried(const std::function<bool()>& move) {
  if (move()) return true;
  for (const auto pause : kMovePauses) {
    ports_.pause(pause);
    if (move()) return true;
  }
  return false;
}

bool SelfUpdater::startUpdated() {
  if (ports_.system.startSuccessor(settings_.executable)) return true;
  say("the updated launcher could not be started; it runs at the next start");
  return false;
}

}  // namespace mivo::update
