#include "json/json_reader.h"

#include "platform/ascii_case.h"
#include "json/json_members.h"

#include <optional>
#include <vector>

namespace mivo::json {
namespace {

// One member of the top-level object as the parser met it.
struct MemberEvent {
  std::size_t field;                 // index into the fields
  std::optional<std::string> value;  // a string; none for null or another type
  bool wrongType;
};

// Collects the matching members in document order; nothing is applied until the parser
// has seen the whole text, so a syntax error anywhere changes nothing.
class TopLevelCollector final : public TopLevelMembers {
 public:
  using TopLevelMembers::TopLevelMembers;
  std::vector<MemberEvent> members;

 protected:
  void member(std::size_t field, const MemberValue& value) override {
    using Kind = MemberValue::Kind;
    if (value.kind == Kind::String) {
      members.push_back({field, value.text, false});
    } else {
      members.push_back({field, std::nullopt, value.kind != Kind::Null});
    }
  }
};

}  // namespace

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
  for (MemberEvent& member : collector.members) {
    if (member.wrongType) {
      result = JsonDecodeError::WrongType;
    } else if (member.value) {
      *fields[member.field].target = std::move(*member.value);
    }
  }
  return result;
}

}  // namespace mivo::json
