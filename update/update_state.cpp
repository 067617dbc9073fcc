#include "update/update_state.h"

#include <nlohmann/json.hpp>

#include "json/json_writer.h"
#include "platform/json_nesting.h"

namespace mivo::update {
namespace {

using Json = nlohmann::json;

// Bounds that no state this launcher writes comes near: a hand-made file cannot make a
// start slow.
constexpr std::size_t kMaxListed = 256;

std::optional<ReleaseVersion> versionOf(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return parseReleaseVersion(value.get<std::string>());
}

bool readTrial(const Json& value, UpdateState& state) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  const auto version = value.find("version");
  const auto previous = value.find("previous");
  const auto starts = value.find("starts");
  if (version == value.end() || previous == value.end() || starts == value.end() ||
      !previous->is_string() || !starts->is_number_unsigned()) {
    return false;
  }
  const auto parsed = versionOf(*version);
  if (!parsed || previous->get<std::string>().empty() || starts->get<std::uint64_t>() > 1000) {
    return false;
  }
  state.trial = UpdateTrial{*parsed, previous->get<std::string>(), starts->get<int>()};
  return true;
}

}  // namespace

std::string encodeUpdateState(const UpdateState& state) {
  std::string out = "{\"trial\":";
  if (state.trial) {
    out += "{\"version\":" + json::quoteJsonString(state.trial->version.text()) +
           ",\"previous\":" + json::quoteJsonString(state.trial->previous) +
           ",\"starts\":" + std::to_string(state.trial->starts) + "}";
  } else {
    out += "null";
  }
  out += ",\"refused\":[";
  for (std::size_t i = 0; i < state.refused.size(); ++i) {
    if (i > 0) out += ',';
    out += json::quoteJsonString(state.refused[i].text());
  }
  out += "],\"failures\":{";
  bool first = true;
  for (const auto& [version, count] : state.failures) {
    if (!first) out += ',';
    first = false;
    out += json::quoteJsonString(version.text()) + ":" + std::to_string(count);
  }
  out += "},\"kept\":[";
  for (std::size_t i = 0; i < state.kept.size(); ++i) {
    if (i > 0) out += ',';
    out += json::quoteJsonString(state.kept[i]);
  }
  out += "],\"nextName\":" + std::to_string(state.nextName) +
         ",\"highestSerial\":" + std::to_string(state.highestSerial) + ",\"rolloutNumber\":" +
         (state.rolloutNumber ? std::to_string(*state.rolloutNumber) : "null") + "}\n";
  return out;
}

std::optional<UpdateState> decodeUpdateState(std::string_view text) {
  if (!platform::jsonNestingWithin(text)) return std::nullopt;
  const Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  UpdateState state;
  const auto trial = json.find("trial");
  if (trial == json.end() || !readTrial(*trial, state)) return std::nullopt;

  const auto refused = json.find("refused");
  if (refused == json.end() || !refused->is_array() || refused->size() > kMaxListed)
    return std::nullopt;
  for (const Json& entry : *refused) {
    const auto version = versionOf(entry);
    if (!version) return std::nullopt;
    state.refused.push_back(*version);
  }

  const auto failures = json.find("failures");
  if (failures == json.end() || !failures->is_object() || failures->size() > kMaxListed)
    return std::nullopt;
  for (const auto& [key, count] : failures->items()) {
    const auto version = parseReleaseVersion(key);
    if (!version || !count.is_number_unsigned() || count.get<std::uint64_t>() > 1000)
      return std::nullopt;
    state.failures[*version] = count.get<int>();
  }

  const auto kept = json.find("kept");
  if (kept == json.end() || !kept->is_array() || kept->size() > kMaxListed) return std::nullopt;
  for (const Json& entry : *kept) {
    if (!entry.is_string() || entry.get<std::string>().empty()) return std::nullopt;
    state.kept.push_back(entry.get<std::string>());
  }

  const auto next = json.find("nextName");
  if (next == json.end() || !next->is_number_unsigned() || next->get<std::uint64_t>() == 0)
    return std::nullopt;
  state.nextName = next->get<std::uint64_t>();

  const auto serial = json.find("highestSerial");
  if (serial == json.end() || !serial->is_number_unsigned()) return std::nullopt;
  state.highestSerial = serial->get<std::uint64_t>();
  const auto rollout = json.find("rolloutNumber");
  if (rollout == json.end()) return std::nullopt;
  if (!rollout->is_null()) {
    if (!rollout->is_number_unsigned() || rollout->get<std::uint64_t>() > 99) return std::nullopt;
    state.rolloutNumber = rollout->get<int>();
  }
  return state;
}

std::string locationKey(std::string_view executable) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : executable) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return key;
}

}  // namespace mivo::update
