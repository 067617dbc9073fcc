// The JSON reader against nlohmann/json as the reference: both accept the same texts
// (within the reader's nesting limit) and read the same tree from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "json/json_value.h"
#include "platform/json_nesting.h"

namespace {

using mivo::json::Value;
using Reference = nlohmann::ordered_json;

bool same(const Value& ours, const Reference& theirs) {
  switch (ours.type()) {
    case Value::Type::Null: return theirs.is_null();
    case Value::Type::Boolean: return theirs.is_boolean() && theirs.get<bool>() == ours.boolean();
    case Value::Type::Integer:
      return theirs.is_number_integer() && !theirs.is_number_unsigned() &&
             theirs.get<std::int64_t>() == ours.integer();
    case Value::Type::Unsigned:
      return theirs.is_number_unsigned() && theirs.get<std::uint64_t>() == ours.unsignedValue();
    case Value::Type::Float: return theirs.is_number_float();
    case Value::Type::String: return theirs.is_string() && theirs.get<std::string>() == ours.text();
    case Value::Type::Array: {
      if (!theirs.is_array() || theirs.size() != ours.size()) return false;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!same(ours.items()[i], theirs[i])) return false;
      }
      return true;
    }
    case Value::Type::Object: {
      // The reference keeps one member per key (the last value): ours keeps them all.
      if (!theirs.is_object()) return false;
      std::size_t distinct = 0;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const std::string& key = ours.keys()[i];
        if (ours.find(key) != &ours.items()[i]) continue;
        ++distinct;
        if (!theirs.contains(key) || !same(ours.items()[i], theirs[key])) return false;
      }
      return distinct == theirs.size();
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = mivo::json::parseJson(text);
  // The reference takes a NUL byte for the end of its input; in JSON it is never valid.
  if (text.find('\0') != std::string_view::npos) {
    if (ours) std::abort();
    return 0;
  }
  if (!mivo::platform::jsonNestingWithin(text)) {
    if (ours) std::abort();  // nested beyond the limit is refused
    return 0;
  }
  Reference theirs;
  bool theirsAccepted = true;
  try {
    theirs = Reference::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    // A number beyond double's range: the reference refuses it, the reader keeps it as a
    // Float without a value. Nothing to compare.
    return 0;
  } catch (const nlohmann::json::exception&) {
    theirsAccepted = false;
  }
  if (ours.has_value() != theirsAccepted) std::abort();
  if (ours && !same(*ours, theirs)) std::abort();
  // Reading only the top level accepts the same texts, however they nest.
  if (mivo::json::parseJson(text, mivo::json::kTopLevelMembers).has_value() != ours.has_value()) {
    std::abort();
  }
  return 0;
}
