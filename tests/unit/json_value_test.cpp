// The JSON reader's grammar, by cases: what it accepts, what it refuses and what it reads.
// (tools/fuzz/targets/json_value_fuzz.cpp holds it against nlohmann/json on any input.)
#include <gtest/gtest.h>

#include "json/json_value.h"

namespace mivo::json {
namespace {

using Type = Value::Type;

// A value in a short form: n, b:true, i:-5, u:5, f, s:text, [..], {k=..,..}.
std::string shape(const Value& value) {
  switch (value.type()) {
    case Type::Null: return "n";
    case Type::Boolean: return value.boolean() ? "b:true" : "b:false";
    case Type::Integer: return "i:" + std::to_string(value.integer());
    case Type::Unsigned: return "u:" + std::to_string(value.unsignedValue());
    case Type::Float: return "f";
    case Type::String: return "s:" + value.text();
    case Type::Array:
    case Type::Object: {
      std::string out(1, value.isArray() ? '[' : '{');
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        if (value.isObject()) out += value.keys()[i] + "=";
        out += shape(value.items()[i]);
      }
      return out + (value.isArray() ? ']' : '}');
    }
  }
  return "?";
}

struct Case {
  std::string_view text;
  std::string_view read;  // empty: refused
};

std::string readOf(std::string_view text, const ParseRules& rules = {}) {
  const auto value = parseJson(text, rules);
  return value ? shape(*value) : std::string();
}

TEST(JsonValue, ReadsTheGrammarAndNothingElse) {
  using namespace std::string_literals;
  const Case cases[] = {
      // Numbers: classified by sign and size, never converted.
      {"0", "u:0"},
      {"-0", "i:0"},
      {"18446744073709551615", "u:18446744073709551615"},
      {"18446744073709551616", "f"},
      {"-9223372036854775808", "i:-9223372036854775808"},
      {"-9223372036854775809", "f"},
      {"1.5", "f"},
      {"1e400", "f"},
      {"-2E-3", "f"},
      {"01", ""},
      {"+1", ""},
      {".5", ""},
      {"1.", ""},
      {"1e", ""},
      {"-", ""},
      // Literals and whitespace.
      {" \t\r\n[true,false,null] \n", "[b:true,b:false,n]"},
      {"nul", ""},
      {"True", ""},
      {"\f1", ""},
      // Strings: escapes, surrogate pairs, UTF-8 as it must be.
      {R"("\"\\\/\b\f\n\r\t")", "s:\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC\ud83d\ude00")", "s:A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\"\\u0000\"", "s:"s + '\0'},
      {R"("\ud83d")", ""},
      {R"("\ude00")", ""},
      {R"("\ud83d\u0041")", ""},
      {R"("\x41")", ""},
      {R"("\u12G4")", ""},
      {"\"\xD0\xBF\xF4\x8F\xBF\xBF\"", "s:\xD0\xBF\xF4\x8F\xBF\xBF"},
      {"\"\xC0\xAF\"", ""},          // overlong
      {"\"\xED\xA0\x80\"", ""},      // a surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", ""},  // beyond U+10FFFF
      {"\"\xE2\x82\"", ""},          // cut short
      {"\"a\tb\"", ""},              // a raw control character
      {"\"open", ""},
      // Containers, members in document order with repeats kept.
      {R"({"a":1,"b":{"c":[]},"a":"x"})", "{a=u:1,b={c=[]},a=s:x}"},
      {"[1,]", ""},
      {R"({"a":1,})", ""},
      {R"({"a" 1})", ""},
      {R"({1:1})", ""},
      {"[1 2]", ""},
      {"[", ""},
      // One value, whole: a leading byte-order mark is skipped, a NUL is never JSON.
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", ""},
      {"{} {}", ""},
      {"null\0"s, ""},
      {"", ""},
      {"  ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(readOf(c.text), c.read) << c.text;
}

TEST(JsonValue, NestingIsBoundedOrKeptOnlyAsDeepAsAsked) {
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  EXPECT_NE(readOf(nested(platform::kMaxJsonNesting)), "");
  EXPECT_EQ(readOf(nested(platform::kMaxJsonNesting + 1)), "");

  // The top level only: a member's container shows as empty, however deep it goes, and
  // the whole text is still checked.
  const std::string deep = R"({"x":)" + nested(200000) + R"(,"y":{"z":1},"n":2})";
  EXPECT_EQ(readOf(deep, kTopLevelMembers), "{x=[],y={},n=u:2}");
  EXPECT_EQ(readOf(R"({"x":[[1,]],"n":2})", kTopLevelMembers), "");

  ParseRules firstValue;
  firstValue.restIgnored = true;
  EXPECT_EQ(readOf(R"({"n":1} trailing, not JSON)", firstValue), "{n=u:1}");
}

TEST(JsonValue, MembersAreFoundByTheirLastOccurrence) {
  const auto value = parseJson(R"({"a":"first","b":7,"a":"last","c":-1})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->stringAt("a"), "last");
  EXPECT_EQ(value->unsignedAt("b"), 7u);
  EXPECT_EQ(value->unsignedAt("c"), std::nullopt);
  EXPECT_EQ(value->find("c")->asInt64(), -1);
  EXPECT_EQ(value->stringAt("b"), std::nullopt);
  EXPECT_EQ(value->find("A"), nullptr);
}

}  // namespace
}  // namespace mivo::json
