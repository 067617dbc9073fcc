/*
 * Turns the files Steam and the Epic launcher keep on disk into ordered lists of candidate
 * folders, leaving the caller to check which one holds the game. For Steam, the library list is
 * parsed and reordered, then each library's app manifest may supply the folder name. For Epic, one
 * string is decoded from each manifest. A bad manifest affects only its own entry, while an
 * unusable Steam library list gives no candidates at all. Caps on file size and entry counts bound
 * the work.
 */
#include "settings/game_libraries.h"

#include <algorithm>
#include <optional>

#include "platform/ascii_case.h"
#include "json/json_reader.h"
#include "settings/key_values.h"

namespace mivo::settings {
namespace {

// The file's top-level pairs as one block, or no value when it is missing, too large or
// malformed.
std::optional<KeyValue> readKeyValues(const platform::FileSystem& files, const std::string& path) {
  if (!files.fileExists(path)) return std::nullopt;
  const auto text = files.readFile(path, kMaxStoreFileSize);
  if (!text) return std::nullopt;
  auto pairs = parseKeyValues(*text);
  if (!pairs) return std::nullopt;
  // Wrapping the pairs in a block lets callers use find() at the top level just as they do on
  // nested blocks.
  KeyValue file;
  file.isBlock = true;
  file.children = std::move(*pairs);
  return file;
}

// listsGame only affects the order in which libraries are tried; one without it is still a
// candidate.
struct Library {
  std::string path;
  bool listsGame = false;
};

// Both of Steam's layouts: a block per library ("path", "apps"), and the older plain
// "<number>" "<path>" pairs.
std::vector<Library> librariesOf(const KeyValue& folders) {
  std::vector<Library> libraries;
  for (const KeyValue& entry : folders.children) {
    // The cap counts libraries kept, so skipped entries do not use up a place.
    if (libraries.size() == kMaxSteamLibraries) break;
    if (entry.isBlock) {
      const KeyValue* path = entry.find("path");
      if (!path || path->isBlock || path->value.empty()) continue;
      const KeyValue* apps = entry.find("apps");
      // Only the presence of the app id under "apps" matters; its value is not read.
      libraries.push_back({path->value, apps && apps->isBlock && apps->find(kGtaSteamAppId)});
    } else if (!entry.key.empty() &&
               std::all_of(entry.key.begin(), entry.key.end(),
                           [](char c) { return c >= '0' && c <= '9'; }) &&
               !entry.value.empty()) {
      // The digits test keeps unrelated plain pairs out: key "1" is taken as a library, key
      // "contentid" is not. This layout carries no app list, hence false.
      libraries.push_back({entry.value, false});
    }
  }
  return libraries;
}

}  // namespace

std::vector<std::string> steamLibraryGameFolders(const platform::FileSystem& files,
                                                 std::string_view steamPath) {
  const auto file =
      readKeyValues(files, files.join({steamPath, "steamapps", "libraryfolders.vdf"}));
  if (!file) return {};
  const KeyValue* folders = file->find("libraryfolders");
  if (!folders || !folders->isBlock) return {};
  std::vector<Library> libraries = librariesOf(*folders);
  // Stable, so file order survives within each group: A, B, C, D with the game listed in B and D
  // becomes B, D, A, C. The caller takes the first hit, so this order decides which of two
  // installs wins.
  std::stable_partition(libraries.begin(), libraries.end(),
                        [](const Library& library) { return library.listsGame; });

  std::vector<std::string> candidates;
  for (const Library& library : libraries) {
    // The default stands unless the manifest has a non-empty plain installdir inside AppState, so
    // a missing or malformed manifest still yields a candidate.
    std::string installDir(kGtaSteamFolder);
    const std::string manifest = files.join(
        {library.path, "steamapps", "appmanifest_" + std::string(kGtaSteamAppId) + ".acf"});
    if (const auto app = readKeyValues(files, manifest)) {
      if (const KeyValue* state = app->find("AppState"); state && state->isBlock) {
        const KeyValue* dir = state->find("installdir");
        if (dir && !dir->isBlock && !dir->value.empty()) installDir = dir->value;
      }
    }
    candidates.push_back(files.join({library.path, "steamapps", "common", installDir}));
  }
  return candidates;
}

std::vector<std::string> epicInstallLocations(const platform::FileSystem& files,
                                              std::string_view manifestsFolder) {
  if (manifestsFolder.empty()) return {};
  std::vector<std::string> names = files.listFileNames(std::string(manifestsFolder));
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) {
                               return !platform::endsWithIgnoringAsciiCase(name, ".item");
                             }),
              names.end());
  // Sorting before the cut makes the kept set independent of listing order: of 300 manifests, the
  // first 256 by name remain.
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxEpicManifests) names.resize(kMaxEpicManifests);

  std::vector<std::string> locations;
  for (const std::string& name : names) {
    const auto text = files.readFile(files.join({manifestsFolder, name}), kMaxStoreFileSize);
    if (!text) continue;
    std::string location;
    const json::StringField fields[] = {{"InstallLocation", &location}};
    // A location decoded before an error elsewhere in the manifest is dropped as well.
    if (json::decodeStringFields(*text, fields) != json::JsonDecodeError::None || location.empty())
      continue;
    locations.push_back(std::move(location));
  }
  return locations;
}

}  // namespace mivo::settings
