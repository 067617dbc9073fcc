// An in-memory registry for tests of portable logic: values with their types, and a log
// of every write in the order it was made.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry.h"

namespace mivo::testing {

struct FakeValue {
  std::string type;  // "REG_SZ", "REG_EXPAND_SZ", "REG_DWORD", ...
  std::string data;
};

// Roots, key paths and value names are compared exactly, case included, unlike the real Windows
// registry, so a test must spell a name the same way in put, find and the code it runs.
class FakeRegistry final : public platform::Registry {
 public:
  using Location = std::tuple<platform::RegistryRoot, std::string, std::string>;

  void put(platform::RegistryRoot root, std::string key, std::string name, std::string type,
           std::string data) {
    // An existing value is replaced whole, type and data together. Nothing goes to writeLog here,
    // so values a test sets up beforehand don't mix with the writes it checks.
    values[{root, std::move(key), std::move(name)}] = {std::move(type), std::move(data)};
  }
  const FakeValue* find(platform::RegistryRoot root, const std::string& key,
                        const std::string& name) const {
    const auto it = values.find({root, key, name});
    // The pointer refers to the entry inside the map: a later put to the same location changes
    // what it shows, and erasing that entry leaves it dangling.
    return it == values.end() ? nullptr : &it->second;
  }

  std::optional<std::string> readString(platform::RegistryRoot root, std::string_view key,
                                        std::string_view name) const override {
    // Counted before the lookup, so reads that find nothing count too.
    ++reads;
    const FakeValue* value = find(root, std::string(key), std::string(name));
    // A value of another type reads as missing: a 5 stored by setDword is kept as the text "5",
    // yet gives nullopt here.
    if (!value || (value->type != "REG_SZ" && value->type != "REG_EXPAND_SZ")) return std::nullopt;
    return value->data;
  }

  // Creating a key leaves no trace until a value is set through it. The returned key refers back
  // to this registry, which must outlive it.
  std::unique_ptr<platform::RegistryWriteKey> createKey(platform::RegistryRoot root,
                                                        std::string_view key) override {
    if (refuseCreate) return nullptr;
    return std::make_unique<Key>(*this, root, std::string(key));
  }

  std::map<Location, FakeValue> values;
  std::vector<std::string> writeLog;  // "name=type:data" in write order
  bool refuseCreate = false;
  mutable int reads = 0;

 private:
  class Key final : public platform::RegistryWriteKey {
   public:
    Key(FakeRegistry& owner, platform::RegistryRoot root, std::string key)
        : owner_(owner), root_(root), key_(std::move(key)) {}
    bool setString(std::string_view name, std::string_view utf8) override {
      // Refused before anything is stored, so neither values nor writeLog changes.
      if (utf8.find('\0') != std::string_view::npos) return false;
      return set(name, "REG_SZ", std::string(utf8));
    }
    bool setDword(std::string_view name, std::uint32_t value) override {
      return set(name, "REG_DWORD", std::to_string(value));
    }

   private:
    bool set(std::string_view name, const std::string& type, const std::string& data) {
      owner_.put(root_, key_, std::string(name), type, data);
      owner_.writeLog.push_back(std::string(name) + "=" + type + ":" + data);
      return true;
    }
    FakeRegistry& owner_;
    platform::RegistryRoot root_;
    std::string key_;
  };
};

}  // namespace mivo::testing
