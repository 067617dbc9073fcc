// What the updater remembers across starts, one small JSON file per launcher location in
// the launcher's data folder: a version on trial after a swap, versions rolled back,
// failures per version, the files the updater itself made beside the launcher, the highest
// manifest serial accepted and the launcher's own rollout number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/release_version.h"

namespace mivo::update {

// A version put in place, until its page has come up once.
struct UpdateTrial {
  ReleaseVersion version;
  std::string previous;  // the kept file that holds the launcher it replaced
  int starts = 0;        // starts begun without the page coming up

  bool operator==(const UpdateTrial&) const = default;
};

struct UpdateState {
  std::optional<UpdateTrial> trial;
  std::vector<ReleaseVersion> refused;     // rolled back: taken again only if newer
  std::map<ReleaseVersion, int> failures;  // downloads, checks, swaps that failed
  std::vector<std::string> kept;           // files made beside the launcher, to sweep
  std::uint64_t nextName = 1;              // numbers the names of those files
  std::uint64_t highestSerial = 0;         // of the manifests accepted; 0: none yet
  std::optional<int> rolloutNumber;        // drawn once, 0-99; never leaves the machine

  bool operator==(const UpdateState&) const = default;
};

std::string encodeUpdateState(const UpdateState& state);
// None when `text` is not a state this launcher wrote (damaged, cut short, hand-edited).
std::optional<UpdateState> decodeUpdateState(std::string_view text);

// A short name for the launcher at `executable`, for the files of its own in the shared
// data folder: 16 hexadecimal digits (FNV-1a, 64 bits).
std::string locationKey(std::string_view executable);

}  // namespace mivo::update
