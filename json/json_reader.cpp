#include "json/json_reader.h"

#include "json/json_value.h"
#include "platform/ascii_case.h"

namespace mivo::json {

std::size_t matchFieldKey(std::string_view key, std::span<const std::string_view> fieldKeys) {
  for (std::size_t i = 0; i < fieldKeys.size(); ++i) {
    if (fieldKeys[i] == key) return i;
  }
  for (std::size_t i = 0; i < fieldKeys.size(); ++i) {
    if (platform::equalsIgnoringAsciiCase(fieldKeys[i], key)) return i;
  }
  return fieldKeys.size();
}

JsonDecodeError decodeStringFields(std::string_view text, std::span<const StringField> fields) {
  // The reader would skip a byte-order mark by itself; for the launcher it is an error.
  if (text.starts_with("\xEF\xBB\xBF")) return JsonDecodeError::Malformed;
  // Only the top level is kept: the whole text is still checked before anything applies.
  const std::optional<Value> document = parseJson(text, kTopLevelMembers);
  if (!document) return JsonDecodeError::Malformed;
  if (!document->isObject()) {
    return document->isNull() ? JsonDecodeError::None : JsonDecodeError::NotAnObject;
  }
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const StringField& field : fields) keys.push_back(field.key);

  JsonDecodeError result = JsonDecodeError::None;
  for (std::size_t i = 0; i < document->size(); ++i) {
    const std::size_t field = matchFieldKey(document->keys()[i], keys);
    if (field == fields.size()) continue;
    const Value& value = document->items()[i];
    if (value.isString()) {
      *fields[field].target = value.text();
    } else if (!value.isNull()) {
      result = JsonDecodeError::WrongType;
    }
  }
  return result;
}

}  // namespace mivo::json
