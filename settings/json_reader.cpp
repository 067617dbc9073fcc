/*
 * Pulls a fixed set of string members out of the top level of a JSON object. decodeStringFields
 * feeds the text to a SAX collector, which tracks the nesting depth and records one event per
 * recognised member. Once the text has parsed, it replays those events into the targets. The index
 * given by matchFieldKey ties a key, its event and its target together.
 */
#include "settings/json_reader.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace mivo::settings {
namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, 'G' (71) to 'g' (103), so the bytes of a multi-byte UTF-8 character
    // must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One member of the top-level object as the parser met it.
struct MemberEvent {
  std::size_t field;                 // index into the fields, or npos for unknown keys
  std::optional<std::string> value;  // a string; none for null or another type
  bool wrongType;
};

// Collects the top-level members in document order; nothing is applied until the
// parser has seen the whole text, so a syntax error anywhere changes nothing.
class TopLevelCollector final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TopLevelCollector(std::span<const std::string_view> keys) : keys_(keys) {}

  std::vector<MemberEvent> members;
  bool topLevelObject = false;
  bool topLevelNull = false;

  bool null() override { return scalar(std::nullopt, false, true); }
  bool boolean(bool) override { return scalar(std::nullopt, true, false); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt, true, false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt, true, false); }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(std::nullopt, true, false);
  }
  bool string(string_t& value) override { return scalar(std::move(value), false, false); }
  bool binary(binary_t&) override { return scalar(std::nullopt, true, false); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) topLevelObject = true;
    // Noted before the depth rises: the inner object's own members then arrive at depth 2 and are
    // passed over.
    if (depth_ == 1) noteMember(std::nullopt, true);
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  // Elements of a top-level array also sit at depth 1 and can be recorded under field 0. They are
  // never applied, because topLevelObject stays false and decodeStringFields returns first.
  bool start_array(std::size_t) override {
    if (depth_ == 1) noteMember(std::nullopt, true);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) pendingField_ = matchFieldKey(name, keys_);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar(std::optional<std::string> value, bool wrongType, bool isNull) {
    if (depth_ == 0) topLevelNull = isNull;
    if (depth_ == 1) noteMember(std::move(value), wrongType);
    return true;
  }
  void noteMember(std::optional<std::string> value, bool wrongType) {
    // An unknown key has the index keys_.size(), so with three keys an index of 3 is dropped here.
    if (pendingField_ < keys_.size()) {
      members.push_back({pendingField_, std::move(value), wrongType});
    }
  }

  std::span<const std::string_view> keys_;
  std::size_t depth_ = 0;
  std::size_t pendingField_ = 0;
};

}  // namespace

// Two passes let an exact match win over an earlier inexact one. With the fields "Name" and
// "name", the key "name" gives 1 and "NAME" gives 0; no match gives the size of the list.
std::size_t matchFieldKey(std::string_view key, std::span<const std::string_view> fieldKeys) {
  for (std::size_t i = 0; i < fieldKeys.size(); ++i) {
    if (fieldKeys[i] == key) return i;
  }
  for (std::size_t i = 0; i < fieldKeys.size(); ++i) {
    if (equalsIgnoringAsciiCase(fieldKeys[i], key)) return i;
  }
  return fieldKeys.size();
}

JsonDecodeError decodeStringFields(std::string_view text, std::span<const StringField> fields) {
  // The parser would skip a byte-order mark by itself; for the launcher it is an error.
  if (text.starts_with("\xEF\xBB\xBF")) return JsonDecodeError::Malformed;

  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const StringField& field : fields) keys.push_back(field.key);

  TopLevelCollector collector(keys);
  const bool wellFormed = nlohmann::json::sax_parse(text, &collector);
  if (!wellFormed) return JsonDecodeError::Malformed;
  if (!collector.topLevelObject) {
    return collector.topLevelNull ? JsonDecodeError::None : JsonDecodeError::NotAnObject;
  }
  JsonDecodeError result = JsonDecodeError::None;
  // Replayed in document order, so the last of several equal keys wins, and a null leaves its
  // target alone. A wrong type does not end the loop: a number for one field and a string for
  // another stores the string and still answers WrongType.
  for (MemberEvent& member : collector.members) {
    if (member.wrongType) {
      result = JsonDecodeError::WrongType;
    } else if (member.value) {
      *fields[member.field].target = std::move(*member.value);
    }
  }
  return result;
}

}  // namespace mivo::settings
