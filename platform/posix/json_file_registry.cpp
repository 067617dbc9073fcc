/*
 * Stores registry values in one JSON object that maps a full key path to an object of named
 * values, each written with its type and data. Nothing is cached: a read loads the file anew, and
 * a write loads it, changes one entry and replaces the whole file, so what another program saved
 * before that load is kept. Key objects from createKey share these load and save steps with the
 * registry. A save moves a damaged store aside before writing the new one.
 */
#include "platform/posix/json_file_registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/json_nesting.h"
#include "platform/posix/posix_file_system.h"

namespace mivo::platform {
namespace {

using Json = nlohmann::json;

// The path stays one flat name, not nested objects: CurrentUser with Software\RAGE gives
// HKEY_CURRENT_USER\Software\RAGE. Lookups compare it exactly, so letter case matters, unlike in
// the Windows registry.
std::string qualifiedKey(RegistryRoot root, std::string_view keyPath) {
  std::string key =
      root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\";
  key.append(keyPath);
  return key;
}

// The store as read: a JSON object, empty when there is no file. Something in the
// store's place that is no store (unreadable, not JSON, too deeply nested, not an
// object, a folder) is `damaged`: it reads as empty and is never written over.
struct Store {
  Json values = Json::object();
  bool damaged = false;
};

Store loadStore(const FileSystem& files, const std::string& path) {
  Store store;
  struct stat info {};
  // lstat looks at the link itself, so a dangling symlink is not mistaken for a missing store.
  if (::lstat(path.c_str(), &info) != 0) return store;  // no store yet
  const std::optional<std::string> text = files.readFile(path);
  // A byte-order mark is malformed JSON by the launcher's reading rules, here too.
  if (!text || text->starts_with("\xEF\xBB\xBF") || !jsonNestingWithin(*text)) {
    store.damaged = true;
    return store;
  }
  // With exceptions off, malformed text yields a discarded value, which is no object either, so
  // one test covers both cases.
  Json values = Json::parse(*text, nullptr, false);
  if (!values.is_object()) {
    store.damaged = true;
    return store;
  }
  store.values = std::move(values);
  return store;
}

// Moves a damaged store aside under the first free name of registry.json.bad,
// registry.json.bad-1, ...: another program's values may still be read from it.
bool moveAside(const std::string& path) {
  for (int n = 0; n < 100; ++n) {
    const std::string aside = path + ".bad" + (n == 0 ? std::string() : "-" + std::to_string(n));
    struct stat info {};
    // rename() would replace a file already there, so a taken name is passed over; once .bad to
    // .bad-99 are all taken, the save fails.
    if (::lstat(aside.c_str(), &info) == 0) continue;
    return ::rename(path.c_str(), aside.c_str()) == 0;
  }
  return false;
}

bool saveStore(FileSystem& files, const std::string& path, const Store& store) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !createDirectories(path.substr(0, slash))) {
    return false;
  }
  if (store.damaged && !moveAside(path)) return false;
  // Invalid UTF-8 is written as U+FFFD; the default handler would throw instead.
  return files.replaceFile(path, store.values.dump(2, ' ', false, Json::error_handler_t::replace));
}

class JsonFileRegistryKey final : public RegistryWriteKey {
 public:
  JsonFileRegistryKey(FileSystem& files, std::string storePath, std::string key)
      : files_(files), storePath_(std::move(storePath)), key_(std::move(key)) {}

  bool setString(std::string_view valueName, std::string_view utf8) override {
    if (utf8.find('\0') != std::string_view::npos) return false;
    return store(valueName, {{"type", "REG_SZ"}, {"data", std::string(utf8)}});
  }
  bool setDword(std::string_view valueName, std::uint32_t value) override {
    return store(valueName, {{"type", "REG_DWORD"}, {"data", value}});
  }

 private:
  bool store(std::string_view valueName, Json value) {
    // Loaded afresh for each value, as the key may have changed or gone since createKey. A missing
    // key comes back from [] as null and, like any other non-object, becomes an empty object.
    Store all = loadStore(files_, storePath_);
    Json& key = all.values[key_];
    if (!key.is_object()) key = Json::object();
    key[std::string(valueName)] = std::move(value);
    return saveStore(files_, storePath_, all);
  }

  // Borrowed: it must outlive this key.
  FileSystem& files_;
  std::string storePath_;
  std::string key_;
};

}  // namespace

JsonFileRegistry::JsonFileRegistry(FileSystem& files, std::string storePath)
    : files_(files), storePath_(std::move(storePath)) {}

std::optional<std::string> JsonFileRegistry::readString(RegistryRoot root, std::string_view keyPath,
                                                        std::string_view valueName) const {
  const Json all = loadStore(files_, storePath_).values;
  const auto key = all.find(qualifiedKey(root, keyPath));
  if (key == all.end() || !key->is_object()) return std::nullopt;
  const auto value = key->find(std::string(valueName));
  if (value == key->end() || !value->is_object()) return std::nullopt;
  const auto type = value->find("type");
  const auto data = value->find("data");
  // A REG_DWORD is not converted and reads as absent; REG_EXPAND_SZ text comes back with its
  // %variables% unexpanded.
  if (type == value->end() || (*type != "REG_SZ" && *type != "REG_EXPAND_SZ") ||
      data == value->end() || !data->is_string()) {
    return std::nullopt;
  }
  return data->get<std::string>();
}

std::unique_ptr<RegistryWriteKey> JsonFileRegistry::createKey(RegistryRoot root,
                                                              std::string_view keyPath) {
  const std::string key = qualifiedKey(root, keyPath);
  Store all = loadStore(files_, storePath_);
  // [] adds a missing key as null, so one test covers absent and malformed keys. An existing key
  // keeps its values, and the file is then rewritten just when it vanished after the load.
  if (all.damaged || !all.values[key].is_object()) {
    all.values[key] = Json::object();
    if (!saveStore(files_, storePath_, all)) return nullptr;
  } else if (!files_.fileExists(storePath_) && !saveStore(files_, storePath_, all)) {
    return nullptr;
  }
  return std::make_unique<JsonFileRegistryKey>(files_, storePath_, key);
}

std::string defaultRegistryStorePath(std::string_view appName) {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask; an empty HOME counts as unset,
  // which leaves /tmp.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/" + std::string(appName) + "/registry.json";
}

}  // namespace mivo::platform
