// The launcher's one rule for reading JSON objects into string fields:
// - the whole text must be well-formed before anything is applied (a leading UTF-8
//   byte-order mark makes it malformed);
// - a top-level null applies nothing and is no error; any other non-object is an error;
// - a key matches a field by its exact name first, otherwise ignoring ASCII letter case;
//   unknown keys are ignored; members apply in document order, so a later one wins;
// - a string replaces the field, null leaves it, any other type leaves it and makes the
//   decode end with an error once the remaining members were applied.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mivo::json {

enum class JsonDecodeError { None, Malformed, NotAnObject, WrongType };

struct StringField {
  std::string_view key;
  std::string* target;
};

JsonDecodeError decodeStringFields(std::string_view text, std::span<const StringField> fields);

// Index of the field that `key` names by the matching rule above, or fields.size().
std::size_t matchFieldKey(std::string_view key, std::span<const std::string_view> fieldKeys);

}  // namespace mivo::json
