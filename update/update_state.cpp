/*
 * Turns an UpdateState into a line of JSON and back, and hashes an executable's path into a
 * fixed-length key. Decoding is all or nothing: a missing field, a wrong type or a number out of
 * range gives none, not a partly filled state. Each field the encoder writes is required by the
 * decoder, so the two have to change together.
 */
#include "update/update_state.h"

#include "json/json_value.h"
#include "json/json_writer.h"

namespace mivo::update {
namespace {

using json::Value;

// Bounds that no state this launcher writes comes near: a hand-made file cannot make a
// start slow.
constexpr std::size_t kMaxListed = 256;

std::optional<ReleaseVersion> versionOf(const Value* value) {
  if (!value || !value->isString()) return std::nullopt;
  return parseReleaseVersion(value->text());
}

// An explicit null is a valid state without a trial; false makes the caller drop the whole
// document. The cap of 1000 on starts also keeps the cast to int from overflowing.
bool readTrial(const Value& value, UpdateState& state) {
  if (value.isNull()) return true;
  if (!value.isObject()) return false;
  const auto version = versionOf(value.find("version"));
  const auto previous = value.stringAt("previous");
  const auto starts = value.unsignedAt("starts");
  if (!version || !previous || previous->empty() || !starts || *starts > 1000) return false;
  state.trial = UpdateTrial{*version, *previous, static_cast<int>(*starts)};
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
  // The map iterates in version order, so equal states give the same text.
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
  const std::optional<Value> document = json::parseJson(text);
  if (!document || !document->isObject()) return std::nullopt;
  UpdateState state;
  const Value* trial = document->find("trial");
  if (!trial || !readTrial(*trial, state)) return std::nullopt;

  const Value* refused = document->find("refused");
  if (!refused || !refused->isArray() || refused->size() > kMaxListed) return std::nullopt;
  for (const Value& entry : refused->items()) {
    const auto version = versionOf(&entry);
    if (!version) return std::nullopt;
    state.refused.push_back(*version);
  }

  const Value* failures = document->find("failures");
  if (!failures || !failures->isObject() || failures->size() > kMaxListed) return std::nullopt;
  // Keys and values are parallel lists: the count at index i belongs to the version at index i.
  for (std::size_t i = 0; i < failures->size(); ++i) {
    const auto version = parseReleaseVersion(failures->keys()[i]);
    const Value& count = failures->items()[i];
    if (!version || !count.isUnsigned() || count.unsignedValue() > 1000) return std::nullopt;
    state.failures[*version] = static_cast<int>(count.unsignedValue());  // a later one wins
  }

  const Value* kept = document->find("kept");
  if (!kept || !kept->isArray() || kept->size() > kMaxListed) return std::nullopt;
  for (const Value& entry : kept->items()) {
    if (!entry.isString() || entry.text().empty()) return std::nullopt;
    state.kept.push_back(entry.text());
  }

  const auto next = document->unsignedAt("nextName");
  // Numbering starts at 1, so 0 is refused here, while highestSerial may be 0.
  if (!next || *next == 0) return std::nullopt;
  state.nextName = *next;

  const auto serial = document->unsignedAt("highestSerial");
  if (!serial) return std::nullopt;
  state.highestSerial = *serial;
  const Value* rollout = document->find("rolloutNumber");
  if (!rollout) return std::nullopt;
  // Null leaves the number undrawn. Otherwise 0 to 99 is accepted, and 100 makes the whole state
  // unreadable.
  if (!rollout->isNull()) {
    if (!rollout->isUnsigned() || rollout->unsignedValue() > 99) return std::nullopt;
    state.rolloutNumber = static_cast<int>(rollout->unsignedValue());
  }
  return state;
}

// The path is hashed byte for byte as given, so another spelling of the same path, such as
// different letter case, gives a different key.
std::string locationKey(std::string_view executable) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : executable) {
    // Without the cast, a byte such as 0xE9 would sign-extend where char is signed, flipping the
    // upper bits and changing the key between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key(16, '0');
  // Fills from the right, four bits a step: a hash ending in 2f puts 'f' at index 15, then '2' at
  // 14. Sixteen steps use up all 64 bits, and leading zeros stay.
  for (int i = 15; i >= 0; --i, hash >>= 4) key[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return key;
}

}  // namespace mivo::update
